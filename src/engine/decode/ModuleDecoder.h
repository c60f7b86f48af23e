#pragma once
// Tracker modules (MOD, XM, S3M, IT, MTM, MO3 and the rest libopenmpt plays), rendered as 16-bit
// stereo at a fixed rate. The module file is read into memory whole (modules are small and
// libopenmpt parses them at once); the rendered audio is never held whole.
//
// Threading: as Node.

#include "engine/decode/ByteSource.h"
#include "engine/decode/Node.h"

#include <memory>

namespace orvanta::engine {

// nullptr when libopenmpt does not accept the input as a module, or it plays for no time.
std::unique_ptr<Node> openModule(std::unique_ptr<ByteSource> input, std::uint32_t rate);

} // namespace orvanta::engine
