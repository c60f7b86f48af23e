#include "engine/fx/PeakEqEffect.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvanta::engine::fx {

PeakEqEffect::PeakEqEffect(std::uint32_t sampleRate, std::uint32_t channels)
    : sampleRate_(sampleRate), channels_(channels),
      states_(static_cast<std::size_t>(kMaxBands) * channels) {}

void PeakEqEffect::design(Band& band) const noexcept {
    const PeakEqParams& p = band.params;
    // A centre at or above Nyquist (a 16 kHz band on an 8 kHz file) is kept just below it, so
    // the band still exists and shapes the top of the spectrum.
    const double f0 = std::min<double>(p.center, sampleRate_ * 0.49);
    const double w0 = 2.0 * std::numbers::pi * f0 / sampleRate_;
    const double a = std::pow(10.0, p.gain / 40.0);
    const double sinW = std::sin(w0);
    const double alpha = p.q > 0.0f
                             ? sinW / (2.0 * p.q)
                             : sinW * std::sinh(std::numbers::ln2 / 2.0 * p.bandwidth * w0 / sinW);
    const double a0 = 1.0 + alpha / a;
    band.b0 = (1.0 + alpha * a) / a0;
    band.b1 = -2.0 * std::cos(w0) / a0;
    band.b2 = (1.0 - alpha * a) / a0;
    band.a1 = band.b1;
    band.a2 = (1.0 - alpha / a) / a0;
}

bool PeakEqEffect::setParameters(const EffectParams& params) {
    const auto* p = std::get_if<PeakEqParams>(&params);
    if (!p || p->band < 0 || p->band >= kMaxBands || !(p->center > 0.0f) ||
        !std::isfinite(p->center) || !(std::fabs(p->gain) <= 60.0f) ||
        !(p->q >= 0.0f && std::isfinite(p->q)) ||
        (p->q == 0.0f && !(p->bandwidth > 0.0f && p->bandwidth <= 10.0f)))
        return false;
    Band& band = bands_[static_cast<std::size_t>(p->band)];
    band.params = *p;
    design(band);
    if (!band.used) {
        // a new band starts from rest; a changed one keeps its state so the sound goes on
        for (std::uint32_t c = 0; c < channels_; ++c)
            states_[static_cast<std::size_t>(c) * kMaxBands + p->band] = State{};
        band.used = true;
    }
    highestBand_ = std::max(highestBand_, p->band);
    return true;
}

bool PeakEqEffect::getParameters(EffectParams& params) const {
    auto* p = std::get_if<PeakEqParams>(&params);
    if (!p || p->band < 0 || p->band >= kMaxBands)
        return false;
    const Band& band = bands_[static_cast<std::size_t>(p->band)];
    if (!band.used)
        return false;
    *p = band.params;
    return true;
}

void PeakEqEffect::process(float* samples, std::size_t frames) noexcept {
    for (std::uint32_t c = 0; c < channels_; ++c) {
        State* state = states_.data() + static_cast<std::size_t>(c) * kMaxBands;
        for (int b = 0; b <= highestBand_; ++b) {
            const Band& band = bands_[static_cast<std::size_t>(b)];
            const std::int32_t mask = band.params.channel;
            if (!band.used || (mask != -1 && (c >= 32 || !(mask & (1 << c)))))
                continue;
            State s = state[b];
            float* x = samples + c;
            for (std::size_t i = 0; i < frames; ++i, x += channels_) {
                const double in = *x;
                const double out = band.b0 * in + s.z1;
                s.z1 = band.b1 * in - band.a1 * out + s.z2;
                s.z2 = band.b2 * in - band.a2 * out;
                *x = static_cast<float>(out);
            }
            // after silence the state would decay into denormals, which are very slow to compute
            if (std::fabs(s.z1) < 1e-30)
                s.z1 = 0.0;
            if (std::fabs(s.z2) < 1e-30)
                s.z2 = 0.0;
            state[b] = s;
        }
    }
}

void PeakEqEffect::reset() noexcept {
    std::fill(states_.begin(), states_.end(), State{});
}

} // namespace orvanta::engine::fx
