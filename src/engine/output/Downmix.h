#pragma once
// How a stream's channels fold into the two device channels. Streams of more than two channels
// are taken in the WAVE order that the decoders deliver (front left, front right, centre, LFE,
// back left, back right, side left, side right): the centre and the surrounds join both or their
// own side at -3 dB, the LFE is left out, and the weights are scaled so that no side can sum
// beyond full scale. Mono goes to both sides at full level; stereo passes as it is.
//
// Threading: a pure function; the stream computes its weights once, off the device thread.

#include <array>
#include <cstdint>

namespace orvanta::engine::output {

inline constexpr std::uint32_t kMaxDownmixChannels = 8;

struct DownmixWeights {
    std::array<float, kMaxDownmixChannels> left{};
    std::array<float, kMaxDownmixChannels> right{};
};

// Weights for `channels` (1 to kMaxDownmixChannels); all zero for any other count.
DownmixWeights downmixWeights(std::uint32_t channels) noexcept;

} // namespace orvanta::engine::output
