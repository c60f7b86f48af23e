// The update thread reads the chain while the UI thread changes it: DSPs come and go, the tempo
// and direction change, the position jumps, and finally the chain is freed under the reader.
// Run under ThreadSanitizer this shows the locking; in any build, no crash and sane results.
#include "AudioFixtures.h"

#include "engine/decode/DecodingChannels.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <thread>

using namespace orvanta::engine;
using namespace orvanta::test;

namespace {
void touch(Handle, Handle, void* buffer, std::uint32_t length, void* user) {
    static_cast<std::atomic<std::uint64_t>*>(user)->fetch_add(length);
    static_cast<std::int16_t*>(buffer)[0] = 0;
}
} // namespace

TEST(ConcurrentChain, ReadingWhileTheUiThreadChangesAndFreesTheChain) {
    EngineOptions options;
    DecodingChannels channels(options);
    TempDir dir;
    const std::string path = dir.file("c.wav");
    writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, sine(3 * 44100, 2, 44100, 500.0));
    const Handle decoder = channels.createFile(path, 0, 0, flags::DecoderFlags);
    const Handle reverse = channels.createReverse(decoder, 2.0f, flags::StageFlags);
    const Handle tempo = channels.createTempo(reverse, flags::StageFlags);
    ASSERT_NE(tempo, 0u);
    channels.setFlags(tempo, flags::SampleLoop, flags::SampleLoop);

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> reads{0};
    std::atomic<std::uint64_t> dspBytes{0};
    std::thread reader([&] {
        std::vector<std::int16_t> block(2304);
        while (!stop) {
            const std::int32_t got = channels.getData(tempo, block.data(), 4608);
            if (got < 0 && !channels.ownsChannel(tempo))
                break; // freed under us: every later read fails, as it should
            reads.fetch_add(1);
        }
    });

    for (int round = 0; round < 200; ++round) {
        const Handle dsp = channels.setDsp(tempo, touch, &dspBytes, round % 3);
        channels.setAttribute(tempo, Attribute::Tempo, static_cast<float>(round % 40 - 20));
        channels.setAttribute(tempo, Attribute::TempoPitch, static_cast<float>(round % 5));
        channels.setAttribute(reverse, Attribute::ReverseDirection,
                              round % 7 == 0 ? kDirectionReverse : kDirectionForward);
        channels.setPosition(tempo, static_cast<std::uint64_t>(round % 100) * 4 * 1000);
        channels.position(tempo);
        channels.removeDsp(tempo, dsp);
        std::this_thread::yield();
    }
    while (reads.load() < 50)
        std::this_thread::yield();
    EXPECT_TRUE(channels.free(tempo));
    stop = true;
    reader.join();
    EXPECT_FALSE(channels.ownsChannel(decoder));
    EXPECT_EQ(channels.getData(tempo, nullptr, 0), -1);
}
