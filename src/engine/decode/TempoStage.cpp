#include "engine/decode/TempoStage.h"

#include <SoundTouch.h>

#include <algorithm>
#include <cmath>

namespace orvanta::engine {

namespace {
constexpr std::size_t kFeedFrames = 2048;
// The stretcher joins short sequences of the source. SoundTouch's own choice for a change of
// tempo is long sequences (about 60 ms at +45 %), between which it leaves out a fifth of the
// source when playing faster: a short click that falls there is never heard (one in four of a
// click track at +45 %), and playing slower it says a click twice. Sequences of 12 ms with a 6 ms
// cross-fade leave no stretch long enough to lose a click of a millisecond, fast or slow. The
// 6 ms search is longer than a period of 220 Hz (4.5 ms), so a tone of 440 Hz taken down an
// octave lands on 220 Hz; a 4 ms one pulled it to 218 Hz. At these short sequences the
// full search was half of a render's time with tempo and pitch changed; the quick one halves the
// render and keeps every click.
constexpr int kSequenceMs = 12;
constexpr int kSeekWindowMs = 6;
constexpr int kOverlapMs = 6;
constexpr std::size_t kMaxReadFrames = 16384;
} // namespace

TempoStage::TempoStage(std::shared_ptr<Channel> source)
    : source_(std::move(source)), stretcher_(std::make_unique<soundtouch::SoundTouch>()),
      channels_(source_->format().channels) {
    stretcher_->setSampleRate(source_->format().rate);
    stretcher_->setChannels(channels_);
    stretcher_->setSetting(SETTING_SEQUENCE_MS, kSequenceMs);
    stretcher_->setSetting(SETTING_SEEKWINDOW_MS, kSeekWindowMs);
    stretcher_->setSetting(SETTING_OVERLAP_MS, kOverlapMs);
    stretcher_->setSetting(SETTING_USE_QUICKSEEK, 1);
    in16_.resize(kFeedFrames * channels_);
    inFloat_.resize(kFeedFrames * channels_);
    outFloat_.resize(kMaxReadFrames * channels_);
    applySettings();
    resetStretcher(source_->positionFrames());
}

TempoStage::~TempoStage() = default;

void TempoStage::applySettings() {
    stretcher_->setTempoChange(tempo_);
    stretcher_->setPitchSemiTones(static_cast<double>(pitch_));
}

void TempoStage::resetStretcher(std::uint64_t sourcePosition) {
    stretcher_->clear();
    flushed_ = false;
    segmentCount_ = 0;
    basePosition_ = sourcePosition;
    virtualFed_ = 0;
    virtualOut_ = 0;
}

bool TempoStage::resume() {
    const std::uint64_t before = source_->positionFrames();
    const std::int64_t got = source_->pull(in16_.data(), kFeedFrames);
    if (got <= 0)
        return false;
    resetStretcher(before);
    put(before, got);
    return true;
}

void TempoStage::put(std::uint64_t before, std::int64_t got) {
    // The direction is the source's own: its position after the read may already be elsewhere
    // (a passage loop that wrapped right after these frames).
    float direction = kDirectionForward;
    source_->getAttribute(Attribute::ReverseDirection, direction);
    source_->takeDiscontinuity();
    Segment& s = segments_[segmentHead_ = (segmentHead_ + 1) % segments_.size()];
    segmentCount_ = std::min(segmentCount_ + 1, segments_.size());
    s.virtualStart = virtualFed_;
    s.sourceStart = before;
    s.direction = direction < 0.0f ? -1 : 1;
    const std::size_t count = static_cast<std::size_t>(got) * channels_;
    for (std::size_t i = 0; i < count; ++i)
        inFloat_[i] = static_cast<float>(in16_[i]) * (1.0f / 32768.0f);
    stretcher_->putSamples(inFloat_.data(), static_cast<unsigned>(got));
    virtualFed_ += static_cast<double>(got);
}

bool TempoStage::feed(std::size_t frames) {
    frames = std::min(frames, kFeedFrames);
    const std::uint64_t before = source_->positionFrames();
    std::int64_t got = source_->pull(in16_.data(), frames);
    if (got == 0 && looping_ && !rewoundEmpty_ && source_->rewind()) {
        rewoundEmpty_ = true; // an empty source must not be rewound for ever
        return true;          // the next feed goes on from the start, with no drain in between
    }
    if (got > 0)
        rewoundEmpty_ = false;
    if (got <= 0) {
        if (got == 0) {
            stretcher_->flush();
            flushed_ = true;
        }
        return got == 0;
    }
    put(before, got);
    return true;
}

std::int64_t TempoStage::read(std::int16_t* out, std::size_t frames) {
    if (bypassed()) {
        const std::int64_t got = source_->pull(out, frames);
        discontinuity_ = source_->takeDiscontinuity();
        return got;
    }
    frames = std::min(frames, kMaxReadFrames);
    // Drained at the end, but the source may have more now (turned backwards at its very end):
    // start over from where it is instead of staying at the end.
    if (flushed_ && stretcher_->numSamples() == 0 && !resume())
        return 0;
    while (stretcher_->numSamples() < frames && !flushed_) {
        if (!feed(std::max<std::size_t>(frames, 512))) {
            if (stretcher_->numSamples() == 0)
                return -1;
            break;
        }
    }
    const unsigned got =
        stretcher_->receiveSamples(outFloat_.data(), static_cast<unsigned>(frames));
    const std::size_t count = std::size_t{got} * channels_;
    for (std::size_t i = 0; i < count; ++i) {
        const float v = std::clamp(outFloat_[i] * 32768.0f, -32768.0f, 32767.0f);
        out[i] = static_cast<std::int16_t>(std::lrint(v));
    }
    // each output frame stands for `ratio` source frames
    const double ratio = 1.0 + static_cast<double>(tempo_) / 100.0;
    virtualOut_ = std::min(virtualFed_, virtualOut_ + got * ratio);
    if (flushed_ && stretcher_->numSamples() == 0)
        virtualOut_ = virtualFed_;
    return got;
}

std::uint64_t TempoStage::position() const {
    if (bypassed())
        return source_->positionFrames();
    if (segmentCount_ == 0)
        return basePosition_;
    // the newest segment that starts at or before the output point
    std::size_t index = segmentHead_;
    for (std::size_t n = 0; n + 1 < segmentCount_; ++n) {
        if (segments_[index].virtualStart <= virtualOut_)
            break;
        index = (index + segments_.size() - 1) % segments_.size();
    }
    const Segment& s = segments_[index];
    const double offset = std::max(0.0, virtualOut_ - s.virtualStart);
    const auto step = static_cast<std::uint64_t>(std::llround(offset));
    if (s.direction > 0)
        return s.sourceStart + step;
    return s.sourceStart > step ? s.sourceStart - step : 0;
}

bool TempoStage::seek(std::uint64_t frame) {
    if (!source_->seekFrames(frame))
        return false;
    resetStretcher(source_->positionFrames());
    return true;
}

bool TempoStage::rewind() {
    if (!source_->rewind())
        return false;
    resetStretcher(source_->positionFrames());
    return true;
}

bool TempoStage::setAttribute(Attribute attribute, float value) {
    if (!std::isfinite(value))
        return false;
    const bool wasBypassed = bypassed();
    const std::uint64_t here = position();
    if (attribute == Attribute::Tempo)
        tempo_ = std::clamp(value, -90.0f, 500.0f);
    else if (attribute == Attribute::TempoPitch)
        pitch_ = std::clamp(value, -60.0f, 60.0f);
    else
        return false;
    applySettings();
    if (wasBypassed != bypassed()) {
        // What the stretcher holds ahead is dropped; the source goes back to what was heard
        // last, so nothing is skipped when the stretcher is switched in or out.
        if (!wasBypassed && here != source_->positionFrames())
            source_->seekFrames(here);
        resetStretcher(source_->positionFrames());
    }
    return true;
}

bool TempoStage::getAttribute(Attribute attribute, float& value) const {
    if (attribute == Attribute::Tempo)
        value = tempo_;
    else if (attribute == Attribute::TempoPitch)
        value = pitch_;
    else
        return false;
    return true;
}

} // namespace orvanta::engine
