#pragma once
// The phaser: a chain of first-order all-pass stages whose turning frequency sweeps from
// `frequency` up `range` octaves and back, `rate` times a second; the chain's output is fed back
// by `feedback` and mixed with the dry sound (both mixes may be negative, which inverts them).
//
// Threading: as Effect.

#include "engine/fx/Effect.h"

#include <vector>

namespace orvanta::engine::fx {

class PhaserEffect final : public Effect {
public:
    static constexpr int kStages = 6;

    PhaserEffect(std::uint32_t sampleRate, std::uint32_t channels);

    EffectType type() const override { return EffectType::Phaser; }
    void process(float* samples, std::size_t frames) noexcept override;
    bool setParameters(const EffectParams& params) override;
    bool getParameters(EffectParams& params) const override;
    void reset() noexcept override;

private:
    struct State {
        float x1[kStages] = {};
        float y1[kStages] = {};
        float last = 0.0f; // the chain's previous output, for the feedback
    };

    const double sampleRate_;
    const std::uint32_t channels_;
    PhaserParams params_;
    double phase_ = 0.0; // of the sweep, 0..1
    std::vector<State> states_;
};

} // namespace orvanta::engine::fx
