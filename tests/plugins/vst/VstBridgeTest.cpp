// The audio bridge: the float round trip and its limits, frames per block, faulting plug-ins,
// the close handshake and the rule for two callers.
#include "plugins/vst/VstBridge.h"
#include "TestVst.h"
#include "plugins/vst/VstHostComponent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

using namespace orvanta::vst;
using namespace orvanta::vst::testing;

namespace {

class VstBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        item.DLLFileName = plugIn.path();
        item.setActive(true);
        bridge.setRateSource([](const void*) { return 48000.0f; }, nullptr);
        bridge.VstEnabled = -1;
        bridge.Attach(item);
        plugIn.Forget();
    }
    void TearDown() override { bridge.Close(); }

    TestVst plugIn{ORVANTA_TEST_VST};
    TVstHost host;
    TVstPlugIn& item = host.VstPlugIns().Add();
    VstBridge bridge;
};

std::int32_t bytesOf(const std::vector<std::int16_t>& block) {
    return static_cast<std::int32_t>(block.size() * 2);
}

} // namespace

TEST_F(VstBridgeTest, SwitchedOffTheBlockStillMakesTheRoundTrip) {
    bridge.VstEnabled = 0;
    std::vector<std::int16_t> block = {32767, -32768, 16384, 1, 0, 0};
    bridge.ProcessBlock(2, block.data(), bytesOf(block));
    EXPECT_EQ(block, (std::vector<std::int16_t>{32766, -32767, 16384, 1, 0, 0}));
    EXPECT_EQ(plugIn->blocks, 0);
    // effSetBlockSizeAndSampleRate is still sent, once per block, with frames and rate.
    ASSERT_EQ(plugIn.Opcodes(), std::vector<VstInt32>{effSetBlockSizeAndSampleRate});
    EXPECT_EQ(plugIn.Calls()[0].value, 3);
    EXPECT_EQ(plugIn.Calls()[0].opt, 48000.0f);
}

TEST_F(VstBridgeTest, ThePlugInsValuesAreLimitedAndRounded) {
    plugIn->mode = ProcessMode::Constants;
    const float values[] = {1.5f, -3.0f, std::nanf(""), 0.5f, -1.0f, 0.25f};
    // 0.5 gives 16383.5, which rounds to the even 16384.
    const std::vector<std::int16_t> expected = {32767, -32767, -32767, 16384, -32767, 8192};
    plugIn->constantsCount = 6;
    std::copy(std::begin(values), std::end(values), plugIn->constants);
    std::vector<std::int16_t> block(12, 100); // 6 stereo frames
    bridge.ProcessBlock(2, block.data(), bytesOf(block));
    for (std::size_t f = 0; f < 6; ++f) {
        EXPECT_EQ(block[2 * f], expected[f]) << "frame " << f;
        EXPECT_EQ(block[2 * f + 1], expected[f]) << "frame " << f;
    }
}

TEST_F(VstBridgeTest, FramesFollowTheChannelCount) {
    struct Case {
        int channels;
        int frames;
    };
    for (const Case& c : {Case{2, 1152}, Case{6, 384}, Case{1, 2304}}) {
        std::vector<std::int16_t> block(2304, 1000);
        bridge.ProcessBlock(c.channels, block.data(), 4608);
        EXPECT_EQ(plugIn->lastFrames, c.frames) << c.channels << " channels";
        // Unity gain: every sample of every channel comes back (scaled by 32767/32768).
        EXPECT_EQ(block.front(), 1000);
        EXPECT_EQ(block.back(), 1000);
    }
    // Odd bytes that make no whole frame are left alone.
    std::vector<std::int16_t> tail = {5, 5, 32767};
    bridge.ProcessBlock(2, tail.data(), 6);
    EXPECT_EQ(tail, (std::vector<std::int16_t>{5, 5, 32767}));
    // So is a block of more channels than the bridge keeps arrays for.
    std::vector<std::int16_t> wide(200, 32767);
    bridge.ProcessBlock(100, wide.data(), 400);
    EXPECT_EQ(wide, std::vector<std::int16_t>(200, 32767));
}

