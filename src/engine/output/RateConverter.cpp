/*
 * Turns pushed source frames into output frames at a ratio that may change while sound runs.
 * push() stages frames and produce() takes them out, copied unchanged while passing through,
 * otherwise run through libsamplerate. setRatio() ends the copying at the first ratio other than 1
 * and primes the filter with the last frames passed; converting then goes on, even back at 1,
 * until reset(). Both paths share the staging buffer and its two marks without a lock, so calls
 * must not overlap.
 */
#include "engine/output/RateConverter.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvanta::engine::output {

namespace {
// libsamplerate takes ratios from 1/256 to 256; src_process() fails outside that range.
constexpr double kMaxSrcRatio = 256.0;
constexpr unsigned kMaxStretch = 8;
// Frames of history the converter is given when it takes over from passing through: more than
// the fastest sinc filter reaches back (about 20 frames at ratio 1).
constexpr std::size_t kHistoryFrames = 64;
} // namespace

RateConverter::RateConverter(std::uint32_t channels, std::size_t stagedFrames)
    : channels_(channels), staging_(stagedFrames * channels), capacity_(stagedFrames),
      previous_(channels, 0.0f), history_(kHistoryFrames * channels, 0.0f),
      scratch_(kHistoryFrames * channels, 0.0f) {
    // If src_new() fails, state_ is null: passing through still works, but produce() gives nothing
    // once converting has begun.
    int error = 0;
    // The fastest sinc converter: clean enough for music at a fraction of one percent of a core.
    state_ = src_new(SRC_SINC_FASTEST, static_cast<int>(channels), &error);
}

RateConverter::~RateConverter() {
    if (state_)
        src_delete(state_);
}

// The ratio is output frames per source frame. Beyond 256, push() first multiplies the frames by
// stretch_ and the converter does the rest: 1000 gives stretch 4 and ratio_ 250. Past 8 x 256 =
// 2048 the ratio is clamped.
void RateConverter::setRatio(double ratio) noexcept {
    unsigned stretch = 1;
    while (ratio / stretch > kMaxSrcRatio && stretch < kMaxStretch)
        stretch *= 2;
    stretch_ = stretch;
    ratio_ = std::clamp(ratio / stretch, 1.0 / kMaxSrcRatio, kMaxSrcRatio);
    if (passing_ && (ratio_ != 1.0 || stretch_ != 1))
        startConverting();
}

void RateConverter::startConverting() noexcept {
    passing_ = false;
    if (!state_)
        return;
    // The filter needs what came before the next frame; without it the first converted frames
    // would start from silence. Everything it makes from the history was heard already.
    src_reset(state_);
    SRC_DATA data{};
    data.data_in = history_.data();
    data.input_frames = static_cast<long>(kHistoryFrames);
    data.data_out = scratch_.data();
    data.output_frames = static_cast<long>(kHistoryFrames);
    data.src_ratio = 1.0;
    data.end_of_input = 0;
    const long made = src_process(state_, &data) == 0 ? data.output_frames_gen : 0;
    // What the filter still holds back comes out later, mixed up with new input: if 44 of the 64
    // history frames were made, the next 20 are dropped by produce().
    toDrop_ = kHistoryFrames - static_cast<std::size_t>(made);
}

void RateConverter::remember(const float* frames, std::size_t count) noexcept {
    if (count >= kHistoryFrames) {
        std::memcpy(history_.data(), frames + (count - kHistoryFrames) * channels_,
                    history_.size() * sizeof(float));
        return;
    }
    // Shifts the oldest frames out and appends the new ones: with 10 new frames, 54 old ones are
    // kept. The ranges overlap, hence memmove.
    const std::size_t keep = (kHistoryFrames - count) * channels_;
    std::memmove(history_.data(), history_.data() + count * channels_, keep * sizeof(float));
    std::memcpy(history_.data() + keep, frames, count * channels_ * sizeof(float));
}

std::size_t RateConverter::passThrough(float* out, std::size_t count, bool& starved) noexcept {
    const std::size_t n = std::min(count, staged_ - consumed_);
    if (n == 0) {
        starved = true;
        return 0;
    }
    const float* from = staging_.data() + consumed_ * channels_;
    std::memcpy(out, from, n * channels_ * sizeof(float));
    // Only frames handed out enter the history; those still staged reach the filter as ordinary
    // input.
    remember(from, n);
    consumed_ += n;
    if (consumed_ == staged_)
        staged_ = consumed_ = 0;
    return n;
}

