// A module is heard to the last sample its renderer gives, even where the song's stated duration
// is shorter, and its length and positions agree at the end.
#include "AudioFixtures.h"

#include "engine/decode/DecodingChannels.h"

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <cmath>
#include <utility>

using namespace orvanta::engine;
using namespace orvanta::test;

namespace {

// Frames libopenmpt renders for the whole song, and the frames its stated duration stands for.
std::pair<std::uint64_t, std::uint64_t> rendered(const std::vector<std::uint8_t>& bytes,
                                                 std::int32_t rate) {
    const openmpt_module_initial_ctl ctls[] = {{"play.at_end", "stop"}, {nullptr, nullptr}};
    openmpt_module* module = openmpt_module_create_from_memory2(
        bytes.data(), bytes.size(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ctls);
    if (!module)
        return {0, 0};
    openmpt_module_set_repeat_count(module, 0);
    const auto stated = static_cast<std::uint64_t>(
        std::llround(openmpt_module_get_duration_seconds(module) * rate));
    std::vector<std::int16_t> block(2 * 4096);
    std::uint64_t frames = 0;
    while (std::size_t got =
               openmpt_module_read_interleaved_stereo(module, rate, 4096, block.data()))
        frames += got;
    openmpt_module_destroy(module);
    return {frames, stated};
}

} // namespace

TEST(ModuleTail, TheSongIsHeardToTheRenderersLastSample) {
    // the tiny song at the fastest tempo (F01, FFF on row 0): each tick's length is rounded,
    // and the song renders longer than its stated duration
    auto bytes = tinyModule(std::vector<std::uint8_t>(64, 100));
    std::uint8_t* tempo = bytes.data() + 1084 + 2 * 4;
    tempo[2] = 0x0F;
    tempo[3] = 0xFF;
    std::uint8_t* speed = bytes.data() + 1084 + 3 * 4;
    speed[2] = 0x0F;
    speed[3] = 0x01;
    TempDir dir;
    const std::string path = dir.file("fast.mod");
    writeBytes(path, bytes);
    const auto [renderedFrames, statedFrames] = rendered(bytes, 44100);
    ASSERT_GT(renderedFrames, statedFrames) << "the fixture no longer shows a tail";

    EngineOptions options;
    DecodingChannels channels{options};
    for (const bool prescan : {true, false}) {
        SCOPED_TRACE(prescan ? "prescan" : "no prescan");
        const Handle h = channels.createModule(
            path, 0, 0, kPlayOnce | (prescan ? flags::MusicPrescan : 0u), 44100);
        ASSERT_NE(h, 0u);
        if (prescan) {
            EXPECT_EQ(channels.length(h), renderedFrames * 4);
        }
        const auto all = readToEnd(channels, h);
        EXPECT_EQ(all.size(), renderedFrames * 2);
        EXPECT_EQ(channels.position(h), channels.length(h));
        EXPECT_EQ(channels.length(h), renderedFrames * 4);
        channels.free(h);
    }
}
