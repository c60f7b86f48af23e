#include "engine/fx/PeakEqEffect.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvanta::engine::fx {

PeakEqEffect::PeakEqEffect(std::uint32_t sampleRate, std::uint32_t channels)
    : sampleRate_(sampleRate), channels_(channels),
      states_(static_cast<std::size_t>(kMaxBands) * channels) {}

PeakEqEffect::Coefficients PeakEqEffect::design(const PeakEqParams& p) const noexcept {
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
    Coefficients c;
    c.b0 = (1.0 + alpha * a) / a0;
    c.b1 = -2.0 * std::cos(w0) / a0;
    c.b2 = (1.0 - alpha * a) / a0;
    c.a1 = c.b1;
    c.a2 = (1.0 - alpha / a) / a0;
    return c;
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
    band.used = true;
    band.target = design(*p);
    if (band.idle) {
        if (p->gain == 0.0f) {
            band.now = band.target;
            band.glideLeft = 0;
            highestBand_ = std::max(highestBand_, p->band);
            return true;
        }
        // From rest, the glide starts at the identity with the target's own poles (zeros that
        // cancel them): with a silent state that passes the sound exactly as the skip did.
        band.now = {1.0, band.target.a1, band.target.a2, band.target.a1, band.target.a2};
        for (std::uint32_t c = 0; c < channels_; ++c)
            state(c, p->band) = State{};
        band.idle = false;
    }
    // Every coefficient moves in a straight line. The poles stay stable on the way: the
    // denominators (a1, a2) of stable biquads form a convex triangle.
    const double n = kGlideFrames;
    band.step = {(band.target.b0 - band.now.b0) / n, (band.target.b1 - band.now.b1) / n,
                 (band.target.b2 - band.now.b2) / n, (band.target.a1 - band.now.a1) / n,
                 (band.target.a2 - band.now.a2) / n};
    band.glideLeft = kGlideFrames;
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
using Coefficients = PeakEqEffect::Coefficients;

// One band on Lanes adjacent channels, in place, carrying the filter state in z1 and z2. With
// Glide, the coefficients `k` move by `step` every frame.
template <int Lanes, bool Glide>
void runBand(float* samples, std::size_t frames, std::size_t stride, Coefficients k,
             const Coefficients& step, double (&z1)[Lanes], double (&z2)[Lanes]) noexcept {
    // Lanes channels side by side: their recursions are independent, so the processor overlaps
    // them instead of waiting on one long chain of multiply-adds.
    for (std::size_t i = 0; i < frames; ++i, samples += stride) {
        if constexpr (Glide) {
            k.b0 += step.b0;
            k.b1 += step.b1;
            k.b2 += step.b2;
            k.a1 += step.a1;
            k.a2 += step.a2;
        }
        for (int l = 0; l < Lanes; ++l) {
            const double in = samples[l];
            const double out = k.b0 * in + z1[l];
            z1[l] = k.b1 * in - k.a1 * out + z2[l];
            z2[l] = k.b2 * in - k.a2 * out;
            samples[l] = static_cast<float>(out);
        }
    }
}

template <int Lanes>
void runBandGliding(float* samples, std::size_t frames, std::size_t glide, std::size_t stride,
                    const Coefficients& now, const Coefficients& after, const Coefficients& step,
                    double (&z1)[Lanes], double (&z2)[Lanes]) noexcept {
    if (glide > 0)
        runBand<Lanes, true>(samples, glide, stride, now, step, z1, z2);
    runBand<Lanes, false>(samples + glide * stride, frames - glide, stride, after, step, z1, z2);
}

// Two bands one after the other on a stereo block whose coefficients hold still. One band alone
// is a chain of multiply-adds where each frame waits for the last; here the second band works
// one frame behind the first, so the processor has four independent chains to overlap instead
// of two. Each band does exactly the operations it would do alone, in the same order, on the
// same rounded samples: the result is the same to the bit.
void runTwoBandsStereo(float* samples, std::size_t frames, const Coefficients& ka,
                       const Coefficients& kb, double (&za1)[2], double (&za2)[2], double (&zb1)[2],
                       double (&zb2)[2]) noexcept {
    auto stage = [](const Coefficients& k, float& sample, double& z1, double& z2) {
        const double in = sample;
        const double out = k.b0 * in + z1;
        z1 = k.b1 * in - k.a1 * out + z2;
        z2 = k.b2 * in - k.a2 * out;
        sample = static_cast<float>(out);
    };
    if (frames == 0)
        return;
    stage(ka, samples[0], za1[0], za2[0]);
    stage(ka, samples[1], za1[1], za2[1]);
    for (std::size_t i = 1; i < frames; ++i) {
        float* now = samples + i * 2;
        stage(ka, now[0], za1[0], za2[0]);
        stage(ka, now[1], za1[1], za2[1]);
        stage(kb, now[-2], zb1[0], zb2[0]);
        stage(kb, now[-1], zb1[1], zb2[1]);
    }
    float* last = samples + (frames - 1) * 2;
    stage(kb, last[0], zb1[0], zb2[0]);
    stage(kb, last[1], zb1[1], zb2[1]);
}

void flushDenormal(double& z) noexcept {
    // after silence the state would decay into denormals, which are very slow to compute
    if (std::fabs(z) < 1e-30)
        z = 0.0;
}
} // namespace

