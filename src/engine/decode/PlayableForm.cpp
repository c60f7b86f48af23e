#include "engine/decode/PlayableForm.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace orvanta::engine {

namespace {

// Frames handed out per read at most; callers ask again for the rest.
constexpr std::size_t kBlockFrames = 4096;

// A stage that passes its source's length and positions through: only the samples change.
class WrappingStage : public Node {
public:
    explicit WrappingStage(std::unique_ptr<Node> source) : source_(std::move(source)) {}
    std::uint64_t length() const override { return source_->length(); }
    std::uint64_t position() const override { return source_->position(); }
    bool seek(std::uint64_t frame) override { return source_->seek(frame); }

protected:
    std::unique_ptr<Node> source_;
};

// More channels than an output stream takes: folded into stereo, each side the mean of its
// channels so that nothing clips.
class StereoFold final : public WrappingStage {
public:
    explicit StereoFold(std::unique_ptr<Node> source)
        : WrappingStage(std::move(source)), channels_(source_->format().channels),
          scratch_(kBlockFrames * channels_) {}

    StreamFormat format() const override {
        StreamFormat f = source_->format();
        f.channels = 2;
        return f;
    }

    std::int64_t read(std::int16_t* out, std::size_t frames) override {
        frames = std::min(frames, kBlockFrames);
        const std::int64_t got = source_->read(scratch_.data(), frames);
        if (got <= 0)
            return got;
        const std::size_t perSide[2] = {(channels_ + 1) / 2, channels_ / 2};
        for (std::int64_t f = 0; f < got; ++f) {
            const std::int16_t* in = scratch_.data() + static_cast<std::size_t>(f) * channels_;
            std::int32_t sum[2] = {0, 0};
            for (std::size_t c = 0; c < channels_; ++c)
                sum[c % 2] += in[c];
            for (std::size_t side = 0; side < 2; ++side)
                out[f * 2 + static_cast<std::int64_t>(side)] =
                    static_cast<std::int16_t>(sum[side] / static_cast<std::int32_t>(perSide[side]));
        }
        return got;
    }

private:
    std::size_t channels_;
    std::vector<std::int16_t> scratch_;
};

// Half the rate: a windowed-sinc low-pass at a little below the new Nyquist frequency, centred
// on the kept frames so that nothing is delayed.
class HalfRate final : public Node {
public:
    static constexpr std::int64_t kReach = 24; // taps on either side of the centre

    explicit HalfRate(std::unique_ptr<Node> source)
        : source_(std::move(source)), channels_(source_->format().channels) {
        const double cutoff = 0.45 / 2.0; // of the source rate
        double sum = 0.0;
        for (std::int64_t k = -kReach; k <= kReach; ++k) {
            const double x = static_cast<double>(k);
            const double sinc =
                k == 0 ? 2.0 * cutoff
                       : std::sin(2.0 * std::numbers::pi * cutoff * x) / (std::numbers::pi * x);
            const double w = 0.42 + 0.5 * std::cos(std::numbers::pi * x / (kReach + 1)) +
                             0.08 * std::cos(2.0 * std::numbers::pi * x / (kReach + 1));
            taps_[static_cast<std::size_t>(k + kReach)] = sinc * w;
            sum += sinc * w;
        }
        for (double& t : taps_)
            t /= sum;
        held_.resize((2 * kBlockFrames + 4 * kReach + 2) * channels_);
        restart(0);
    }

    StreamFormat format() const override {
        StreamFormat f = source_->format();
        f.rate /= 2;
        return f;
    }
    std::uint64_t length() const override {
        const std::uint64_t whole = source_->length();
        return whole == kUnknownFrames ? whole : (whole + 1) / 2;
    }
    std::uint64_t position() const override { return position_; }

    bool seek(std::uint64_t frame) override {
        if (length() != kUnknownFrames && frame > length())
            return false;
        const auto centre = static_cast<std::int64_t>(frame) * 2;
        if (!source_->seek(static_cast<std::uint64_t>(std::max<std::int64_t>(0, centre - kReach))))
            return false;
        position_ = frame;
        restart(centre);
        return true;
    }

