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
    if (!band.used || p->gain == 0.0f) {
        // A new band starts from rest, and so does one set to 0 dB, which is skipped until it
        // has a gain again; a changed one keeps its state so the sound goes on.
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

namespace {
// One band on Lanes adjacent channels, in place, carrying the filter state in z1 and z2.
template <int Lanes>
void runBand(float* samples, std::size_t frames, std::size_t stride, double b0, double b1,
             double b2, double a1, double a2, double (&z1)[Lanes], double (&z2)[Lanes]) noexcept {
    // Lanes channels side by side: their recursions are independent, so the processor overlaps
    // them instead of waiting on one long chain of multiply-adds.
    for (std::size_t i = 0; i < frames; ++i, samples += stride) {
        for (int l = 0; l < Lanes; ++l) {
            const double in = samples[l];
            const double out = b0 * in + z1[l];
            z1[l] = b1 * in - a1 * out + z2[l];
            z2[l] = b2 * in - a2 * out;
            samples[l] = static_cast<float>(out);
        }
    }
}

void flushDenormal(double& z) noexcept {
    // after silence the state would decay into denormals, which are very slow to compute
    if (std::fabs(z) < 1e-30)
        z = 0.0;
}
} // namespace

void PeakEqEffect::process(float* samples, std::size_t frames) noexcept {
    auto covers = [](std::int32_t mask, std::uint32_t c) {
        return mask == -1 || (c < 32 && (mask & (1 << c)));
    };
    for (int b = 0; b <= highestBand_; ++b) {
        const Band& band = bands_[static_cast<std::size_t>(b)];
        // A band at 0 dB is exactly the identity (its zeros cancel its poles): skip it, so a
        // flat or mostly flat equaliser costs next to nothing.
        if (!band.used || band.params.gain == 0.0f)
            continue;
        const std::int32_t mask = band.params.channel;
        std::uint32_t c = 0;
        while (c < channels_) {
            State& s0 = states_[static_cast<std::size_t>(c) * kMaxBands + b];
            if (!covers(mask, c)) {
                ++c;
                continue;
            }
            if (c + 1 < channels_ && covers(mask, c + 1)) {
                State& s1 = states_[static_cast<std::size_t>(c + 1) * kMaxBands + b];
                double z1[2] = {s0.z1, s1.z1}, z2[2] = {s0.z2, s1.z2};
                runBand<2>(samples + c, frames, channels_, band.b0, band.b1, band.b2, band.a1,
                           band.a2, z1, z2);
                s0 = {z1[0], z2[0]};
                s1 = {z1[1], z2[1]};
                c += 2;
            } else {
                double z1[1] = {s0.z1}, z2[1] = {s0.z2};
                runBand<1>(samples + c, frames, channels_, band.b0, band.b1, band.b2, band.a1,
                           band.a2, z1, z2);
                s0 = {z1[0], z2[0]};
                c += 1;
            }
        }
    }
    for (std::uint32_t c = 0; c < channels_; ++c) {
        for (int b = 0; b <= highestBand_; ++b) {
            State& st = states_[static_cast<std::size_t>(c) * kMaxBands + b];
            flushDenormal(st.z1);
            flushDenormal(st.z2);
        }
    }
}

void PeakEqEffect::reset() noexcept {
    std::fill(states_.begin(), states_.end(), State{});
}

} // namespace orvanta::engine::fx