void PeakEqEffect::settle(Band& band, int index) noexcept {
    if (band.idle || band.params.gain != 0.0f || band.glideLeft > 0)
        return;
    for (std::uint32_t c = 0; c < channels_; ++c) {
        const State& s = state(c, index);
        if (std::fabs(s.z1) > 1e-9 || std::fabs(s.z2) > 1e-9)
            return;
    }
    for (std::uint32_t c = 0; c < channels_; ++c)
        state(c, index) = State{};
    band.now = band.target;
    band.idle = true;
}

bool PeakEqEffect::pairable(const Band& band) const noexcept {
    const std::int32_t mask = band.params.channel;
    return channels_ == 2 && band.glideLeft == 0 && (mask == -1 || (mask & 3) == 3);
}

void PeakEqEffect::runBand(int index, float* samples, std::size_t frames) noexcept {
    auto covers = [](std::int32_t mask, std::uint32_t c) {
        return mask == -1 || (c < 32 && (mask & (1 << c)));
    };
    Band& band = bands_[static_cast<std::size_t>(index)];
    const std::size_t glide = std::min<std::size_t>(frames, band.glideLeft);
    Coefficients after = band.target;
    if (glide < band.glideLeft) {
        const auto g = static_cast<double>(glide);
        after = {band.now.b0 + band.step.b0 * g, band.now.b1 + band.step.b1 * g,
                 band.now.b2 + band.step.b2 * g, band.now.a1 + band.step.a1 * g,
                 band.now.a2 + band.step.a2 * g};
    }
    const std::int32_t mask = band.params.channel;
    std::uint32_t c = 0;
    while (c < channels_) {
        State& s0 = state(c, index);
        if (!covers(mask, c)) {
            ++c;
            continue;
        }
        if (c + 1 < channels_ && covers(mask, c + 1)) {
            State& s1 = state(c + 1, index);
            double z1[2] = {s0.z1, s1.z1}, z2[2] = {s0.z2, s1.z2};
            runBandGliding<2>(samples + c, frames, glide, channels_, band.now, after, band.step, z1,
                              z2);
            s0 = {z1[0], z2[0]};
            s1 = {z1[1], z2[1]};
            c += 2;
        } else {
            double z1[1] = {s0.z1}, z2[1] = {s0.z2};
            runBandGliding<1>(samples + c, frames, glide, channels_, band.now, after, band.step, z1,
                              z2);
            s0 = {z1[0], z2[0]};
            c += 1;
        }
    }
    band.now = after;
    band.glideLeft -= static_cast<std::uint32_t>(glide);
}

void PeakEqEffect::runBandPair(int first, int second, float* samples, std::size_t frames) noexcept {
    State& a0 = state(0, first);
    State& a1 = state(1, first);
    State& b0 = state(0, second);
    State& b1 = state(1, second);
    double za1[2] = {a0.z1, a1.z1}, za2[2] = {a0.z2, a1.z2};
    double zb1[2] = {b0.z1, b1.z1}, zb2[2] = {b0.z2, b1.z2};
    runTwoBandsStereo(samples, frames, bands_[static_cast<std::size_t>(first)].now,
                      bands_[static_cast<std::size_t>(second)].now, za1, za2, zb1, zb2);
    a0 = {za1[0], za2[0]};
    a1 = {za1[1], za2[1]};
    b0 = {zb1[0], zb2[0]};
    b1 = {zb1[1], zb2[1]};
}

void PeakEqEffect::process(float* samples, std::size_t frames) noexcept {
    // A band at 0 dB is exactly the identity (its zeros cancel its poles): skip it, so a flat or
    // mostly flat equaliser costs next to nothing.
    auto active = [this](int b) {
        const Band& band = bands_[static_cast<std::size_t>(b)];
        return band.used && !band.idle;
    };
    for (int b = 0; b <= highestBand_; ++b) {
        if (!active(b))
            continue;
        int next = b + 1;
        while (next <= highestBand_ && !active(next))
            ++next;
        Band& band = bands_[static_cast<std::size_t>(b)];
        if (next <= highestBand_ && pairable(band) &&
            pairable(bands_[static_cast<std::size_t>(next)])) {
            runBandPair(b, next, samples, frames);
            settle(band, b);
            settle(bands_[static_cast<std::size_t>(next)], next);
            b = next;
            continue;
        }
        runBand(b, samples, frames);
        settle(band, b);
    }
    for (std::uint32_t c = 0; c < channels_; ++c) {
        for (int b = 0; b <= highestBand_; ++b) {
            State& st = state(c, b);
            flushDenormal(st.z1);
            flushDenormal(st.z2);
        }
    }
}

void PeakEqEffect::reset() noexcept {
    std::fill(states_.begin(), states_.end(), State{});
    // the history is gone, so there is nothing to glide from
    for (Band& band : bands_) {
        band.now = band.target;
        band.glideLeft = 0;
        band.idle = !band.used || band.params.gain == 0.0f;
    }
}

} // namespace orvanta::engine::fx
