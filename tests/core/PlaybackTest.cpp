/*
 * Drives Playback through a fake engine that records each call as text and serves bytes from
 * in-memory tracks. A test registers a track, opens it, then pulls output through the stream
 * procedure and compares the bytes, the sizes of the engine reads and the overflow kept between
 * pulls. Data arrives in blocks of 4608 bytes, passes the installed output stages and is handed
 * out in whatever length is asked for. The later tests cover those stages and the re-make of sound
 * already buffered but not yet heard.
 */
#include "core/Playback.h"

#include "support/FakeEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace orvanta::core;
using orvanta::testing::FakeEngine;
using orvanta::testing::FakeTrack;
namespace flags = orvanta::engine::flags;
using orvanta::engine::Handle;

namespace {

FakeTrack track(std::size_t bytes, std::uint32_t channels = 2, std::uint32_t extraFlags = 0) {
    FakeTrack t;
    t.channels = channels;
    t.extraFlags = extraFlags;
    t.data.resize(bytes);
    // The values run 3, 10, 17 and so on, wrapping at 256, and repeat only every 256 bytes.
    // Comparing with an offset into the data therefore exposes a shift, unless it is a multiple of
    // 256.
    for (std::size_t i = 0; i < bytes; ++i)
        t.data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return t;
}

// The engine is declared before the playback that refers to it, so it is built first and destroyed
// last.
struct PlaybackFixture : ::testing::Test {
    FakeEngine engine;
    Playback playback{engine};
    std::vector<std::uint8_t> out = std::vector<std::uint8_t>(100000);

    // Calls the procedure with the stream and user pointer the engine last received, so a track
    // must be open first. Each pull writes from the start of the buffer, and a length must not
    // exceed its 100000 bytes.
    std::uint32_t pull(std::uint32_t length) {
        return Playback::OutputStreamProc(engine.lastStream, out.data(), length, engine.lastUser);
    }
};

// The handles in the expected calls prove the wiring: the decoder feeds the reverse stage, which
// feeds the tempo stage. Since calls are checked by index, one more engine call in between would
// fail the test.
TEST_F(PlaybackFixture, OpenSourceBuildsTheChainWithTheFixedFlags) {
    engine.files["a.wav"] = track(1000);
    ASSERT_TRUE(playback.OpenSource("a.wav", false));
    EXPECT_EQ(engine.calls[0], "streamCreateFile(a.wav,0x220084)");
    EXPECT_EQ(engine.calls[1],
              "reverseCreate(" + std::to_string(engine.lastDecoder) + ",2,0x210000)");
    EXPECT_EQ(engine.calls[2], "tempoCreate(" + std::to_string(engine.lastReverse) + ",0x210000)");
    // every track starts forward (the reverse stage starts out backwards)
    EXPECT_EQ(engine.calls[3],
              "channelSetAttribute(" + std::to_string(engine.lastReverse) + ",69632,1)");
    EXPECT_EQ(engine.calls[4], "streamCreate(44100,2,0)");
    EXPECT_EQ(playback.TempoChannel(), engine.lastTempo);
    EXPECT_EQ(playback.OutputStream(), engine.lastStream);
}

TEST_F(PlaybackFixture, AUrlIsRetriedAsAModuleThenFails) {
    engine.modules["http://h/x.xm"] = track(100);
    EXPECT_TRUE(playback.OpenSource("http://h/x.xm", true));
    EXPECT_TRUE(engine.called("streamCreateUrl(http://h/x.xm,0x220084)"));
    EXPECT_TRUE(engine.called("musicLoad(http://h/x.xm,0x220280,0)"));

    const Handle oldStream = playback.OutputStream(), oldTempo = playback.TempoChannel();
    // Emptying the log makes index 0 the first call of the failing open, so the order in which the
    // old track is freed can be checked.
    engine.calls.clear();
    EXPECT_FALSE(playback.OpenSource("http://h/none", true));
    // the previous track is gone: output stream first, then the tempo channel
    EXPECT_EQ(engine.calls[0], "streamFree(" + std::to_string(oldStream) + ")");
    EXPECT_EQ(engine.calls[1], "streamFree(" + std::to_string(oldTempo) + ")");
    EXPECT_TRUE(engine.called("musicLoad(http://h/none"));
    EXPECT_EQ(playback.TempoChannel(), 0u);
    EXPECT_EQ(playback.OutputStream(), 0u);
}

// A mono source reports two channels, yet its output stream is created with one; six stay six in
// both places.
TEST_F(PlaybackFixture, ChannelCountIsAtLeastTwoAndTheStreamKeepsTheSourcesCount) {
    struct Case {
        std::uint32_t channels;
        int channelCount;
    } cases[] = {{1, 2}, {2, 2}, {6, 6}};
    for (const Case& c : cases) {
        engine.files["f.wav"] = track(100, c.channels);
        ASSERT_TRUE(playback.OpenSource("f.wav", false));
        EXPECT_EQ(playback.ChannelCount(), c.channelCount);
        EXPECT_EQ(engine.calls.back(), "streamCreate(44100," + std::to_string(c.channels) + ",0)");
    }
}

TEST_F(PlaybackFixture, AnEightBitSourceStillGetsAnOutputStream) {
    engine.files["8bit.wav"] = track(100, 1, flags::Sample8Bits);
    ASSERT_TRUE(playback.OpenSource("8bit.wav", false));
    EXPECT_NE(playback.OutputStream(), 0u);
}

// Blocks are read whole: three make 13824 bytes, and 10000 of them delivered leave 3824. Taking
// 1000 more leaves 2824, without touching the engine.
TEST_F(PlaybackFixture, ARequestOfTenThousandBytesReadsThreeBlocksAndKeepsTheRest) {
    engine.files["a.wav"] = track(50000);
    ASSERT_TRUE(playback.OpenSource("a.wav", false));
    EXPECT_EQ(pull(10000), 10000u);
    EXPECT_EQ(engine.reads, (std::vector<std::uint32_t>{4608, 4608, 4608}));
    EXPECT_EQ(playback.OverflowCount(), 3824);
    const auto& data = engine.files["a.wav"].data;
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 10000, data.begin()));

    // the next request starts with the kept bytes; a small one is served from them alone
    engine.reads.clear();
    EXPECT_EQ(pull(1000), 1000u);
    EXPECT_TRUE(engine.reads.empty());
    EXPECT_EQ(playback.OverflowCount(), 2824);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 1000, data.begin() + 10000));
    EXPECT_EQ(pull(2824), 2824u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2824, data.begin() + 11000));
    EXPECT_EQ(playback.OverflowCount(), 0);
}

