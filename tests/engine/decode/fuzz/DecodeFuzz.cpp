// A libFuzzer target per decoder: arbitrary bytes opened and read to the end, with a seek or two,
// as the engine would. ORVANTA_FUZZ_DECODER picks the decoder: 1 MPEG audio, 2 libsndfile
// formats, 3 modules.
#include "engine/decode/ByteSource.h"
#include "engine/decode/ModuleDecoder.h"
#include "engine/decode/Mp3Decoder.h"
#include "engine/decode/SndfileDecoder.h"

#include <cstdint>
#include <memory>
#include <vector>

using namespace orvanta::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto input = std::make_unique<MemoryByteSource>(std::vector<std::uint8_t>(data, data + size));
    std::unique_ptr<Node> node;
#if ORVANTA_FUZZ_DECODER == 1
    node = openMp3(std::move(input), size % 2 == 0);
#elif ORVANTA_FUZZ_DECODER == 2
    node = openSndfile(std::move(input));
#else
    node = openModule(std::move(input), 22050);
#endif
    if (!node)
        return 0;
    const StreamFormat format = node->format();
    std::vector<std::int16_t> block(1024 * format.channels);
    // bounded, so a stream that claims hours still finishes quickly
    for (int i = 0; i < 200 && node->read(block.data(), 1024) > 0; ++i) {
    }
    const std::uint64_t length = node->length();
    if (length != kUnknownFrames && length > 0) {
        node->seek(length / 2);
        node->read(block.data(), 1024);
        node->seek(0);
        node->read(block.data(), 1024);
    }
    return 0;
}
