#pragma once
// Picks the decoder for an input: libsndfile (WAV, AIFF, FLAC, Vorbis, Opus), then libmpg123
// (MPEG audio, only where a run of frame headers proves it), then each loaded add-in in the
// order they were loaded. An input whose start is a module header is left to the module loader
// after libsndfile. Every attempt reads the same input from its start, so a network stream is
// fetched once.
//
// Threading: runs on the calling (UI) thread; may block on a network input.

#include "engine/EngineTypes.h"
#include "engine/decode/AddIns.h"
#include "engine/decode/ByteSource.h"
#include "engine/decode/Node.h"

#include <memory>
#include <string>
#include <vector>

namespace orvanta::engine {

struct OpenedSource {
    std::unique_ptr<Node> node;
    ChannelType type = TypeFile;
};

OpenedSource openStream(std::shared_ptr<ByteSource> input, const std::string& name, bool prescan,
                        const std::vector<std::shared_ptr<AddIn>>& addIns);

} // namespace orvanta::engine