// The 6000 bytes arrive as one full block of 4608 and a short one of 1392. Pulling again after the
// end must keep giving 0.
TEST_F(PlaybackFixture, TheEndOfTheDataGivesFewerBytesThenNothing) {
    engine.files["a.wav"] = track(6000);
    ASSERT_TRUE(playback.OpenSource("a.wav", false));
    EXPECT_EQ(pull(10000), 6000u);
    EXPECT_EQ(pull(10000), 0u);
    EXPECT_EQ(pull(10000), 0u);
}

TEST_F(PlaybackFixture, AReadOfNothingWithoutAnErrorEndsTheCallInsteadOfSpinning) {
    engine.files["radio"] = track(10);
    ASSERT_TRUE(playback.OpenSource("radio", true));
    // The second read returns 0, so the pull ends with the first block's 4608 bytes and the third
    // entry is never asked for.
    engine.readScript = {4608, 0, 4608};
    EXPECT_EQ(pull(10000), 4608u);
    EXPECT_EQ(engine.reads.size(), 2u);
}

TEST_F(PlaybackFixture, OpeningATrackEmptiesWhatTheLastOneLeftOver) {
    engine.files["a.wav"] = track(50000);
    ASSERT_TRUE(playback.OpenSource("a.wav", false));
    pull(10000);
    ASSERT_GT(playback.OverflowCount(), 0);
    engine.files["b.wav"] = track(50000);
    ASSERT_TRUE(playback.OpenSource("b.wav", false));
    EXPECT_EQ(playback.OverflowCount(), 0);
    pull(100);
    // Both tracks hold the same bytes, but a leftover from the first would begin at offset 10000,
    // which is 16 into the repeating pattern: 115 instead of 3.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 100, engine.files["b.wav"].data.begin()));
}

