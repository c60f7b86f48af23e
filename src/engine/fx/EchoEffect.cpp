/*
 * Echoes live in one ring buffer per channel. Each frame reads the slot that lies the channel's
 * delay behind the write position, mixes it with the input, and stores the input plus feedback in
 * the current slot. Setting parameters turns milliseconds into the frame counts that processing
 * reads. One write position serves all the lines, so it moves once per frame, after each line is
 * written.
 */
#include "engine/fx/EchoEffect.h"

#include <algorithm>
#include <cmath>

namespace orvanta::engine::fx {

EchoEffect::EchoEffect(std::uint32_t sampleRate, std::uint32_t channels)
    : sampleRate_(sampleRate), channels_(channels),
      length_(static_cast<std::size_t>(
                  std::ceil(static_cast<double>(sampleRate) * kMaxDelayMs / 1000.0)) +
              1),
      lines_(length_ * channels), delays_(channels) {
    applyDelays();
}

void EchoEffect::applyDelays() noexcept {
    for (std::uint32_t c = 0; c < channels_; ++c) {
        // even channels (left, and the left of further pairs) take the left delay
        const float ms = (c % 2 == 0) ? params_.leftDelay : params_.rightDelay;
        const auto frames = static_cast<std::size_t>(std::lround(ms * sampleRate_ / 1000.0));
        // A delay of 0 would make the read slot equal the write slot, which still holds the oldest
        // sample. 500 ms at 44100 Hz gives 22050 frames.
        delays_[c] = std::clamp<std::size_t>(frames, 1, length_ - 1);
    }
}

bool EchoEffect::setParameters(const EffectParams& params) {
    const auto* p = std::get_if<EchoParams>(&params);
    // The ranges are tested inside negations so that NaN, which fails both comparisons, is refused
    // too.
    if (!p || !(p->wetDryMix >= 0.0f && p->wetDryMix <= 100.0f) ||
        !(p->feedback >= 0.0f && p->feedback <= 100.0f) ||
        !(p->leftDelay >= 1.0f && p->leftDelay <= kMaxDelayMs) ||
        !(p->rightDelay >= 1.0f && p->rightDelay <= kMaxDelayMs))
        return false;
    params_ = *p;
    applyDelays();
    return true;
}

bool EchoEffect::getParameters(EffectParams& params) const {
    if (!std::holds_alternative<EchoParams>(params))
        return false;
    params = params_;
    return true;
}

void EchoEffect::process(float* samples, std::size_t frames) noexcept {
    const float wet = params_.wetDryMix / 100.0f;
    const float dry = 1.0f - wet;
    const float feedback = params_.feedback / 100.0f;
    const bool cross = params_.panDelay && channels_ >= 2;
    float echoes[2] = {};
    for (std::size_t f = 0; f < frames; ++f) {
        float* frame = samples + f * channels_;
        const std::size_t at = write_;
        for (std::uint32_t c = 0; c < channels_; ++c) {
            const std::size_t from = (at + length_ - delays_[c]) % length_;
            const float echo = lines_[c * length_ + from];
            if (cross && c < 2)
                echoes[c] = echo;
            const float in = frame[c];
            // crossing over: each line is fed by its partner's repeat, so the next repeat
            // comes from the other side after the other delay
            const float back = cross && c < 2 ? 0.0f : echo;
            lines_[c * length_ + at] = in + feedback * back;
            frame[c] = dry * in + wet * echo;
        }
        // Needs both echoes of this frame, so it waits until the channel loop is over. With delays
        // of 300 ms left and 200 ms right, a click on the left returns left at 300, right at 500
        // and left again at 800 ms.
        if (cross) {
            lines_[0 * length_ + at] += feedback * echoes[1];
            lines_[1 * length_ + at] += feedback * echoes[0];
        }
        // repeats fading in silence would end as denormals, which are very slow to compute
        for (std::uint32_t c = 0; c < channels_; ++c) {
            float& v = lines_[c * length_ + at];
            if (std::fabs(v) < 1e-25f)
                v = 0.0f;
        }
        write_ = (write_ + 1) % length_;
    }
}

void EchoEffect::reset() noexcept {
    std::fill(lines_.begin(), lines_.end(), 0.0f);
    write_ = 0;
}

} // namespace orvanta::engine::fx
