#pragma once
// The peaking equaliser: any number of bands (up to kMaxBands, all allocated up front), each one
// RBJ peaking biquad set through a PeakEqParams record.
//
// Threading: as Effect (process/reset on the reading thread, parameters under the channel's
// lock; nothing here allocates after construction).

#include "engine/fx/Effect.h"

#include <array>
#include <vector>

namespace orvanta::engine::fx {

class PeakEqEffect final : public Effect {
public:
    static constexpr int kMaxBands = 64;

    PeakEqEffect(std::uint32_t sampleRate, std::uint32_t channels);

    EffectType type() const override { return EffectType::PeakEq; }
    void process(float* samples, std::size_t frames) noexcept override;
    bool setParameters(const EffectParams& params) override;
    // Reads the band named by the record's band field.
    bool getParameters(EffectParams& params) const override;
    void reset() noexcept override;

private:
    struct Band {
        bool used = false;
        PeakEqParams params;
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0; // normalised by a0
    };
    struct State {
        double z1 = 0, z2 = 0; // transposed direct form II
    };

    void design(Band& band) const noexcept;

    const double sampleRate_;
    const std::uint32_t channels_;
    std::array<Band, kMaxBands> bands_{};
    std::vector<State> states_; // kMaxBands per channel
    int highestBand_ = -1;      // bands above it are unused and skipped
};

} // namespace orvanta::engine::fx
