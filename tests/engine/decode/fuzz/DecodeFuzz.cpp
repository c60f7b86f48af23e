// A libFuzzer target per decoder: arbitrary bytes opened and read to the end, with a seek or two,
// as the engine would. ORVANTA_FUZZ_DECODER picks the decoder: 1 MPEG audio, 2 libsndfile
// formats, 3 modules, 4 the format probes (the MPEG frame-run check and the module probe) that
// decide which decoder gets a file.
#include "engine/decode/ByteSource.h"
#include "engine/decode/ModuleDecoder.h"
#include "engine/decode/Mp3Decoder.h"
#include "engine/decode/MpegProbe.h"
#include "engine/decode/PlayableForm.h"
#include "engine/decode/SndfileDecoder.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace orvanta::engine;

namespace {

// What the channel does with a node: reads it (bounded, so a stream that claims hours still
// finishes quickly), and seeks to its middle and back to its start.
void play(std::unique_ptr<Node> node) {
    node = fitForPlayback(std::move(node));
    if (!node)
        return;
    const StreamFormat format = node->format();
    if (format.channels == 0 || format.channels > 8 || format.rate > kMaxPlayableRate)
        std::abort(); // the chain above would be handed a form it cannot take
    std::vector<std::int16_t> block(1024 * format.channels);
    for (int i = 0; i < 200 && node->read(block.data(), 1024) > 0; ++i) {
    }
    const std::uint64_t length = node->length();
    if (length != kUnknownFrames && length > 0) {
        node->seek(length / 2);
        node->read(block.data(), 1024);
        node->seek(0);
        node->read(block.data(), 1024);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    auto input = std::make_unique<MemoryByteSource>(bytes);
#if ORVANTA_FUZZ_DECODER == 1
    play(openMp3(std::move(input), size % 2 == 0));
#elif ORVANTA_FUZZ_DECODER == 2
    play(openSndfile(std::move(input)));
#elif ORVANTA_FUZZ_DECODER == 3
    play(openModule(std::move(input), 22050, size % 2 == 0));
#else
    // the frame-run check reads a stream step by step and must agree with a look at the whole
    const std::int64_t inMemory = findMpegAudioStart(data, size);
    const std::int64_t streamed = findMpegAudioStart(*input);
    if (inMemory != streamed)
        std::abort();
    if (inMemory >= 0) {
        const auto at = static_cast<std::size_t>(inMemory);
        if (at + 4 > size || data[at] != 0xFF || (data[at + 1] & 0xE0) != 0xE0)
            std::abort(); // a proven run starts with a frame header
    }
    looksLikeModule(*input);
#endif
    return 0;
}
