#pragma once
// WAV, AIFF, FLAC, OGG Vorbis and Opus through libsndfile, read from a ByteSource.
//
// Threading: as Node.

#include "engine/decode/ByteSource.h"
#include "engine/decode/Node.h"

#include <memory>

namespace orvanta::engine {

// nullptr when libsndfile does not recognise the input or it holds no usable audio.
std::unique_ptr<Node> openSndfile(std::unique_ptr<ByteSource> input);

} // namespace orvanta::engine
