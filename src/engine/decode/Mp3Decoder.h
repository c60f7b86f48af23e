#pragma once
// MPEG audio layers 1-3 through libmpg123, read from a ByteSource. Gapless (encoder delay and
// padding from the LAME/Info header are cut), exact length by scanning when asked to prescan,
// and sample-exact seeking once scanned.
//
// Threading: as Node.

#include "engine/decode/ByteSource.h"
#include "engine/decode/Node.h"

#include <memory>

namespace orvanta::engine {

// nullptr when no MPEG audio stream starts near the beginning of the input or its first frames
// do not decode.
std::unique_ptr<Node> openMp3(std::unique_ptr<ByteSource> input, bool prescan);

} // namespace orvanta::engine
