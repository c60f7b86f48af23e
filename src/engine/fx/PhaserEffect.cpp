/*
 * Works in short blocks: the sweep phase gives one turning frequency, and from it one all-pass
 * coefficient, with which each selected channel runs through the chain of stages. Filter memory is
 * kept per channel while the phase is shared, so the channels sweep together. Both carry over from
 * one call to the next, and a parameter change leaves them alone.
 */
#include "engine/fx/PhaserEffect.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvanta::engine::fx {

namespace {
// The sweep position is recomputed this often; between, the all-pass coefficient holds. At
// 44.1 kHz that is every 0.4 ms, far finer than any sweep rate moves audibly.
constexpr std::size_t kControlFrames = 16;
} // namespace

PhaserEffect::PhaserEffect(std::uint32_t sampleRate, std::uint32_t channels)
    : sampleRate_(sampleRate), channels_(channels), states_(channels) {}

bool PhaserEffect::setParameters(const EffectParams& params) {
    const auto* p = std::get_if<PhaserParams>(&params);
    if (!p)
        return false;
    // Finiteness has to be tested separately: NaN would slip through the limits below, since
    // comparing it with them gives false.
    const auto finite = [](float v) { return std::isfinite(v); };
    if (!finite(p->dryMix) || !finite(p->wetMix) || !finite(p->feedback) || !finite(p->rate) ||
        !finite(p->range) || !finite(p->frequency) || std::fabs(p->dryMix) > 2.0f ||
        std::fabs(p->wetMix) > 2.0f || std::fabs(p->feedback) > 1.0f || p->rate < 0.0f ||
        p->range < 0.0f || p->frequency < 0.0f)
        return false;
    params_ = *p;
    return true;
}

bool PhaserEffect::getParameters(EffectParams& params) const {
    if (!std::holds_alternative<PhaserParams>(params))
        return false;
    params = params_;
    return true;
}

void PhaserEffect::process(float* samples, std::size_t frames) noexcept {
    const PhaserParams p = params_;
    // full feedback would ring forever; keep the loop just stable
    const float feedback = std::clamp(p.feedback, -0.97f, 0.97f);
    // A frequency of 0 is accepted, but scaling it by a power of two would leave the sweep stuck
    // at 0 Hz.
    const double base = std::max(1.0f, p.frequency);
    const double top = sampleRate_ * 0.45;
    const double step = p.rate / sampleRate_;

    for (std::size_t start = 0; start < frames; start += kControlFrames) {
        const std::size_t count = std::min(kControlFrames, frames - start);
        // a raised-cosine sweep: slow at both ends, like the classic pedal
        const double sweep = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * phase_);
        // With frequency 100 and range 4, phase 0 gives 100 Hz and phase 0.5 gives 1600 Hz. The
        // cap below half the sample rate keeps the tangent finite and positive.
        const double hz = std::min(base * std::exp2(p.range * sweep), top);
        const double t = std::tan(std::numbers::pi * hz / sampleRate_);
        const auto a = static_cast<float>((t - 1.0) / (t + 1.0));
        // Advances by the frames really run, so a short last block does not speed up the sweep.
        phase_ += step * static_cast<double>(count);
        phase_ -= std::floor(phase_);

        for (std::uint32_t c = 0; c < channels_; ++c) {
            // -1 selects all channels; otherwise bit c selects channel c, so 2 means the second
            // alone. Channels from 32 up have no bit and stay dry.
            if (p.channel != -1 && (c >= 32 || !(p.channel & (1 << c))))
                continue;
            State& s = states_[c];
            float* x = samples + start * channels_ + c;
            for (std::size_t i = 0; i < count; ++i, x += channels_) {
                float v = *x + feedback * s.last;
                for (int k = 0; k < kStages; ++k) {
                    const float y = a * v + s.x1[k] - a * s.y1[k];
                    s.x1[k] = v;
                    s.y1[k] = y;
                    v = y;
                }
                s.last = v;
                *x = p.dryMix * *x + p.wetMix * v;
            }
        }
    }
    for (State& s : states_) {
        float largest = std::fabs(s.last);
        for (int k = 0; k < kStages; ++k)
            largest = std::max({largest, std::fabs(s.x1[k]), std::fabs(s.y1[k])});
        if (largest < 1e-20f)
            s = State{}; // silence: drop what would become denormals
    }
}

void PhaserEffect::reset() noexcept {
    std::fill(states_.begin(), states_.end(), State{});
    phase_ = 0.0;
}

} // namespace orvanta::engine::fx
