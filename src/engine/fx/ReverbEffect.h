#pragma once
// The reverb: a feedback delay network of eight lines mixed by an orthogonal (Hadamard) matrix.
// Each line loses exactly as much per pass as a decay of 60 dB in `reverbTime` asks; a shelf in
// each loop makes the highest frequencies die `highFreqRtRatio` times sooner. The reverberated
// sound is added to the dry sound at `reverbMix` dB, after an input gain of `inGain` dB.
//
// Threading: as Effect. The lines are allocated when the effect is made.

#include "engine/fx/Effect.h"

#include <array>
#include <vector>

namespace orvanta::engine::fx {

class ReverbEffect final : public Effect {
public:
    static constexpr int kLines = 8;

    ReverbEffect(std::uint32_t sampleRate, std::uint32_t channels);

    EffectType type() const override { return EffectType::Reverb; }
    void process(float* samples, std::size_t frames) noexcept override;
    bool setParameters(const EffectParams& params) override;
    bool getParameters(EffectParams& params) const override;
    void reset() noexcept override;

private:
    struct Line {
        std::vector<float> buffer;
        std::size_t length = 0;
        std::size_t at = 0;
        // loop gain and the first-order high shelf after it: y = b0 x + b1 x1 - a1 y1
        float gain = 0, b0 = 1, b1 = 0, a1 = 0;
        float x1 = 0, y1 = 0;
    };

    struct Shelf {
        double gain = 1, b0 = 1, b1 = 0, a1 = 0;
    };
    // The loop gain and shelf for a line of `delayFrames`.
    Shelf shelf(double delayFrames) const noexcept;
    void design() noexcept;

    const double sampleRate_;
    const std::uint32_t channels_;
    ReverbParams params_;
    std::array<Line, kLines> lines_;
    Line inputShelf_; // only its filter fields are used
    float inGain_ = 1.0f;
    float wetGain_ = 1.0f;
};

} // namespace orvanta::engine::fx
