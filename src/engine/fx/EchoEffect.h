#pragma once
// The echo: one delay line per channel (up to 2 s), fed back into itself, mixed with the dry
// sound by the wet percentage. With panDelay the feedback crosses over, so successive repeats
// alternate between the left and the right delay (and side).
//
// Threading: as Effect. The delay lines are allocated at their longest when the effect is made.

#include "engine/fx/Effect.h"

#include <vector>

namespace orvanta::engine::fx {

class EchoEffect final : public Effect {
public:
    static constexpr float kMaxDelayMs = 2000.0f;

    EchoEffect(std::uint32_t sampleRate, std::uint32_t channels);

    EffectType type() const override { return EffectType::Echo; }
    void process(float* samples, std::size_t frames) noexcept override;
    bool setParameters(const EffectParams& params) override;
    bool getParameters(EffectParams& params) const override;
    void reset() noexcept override;

private:
    void applyDelays() noexcept;

    const double sampleRate_;
    const std::uint32_t channels_;
    EchoParams params_;
    std::size_t length_;              // of each line, in frames
    std::vector<float> lines_;        // channel-major
    std::vector<std::size_t> delays_; // per channel, in frames
    std::size_t write_ = 0;
};

} // namespace orvanta::engine::fx