TEST_F(VstBridgeTest, APlugInWithMoreOutputsThanTheBlockHasChannels) {
    plugIn.effect()->numOutputs = 4;
    plugIn->numOutputs = 4;
    plugIn->gain = 0.5f;
    std::vector<std::int16_t> block = {20000, -20000, 20000, -20000};
    bridge.ProcessBlock(2, block.data(), bytesOf(block));
    EXPECT_EQ(block, (std::vector<std::int16_t>{10000, -10000, 10000, -10000}));
}

TEST_F(VstBridgeTest, AFaultingPlugInLeavesTheBlockAndTheStageOn) {
    for (ProcessMode mode : {ProcessMode::Fault, ProcessMode::Throw}) {
        plugIn->mode = mode;
        for (int i = 0; i < 3; ++i) {
            std::vector<std::int16_t> block = {32767, -32768, 100, 200};
            bridge.ProcessBlock(2, block.data(), bytesOf(block));
            EXPECT_EQ(block, (std::vector<std::int16_t>{32767, -32768, 100, 200}));
            EXPECT_TRUE(bridge.Attached());
        }
    }
    EXPECT_EQ(plugIn.Count(effSetBlockSizeAndSampleRate), 6) << "called again on every block";
    plugIn->mode = ProcessMode::Gain;
    plugIn->inside = 0;
    std::vector<std::int16_t> block = {32767, 0};
    bridge.ProcessBlock(2, block.data(), bytesOf(block));
    EXPECT_EQ(block[0], 32766) << "the plug-in works again once it stops failing";
}

TEST_F(VstBridgeTest, NothingReachesThePlugInAfterClose) {
    bridge.Close();
    EXPECT_FALSE(bridge.Attached());
    std::vector<std::int16_t> block = {32767, 0};
    bridge.ProcessBlock(2, block.data(), bytesOf(block));
    EXPECT_EQ(block[0], 32767);
    EXPECT_TRUE(plugIn.Calls().empty());
}

// The playback thread processes without pause while the UI thread closes and reopens the
// plug-in: a block must never run while or after the plug-in is closed (effClose), and closing
// must never wait for a guessed time.
TEST_F(VstBridgeTest, ClosingWhileProcessingNeverRacesTheAudioThread) {
    std::atomic<bool> stop{false};
    std::atomic<int> processed{0};
    std::thread audio([&] {
        std::vector<std::int16_t> block(2304, 1000);
        while (!stop.load()) {
            bridge.ProcessBlock(2, block.data(), 4608);
            processed.fetch_add(1);
        }
    });
    for (int i = 0; i < 200; ++i) {
        const int before = processed.load();
        while (processed.load() < before + 2)
            std::this_thread::yield();
        bridge.Close();
        EXPECT_EQ(plugIn->inside.load(), 0);
        item.setActive(false); // effClose: the fixture counts blocks that arrive now
        item.setActive(true);
        bridge.Attach(item);
    }
    stop = true;
    audio.join();
    EXPECT_EQ(plugIn->blocksWhileClosed.load(), 0);
    EXPECT_GE(plugIn->blocks.load(), 200);
}

TEST_F(VstBridgeTest, TheUiThreadWaitsForABusyBridgeAndOtherThreadsSkip) {
    plugIn->hold = true;
    std::vector<std::int16_t> first = {32767, 0};
    std::thread playback([&] { bridge.ProcessBlock(2, first.data(), bytesOf(first)); });
    while (plugIn->inside.load() == 0)
        std::this_thread::yield();

    // Another non-UI caller finds the bridge busy and passes its block unchanged.
    std::vector<std::int16_t> skipped = {32767, 0};
    std::thread other([&] { bridge.ProcessBlock(2, skipped.data(), bytesOf(skipped)); });
    other.join();
    EXPECT_EQ(skipped[0], 32767);

    // The UI thread (which made the bridge) waits until the block inside has left.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        plugIn->hold = false;
    });
    std::vector<std::int16_t> mine = {32767, 0};
    bridge.ProcessBlock(2, mine.data(), bytesOf(mine));
    playback.join();
    release.join();
    EXPECT_EQ(mine[0], 32766);
    EXPECT_EQ(first[0], 32766);
    EXPECT_EQ(plugIn->blocks.load(), 2);
}
