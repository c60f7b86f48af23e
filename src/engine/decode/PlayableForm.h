#pragma once
// Brings a decoded source into the form the rest of the chain takes. The tempo stage's stretcher
// refuses rates above 192 kHz and misbehaves with many channels, and an output stream takes at
// most kMaxPlayableRate and kMaxPlayableChannels. So a source with more channels is folded into
// stereo (even channels to the left, odd ones to the right), and a source above the rate is
// halved (a low-pass filter, then every second frame) until it fits: 176.4 and 352.8 kHz play at
// 88.2 kHz, 192 and 384 kHz at 96 kHz, at their own pitch. A rate below kMinPlayableRate is
// refused: nothing can play it.
//
// The stages keep the decoder's positions exact: frame n of a halved source is frame 2n of the
// decoder, and a seek lands there.
//
// Threading: as Node (built on the opening thread, then used under its channel's lock).

#include "engine/decode/Node.h"

#include <cstdint>
#include <memory>

namespace orvanta::engine {

inline constexpr std::uint32_t kMinPlayableRate = 1000;
inline constexpr std::uint32_t kMaxPlayableRate = 100000;
inline constexpr std::uint32_t kMaxPlayableChannels = 8;

// The source as the chain takes it, or nullptr when its format cannot be played at all.
std::unique_ptr<Node> fitForPlayback(std::unique_ptr<Node> source);

} // namespace orvanta::engine
