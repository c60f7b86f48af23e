#pragma once
// The peaking equaliser: any number of bands (up to kMaxBands, all allocated up front), each one
// RBJ peaking biquad set through a PeakEqParams record. A changed band glides to its new
// coefficients over a few milliseconds, so moving a slider while the music plays does not click.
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

    // Frames over which a band glides to new coefficients (about 23 ms at 44.1 kHz).
    static constexpr std::uint32_t kGlideFrames = 1024;

    struct Coefficients {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0; // normalised by a0
    };

private:
    struct Band {
        bool used = false;
        // Exactly the identity with a silent state: skipped. A band at 0 dB gets here once its
        // glide has ended and the sound it still carried has died away.
        bool idle = true;
        PeakEqParams params;
        Coefficients now;    // what runs
        Coefficients target; // what the record asks for
        Coefficients step;   // added to `now` each frame of a glide
        std::uint32_t glideLeft = 0;
    };
    struct State {
        double z1 = 0, z2 = 0; // transposed direct form II
    };

    Coefficients design(const PeakEqParams& p) const noexcept;
    State& state(std::uint32_t channel, int band) noexcept {
        return states_[static_cast<std::size_t>(channel) * kMaxBands +
                       static_cast<std::size_t>(band)];
    }
    // A band at 0 dB whose glide is over goes idle once its state has died away.
    void settle(Band& band, int index) noexcept;
    // One band on the block, gliding where it glides.
    void runBand(int index, float* samples, std::size_t frames) noexcept;
    // Two bands that can run interleaved: a stereo block, both on both channels, neither gliding.
    bool pairable(const Band& band) const noexcept;
    void runBandPair(int first, int second, float* samples, std::size_t frames) noexcept;

    const double sampleRate_;
    const std::uint32_t channels_;
    std::array<Band, kMaxBands> bands_{};
    std::vector<State> states_; // kMaxBands per channel
    int highestBand_ = -1;      // bands above it are unused and skipped
};

} // namespace orvanta::engine::fx
