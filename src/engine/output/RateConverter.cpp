#include "engine/output/RateConverter.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvanta::engine::output {

namespace {
constexpr double kMaxSrcRatio = 256.0;
constexpr unsigned kMaxStretch = 8;
} // namespace

RateConverter::RateConverter(std::uint32_t channels, std::size_t stagedFrames)
    : channels_(channels), staging_(stagedFrames * channels), capacity_(stagedFrames),
      previous_(channels, 0.0f) {
    int error = 0;
    // The fastest sinc converter: clean enough for music at a fraction of one percent of a core.
    state_ = src_new(SRC_SINC_FASTEST, static_cast<int>(channels), &error);
}

RateConverter::~RateConverter() {
    if (state_)
        src_delete(state_);
}

void RateConverter::setRatio(double ratio) noexcept {
    unsigned stretch = 1;
    while (ratio / stretch > kMaxSrcRatio && stretch < kMaxStretch)
        stretch *= 2;
    stretch_ = stretch;
    ratio_ = std::clamp(ratio / stretch, 1.0 / kMaxSrcRatio, kMaxSrcRatio);
}

std::size_t RateConverter::room() const noexcept {
    return capacity_ - (staged_ - consumed_);
}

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
    count = std::min(count, (capacity_ - staged_) / stretch_);
    float* to = staging_.data() + staged_ * channels_;
    if (stretch_ == 1) {
        std::memcpy(to, frames, count * channels_ * sizeof(float));
        if (count != 0)
            std::memcpy(previous_.data(), frames + (count - 1) * channels_,
                        channels_ * sizeof(float));
    } else {
        for (std::size_t f = 0; f < count; ++f) {
            const float* now = frames + f * channels_;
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
    if (!state_ || count == 0)
        return 0;
    SRC_DATA data{};
    data.data_in = staging_.data() + consumed_ * channels_;
    data.input_frames = static_cast<long>(staged_ - consumed_);
    data.data_out = out;
    data.output_frames = static_cast<long>(count);
    data.src_ratio = ratio_;
    data.end_of_input = 0;
    if (src_process(state_, &data) != 0) {
        starved = true;
        return 0;
    }
    consumed_ += static_cast<std::size_t>(data.input_frames_used);
    if (consumed_ == staged_)
        staged_ = consumed_ = 0;
    if (data.output_frames_gen == 0 && data.input_frames_used == 0)
        starved = true;
    return static_cast<std::size_t>(data.output_frames_gen);
}

void RateConverter::reset() noexcept {
    if (state_)
        src_reset(state_);
    dropInput();
    std::fill(previous_.begin(), previous_.end(), 0.0f);
}

} // namespace orvanta::engine::output