// Counted in staged (stretched) frames, including the space before consumed_ that compact() wins
// back.
std::size_t RateConverter::room() const noexcept {
    return capacity_ - (staged_ - consumed_);
}

// Answers in source frames, rounded up, with one staged frame to spare. For 1000 output frames at
// ratio_ 250 and stretch 4, with nothing waiting: 4 + 1 = 5 staged frames, so 2 source frames.
std::size_t RateConverter::inputWanted(std::size_t outFrames) const noexcept {
    const auto stretched =
        static_cast<std::size_t>(std::ceil(static_cast<double>(outFrames) / ratio_)) + 1;
    const std::size_t waiting = staged_ - consumed_;
    if (stretched <= waiting)
        return 0;
    const std::size_t missing = std::min(stretched - waiting, room());
    return (missing + stretch_ - 1) / stretch_;
}

void RateConverter::compact() noexcept {
    if (consumed_ == 0)
        return;
    const std::size_t waiting = staged_ - consumed_;
    std::memmove(staging_.data(), staging_.data() + consumed_ * channels_,
                 waiting * channels_ * sizeof(float));
    staged_ = waiting;
    consumed_ = 0;
}

std::size_t RateConverter::push(const float* frames, std::size_t count) noexcept {
    compact();
    // Only whole stretched groups are taken; the caller must offer the frames beyond the returned
    // count again.
    count = std::min(count, (capacity_ - staged_) / stretch_);
    float* to = staging_.data() + staged_ * channels_;
    if (stretch_ == 1) {
        std::memcpy(to, frames, count * channels_ * sizeof(float));
        // Kept up to date even without stretching, so a later stretch starts from the last real
        // frame.
        if (count != 0)
            std::memcpy(previous_.data(), frames + (count - 1) * channels_,
                        channels_ * sizeof(float));
    } else {
        for (std::size_t f = 0; f < count; ++f) {
            const float* now = frames + f * channels_;
            // Linear steps that end on the new frame itself: from 0 to 1 with stretch 4 they are
            // 0.25, 0.5, 0.75, 1.
            for (unsigned j = 1; j <= stretch_; ++j) {
                const float t = static_cast<float>(j) / static_cast<float>(stretch_);
                for (std::uint32_t c = 0; c < channels_; ++c)
                    *to++ = previous_[c] + (now[c] - previous_[c]) * t;
            }
            std::memcpy(previous_.data(), now, channels_ * sizeof(float));
        }
    }
    staged_ += count * stretch_;
    return count;
}

std::size_t RateConverter::produce(float* out, std::size_t count, bool& starved) noexcept {
    starved = false;
    if (count == 0)
        return 0;
    if (passing_)
        return passThrough(out, count, starved);
    if (!state_)
        return 0;
    while (toDrop_ > 0) {
        // What the converter makes again from the history it was fed was heard already. It is
        // made at the old ratio, so the new one starts exactly after the last frame passed.
        const std::size_t dropped = convert(scratch_.data(), toDrop_, 1.0, starved);
        // toDrop_ keeps its rest, so the next call goes on dropping.
        if (dropped == 0)
            return 0;
        toDrop_ -= dropped;
    }
    return convert(out, count, ratio_, starved);
}

std::size_t RateConverter::convert(float* out, std::size_t count, double ratio,
                                   bool& starved) noexcept {
    SRC_DATA data{};
    data.data_in = staging_.data() + consumed_ * channels_;
    data.input_frames = static_cast<long>(staged_ - consumed_);
    data.data_out = out;
    data.output_frames = static_cast<long>(count);
    data.src_ratio = ratio;
    data.end_of_input = 0;
    if (src_process(state_, &data) != 0) {
        starved = true;
        return 0;
    }
    consumed_ += static_cast<std::size_t>(data.input_frames_used);
    if (consumed_ == staged_)
        staged_ = consumed_ = 0;
    // Input used without output is progress, as the filter is still filling; only when neither
    // moved is more input needed.
    if (data.output_frames_gen == 0 && data.input_frames_used == 0)
        starved = true;
    return static_cast<std::size_t>(data.output_frames_gen);
}

// ratio_ and stretch_ keep their values, yet frames are copied unconverted until setRatio() is
// called again.
void RateConverter::reset() noexcept {
    if (state_)
        src_reset(state_);
    dropInput();
    std::fill(previous_.begin(), previous_.end(), 0.0f);
    std::fill(history_.begin(), history_.end(), 0.0f);
    passing_ = true;
    toDrop_ = 0;
}

} // namespace orvanta::engine::output
