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

// True when the start of the input is a module's header as libopenmpt knows them (a magic, or
// for the old 15-sample modules a header whose every field is plausible). The stream decoders
// leave such an input to the module loader. Reads the first few kilobytes; the position is left
// anywhere.
bool looksLikeModule(ByteSource& input);

// nullptr when libopenmpt does not accept the input as a module, or it plays for no time. With
// `prescan` a song of up to half an hour is rendered once at open to count its frames exactly
// (the stated duration can be off by tens of milliseconds either way); without, the length
// starts at the stated duration and grows if the song's last notes ring past it.
std::unique_ptr<Node> openModule(std::unique_ptr<ByteSource> input, std::uint32_t rate,
                                 bool prescan = false);

} // namespace orvanta::engine