    std::int64_t read(std::int16_t* out, std::size_t frames) override {
        frames = std::min(frames, kBlockFrames);
        // the source frames the whole block needs, up to the last tap of its last frame
        const std::int64_t lastCentre = static_cast<std::int64_t>(position_ + frames - 1) * 2;
        while (!ended_ && heldEnd() <= lastCentre + kReach) {
            const std::size_t room = held_.size() / channels_ - heldFrames_;
            const auto want = static_cast<std::size_t>(std::min<std::int64_t>(
                static_cast<std::int64_t>(room), lastCentre + kReach + 1 - heldEnd()));
            const std::int64_t got = source_->read(held_.data() + heldFrames_ * channels_, want);
            if (got < 0) {
                if (heldEnd() <= static_cast<std::int64_t>(position_) * 2)
                    return -1;
                break; // give what there is; the error comes again on the next read
            }
            if (got == 0) {
                ended_ = true;
                break;
            }
            heldFrames_ += static_cast<std::size_t>(got);
        }
        std::size_t done = 0;
        for (; done < frames; ++done) {
            const std::int64_t centre = static_cast<std::int64_t>(position_ + done) * 2;
            if (centre >= heldEnd() || (!ended_ && centre + kReach >= heldEnd()))
                break;
            for (std::size_t c = 0; c < channels_; ++c) {
                double acc = 0.0;
                for (std::int64_t k = -kReach; k <= kReach; ++k)
                    acc += taps_[static_cast<std::size_t>(k + kReach)] * sample(centre + k, c);
                out[done * channels_ + c] =
                    static_cast<std::int16_t>(std::lrint(std::clamp(acc, -32768.0, 32767.0)));
            }
        }
        position_ += done;
        dropBefore(static_cast<std::int64_t>(position_) * 2 - kReach);
        return static_cast<std::int64_t>(done);
    }

private:
    // Frames before the start of the source and after its end are silence.
    double sample(std::int64_t frame, std::size_t channel) const {
        if (frame < heldStart_ || frame >= heldEnd())
            return 0.0;
        return held_[static_cast<std::size_t>(frame - heldStart_) * channels_ + channel];
    }
    std::int64_t heldEnd() const { return heldStart_ + static_cast<std::int64_t>(heldFrames_); }

    // After a seek to `centre`: the source reads from max(0, centre - kReach), and the frames
    // before its start count as silence.
    void restart(std::int64_t centre) {
        heldStart_ = std::max<std::int64_t>(0, centre - kReach);
        heldFrames_ = 0;
        ended_ = false;
    }

    void dropBefore(std::int64_t frame) {
        if (frame <= heldStart_)
            return;
        const auto drop =
            static_cast<std::size_t>(std::min<std::int64_t>(frame - heldStart_, heldFrames_));
        std::memmove(held_.data(), held_.data() + drop * channels_,
                     (heldFrames_ - drop) * channels_ * sizeof(std::int16_t));
        heldFrames_ -= drop;
        heldStart_ += static_cast<std::int64_t>(drop);
    }

    std::unique_ptr<Node> source_;
    std::size_t channels_;
    std::array<double, 2 * kReach + 1> taps_{};
    std::vector<std::int16_t> held_;
    std::int64_t heldStart_ = 0; // source frame of held_[0]
    std::size_t heldFrames_ = 0;
    bool ended_ = false;
    std::uint64_t position_ = 0;
};

} // namespace

std::unique_ptr<Node> fitForPlayback(std::unique_ptr<Node> source) {
    if (!source)
        return nullptr;
    const StreamFormat f = source->format();
    if (f.rate < kMinPlayableRate || f.channels == 0)
        return nullptr;
    if (f.channels > kMaxPlayableChannels)
        source = std::make_unique<StereoFold>(std::move(source));
    while (source->format().rate > kMaxPlayableRate)
        source = std::make_unique<HalfRate>(std::move(source));
    return source;
}

} // namespace orvanta::engine