// The output stages run on every block in their slots' order; a stage that changes the block's
// length changes what the later stages see and what the stream gets.
TEST_F(PlaybackFixture, TheStagesRunInOrderAndAResizedBlockIsWhatFollows) {
    engine.files["a.wav"] = track(50000);
    ASSERT_TRUE(playback.OpenSource("a.wav", false));
    struct Recorder : OutputStage {
        // A resizeTo of -1 leaves the block's length alone; 0 or more replaces its frame count.
        Recorder(std::vector<std::string>& log, const char* name, int resizeTo = -1)
            : log_(log), name_(name), resizeTo_(resizeTo) {}
        void process(StageBlock& block) noexcept override {
            log_.push_back(std::string(name_) + ":" + std::to_string(block.frames) + "/" +
                           std::to_string(block.capacityFrames) + "@" + std::to_string(block.rate));
            if (resizeTo_ >= 0)
                block.frames = resizeTo_;
        }
        std::vector<std::string>& log_;
        const char* name_;
        int resizeTo_;
    };
    std::vector<std::string> log;
    // One block is 1152 frames of 4 bytes. The middle stage doubles it to 2304 frames, or 9216
    // bytes, so a single read covers the request for 4000.
    Recorder vst(log, "vst"), dsp(log, "dsp", 2304), peak(log, "peak");
    // installed out of order: the slots decide
    playback.setStage(StageSlot::Peak, &peak);
    playback.setStage(StageSlot::Dsp, &dsp);
    playback.setStage(StageSlot::Vst, &vst);
    EXPECT_EQ(pull(4000), 4000u);
    EXPECT_EQ(log, (std::vector<std::string>{"vst:1152/20000@44100", "dsp:1152/20000@44100",
                                             "peak:2304/20000@44100"}));
    EXPECT_EQ(playback.OverflowCount(), 9216 - 4000) << "the doubled block is what plays";
    // The recorders are locals while the playback belongs to the fixture and outlives them, so the
    // slots are cleared before their pointers dangle.
    playback.setStage(StageSlot::Vst, nullptr);
    playback.setStage(StageSlot::Dsp, nullptr);
    playback.setStage(StageSlot::Peak, nullptr);
}

} // namespace

namespace {

// After a control moves, the procedure goes back to the source position of the first byte not
// yet heard, drops its overflow and flushes its stream; many requests close together make one
// re-make, and the last request is always served.
TEST_F(PlaybackFixture, RebufferRemakesFromWhatIsHeardAtMostOncePerSpacing) {
    engine.files["a.wav"] = track(200000);
    ASSERT_TRUE(playback.OpenSource("a.wav", false));
    ASSERT_EQ(pull(20000), 20000u); // five blocks read, 3040 bytes kept over
    engine.unheard = 12000;         // so 8000 bytes have been heard
    engine.calls.clear();
    playback.Rebuffer();
    EXPECT_TRUE(engine.called("streamUpdate(" + std::to_string(engine.lastStream) + ")"));

    // Rebuffer itself only nudges the stream; the seek and the flush happen inside the next pull.
    // The position is what was delivered minus what is unheard: 20000 - 12000 = 8000.
    ASSERT_EQ(pull(4000), 4000u);
    EXPECT_TRUE(engine.called("channelSetPosition(" + std::to_string(engine.lastTempo) + ",8000)"));
    EXPECT_TRUE(engine.called("streamFlush(" + std::to_string(engine.lastStream) + ")"));
    const auto& data = engine.files["a.wav"].data;
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 4000, data.begin() + 8000))
        << "the sound is made again from the first byte not heard";

    // These requests fall within RebufferSpacing of the re-make just done, so they stay pending
    // while the pulls go on delivering sound.
    engine.calls.clear();
    for (int move = 0; move < 3; ++move) {
        playback.Rebuffer();
        pull(100);
    }
    EXPECT_FALSE(engine.called("channelSetPosition")) << "a dragged slider must not stutter";
    // No new request is made after the wait: the pull alone must pick up the pending one. The
    // extra 5 ms puts it clearly past the spacing.
    std::this_thread::sleep_for(Playback::RebufferSpacing + std::chrono::milliseconds(5));
    pull(100);
    EXPECT_TRUE(engine.called("channelSetPosition")) << "the last request is served";
}

} // namespace
