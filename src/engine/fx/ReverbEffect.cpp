#include "engine/fx/ReverbEffect.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace orvanta::engine::fx {

namespace {
// Line lengths in ms: spread out and with no common factors, so the echoes of the lines never
// line up into a audible pattern.
constexpr std::array<double, ReverbEffect::kLines> kLineMs = {29.7, 37.1, 41.1, 43.7,
                                                              53.1, 59.3, 67.1, 73.9};
// Where the loop shelf turns from the full decay time to the high-frequency one.
constexpr double kShelfHz = 6000.0;
// The decay time is exact here; the shelf lets lower notes ring a little longer and higher ones
// less, as in a real room.
constexpr double kReferenceHz = 1000.0;
// The loop gain at the top is never set below this (-80 dB a pass), however small the ratio.
constexpr double kLeastTopGain = 1e-4;
// The network's output is spread over eight lines; this brings its level near the input's.
constexpr float kOutputScale = 0.35f;

float decibelsToGain(float db) {
    return static_cast<float>(std::pow(10.0, db / 20.0));
}

// In-place fast Walsh-Hadamard transform of eight values, scaled to stay orthogonal.
void hadamard(std::array<float, ReverbEffect::kLines>& v) noexcept {
    for (std::size_t span = 1; span < v.size(); span *= 2) {
        for (std::size_t i = 0; i < v.size(); i += span * 2) {
            for (std::size_t j = i; j < i + span; ++j) {
                const float a = v[j];
                const float b = v[j + span];
                v[j] = a + b;
                v[j + span] = a - b;
            }
        }
    }
    const float scale = 1.0f / std::sqrt(static_cast<float>(v.size()));
    for (float& x : v)
        x *= scale;
}
} // namespace

ReverbEffect::ReverbEffect(std::uint32_t sampleRate, std::uint32_t channels)
    : sampleRate_(sampleRate), channels_(channels) {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        lines_[i].length = std::max<std::size_t>(
            static_cast<std::size_t>(std::lround(kLineMs[i] * sampleRate_ / 1000.0)), 1);
        lines_[i].buffer.assign(lines_[i].length, 0.0f);
    }
    design();
}

ReverbEffect::Shelf ReverbEffect::shelf(double delayFrames) const noexcept {
    const double rt60 = params_.reverbTime / 1000.0 * sampleRate_; // in samples
    // -60 dB after rt60 samples, i.e. 10^(-3 d / rt60) for each pass through d samples
    const double low = std::pow(10.0, -3.0 * delayFrames / rt60);
    const double high = std::pow(10.0, -3.0 * delayFrames / (rt60 * params_.highFreqRtRatio));
    const double s = std::max(high / low, kLeastTopGain); // the shelf's gain at the top
    // first-order shelf by the bilinear transform: 1 at DC, s at Nyquist
    const double k =
        std::tan(std::numbers::pi * std::min(kShelfHz, sampleRate_ * 0.45) / sampleRate_);
    Shelf f;
    f.b0 = (k + s) / (k + 1.0);
    f.b1 = (k - s) / (k + 1.0);
    f.a1 = (k - 1.0) / (k + 1.0);
    // its magnitude at the reference frequency, which the loop gain makes up for
    const std::complex<double> z =
        std::polar(1.0, -2.0 * std::numbers::pi * kReferenceHz / sampleRate_);
    const double atReference = std::abs((f.b0 + f.b1 * z) / (1.0 + f.a1 * z));
    f.gain = std::min(low / atReference, 0.9999);
    return f;
}

void ReverbEffect::design() noexcept {
    inGain_ = decibelsToGain(params_.inGain);
    wetGain_ = decibelsToGain(params_.reverbMix) * kOutputScale;
    double meanLength = 0.0;
    for (Line& line : lines_) {
        const Shelf f = shelf(static_cast<double>(line.length));
        line.gain = static_cast<float>(f.gain);
        line.b0 = static_cast<float>(f.b0);
        line.b1 = static_cast<float>(f.b1);
        line.a1 = static_cast<float>(f.a1);
        meanLength += static_cast<double>(line.length) / kLines;
    }
    // The sound entering the network is darkened like one pass through it, so the first
    // reflections are no brighter than the tail that follows them.
    const Shelf f = shelf(meanLength);
    inputShelf_.b0 = static_cast<float>(f.b0);
    inputShelf_.b1 = static_cast<float>(f.b1);
    inputShelf_.a1 = static_cast<float>(f.a1);
}

bool ReverbEffect::setParameters(const EffectParams& params) {
    const auto* p = std::get_if<ReverbParams>(&params);
    if (!p || !(p->inGain >= -96.0f && p->inGain <= 0.0f) ||
        !(p->reverbMix >= -96.0f && p->reverbMix <= 0.0f) ||
        !(p->reverbTime >= 0.001f && p->reverbTime <= 3000.0f) ||
        !(p->highFreqRtRatio >= 0.001f && p->highFreqRtRatio <= 0.999f))
        return false;
    params_ = *p;
    design();
    return true;
}

bool ReverbEffect::getParameters(EffectParams& params) const {
    if (!std::holds_alternative<ReverbParams>(params))
        return false;
    params = params_;
    return true;
}

void ReverbEffect::process(float* samples, std::size_t frames) noexcept {
    const float toMono = 1.0f / static_cast<float>(channels_);
    std::array<float, kLines> out{};
    for (std::size_t f = 0; f < frames; ++f) {
        float* frame = samples + f * channels_;
        float in = 0.0f;
        for (std::uint32_t c = 0; c < channels_; ++c)
            in += frame[c];
        in *= toMono * inGain_;
        {
            Line& s = inputShelf_;
            float y = s.b0 * in + s.b1 * s.x1 - s.a1 * s.y1;
            if (std::fabs(y) < 1e-25f)
                y = 0.0f;
            s.x1 = in;
            s.y1 = y;
            in = y;
        }

        for (std::size_t i = 0; i < lines_.size(); ++i)
            out[i] = lines_[i].buffer[lines_[i].at];

        // two different sign patterns of the same lines: a wide, decorrelated left and right
        const float left =
            (out[0] - out[1] + out[2] - out[3] + out[4] - out[5] + out[6] - out[7]) * wetGain_;
        const float right =
            (out[0] + out[1] - out[2] - out[3] + out[4] + out[5] - out[6] - out[7]) * wetGain_;

        std::array<float, kLines> back{};
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            Line& line = lines_[i];
            const float x = out[i] * line.gain;
            float y = line.b0 * x + line.b1 * line.x1 - line.a1 * line.y1;
            if (std::fabs(y) < 1e-25f)
                y = 0.0f; // a tail fading in silence would end as slow denormals
            line.x1 = x;
            line.y1 = y;
            back[i] = y;
        }
        hadamard(back);
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            Line& line = lines_[i];
            line.buffer[line.at] = back[i] + in;
            line.at = line.at + 1 == line.length ? 0 : line.at + 1;
        }

        for (std::uint32_t c = 0; c < channels_; ++c)
            frame[c] += (c % 2 == 0) ? left : right;
    }
}

void ReverbEffect::reset() noexcept {
    for (Line& line : lines_) {
        std::fill(line.buffer.begin(), line.buffer.end(), 0.0f);
        line.at = 0;
        line.x1 = line.y1 = 0.0f;
    }
    inputShelf_.x1 = inputShelf_.y1 = 0.0f;
}

} // namespace orvanta::engine::fx
