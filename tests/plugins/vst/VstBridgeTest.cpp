// The audio bridge: the float round trip and its limits, frames per block, faulting plug-ins,
// the close handshake and the rule for two callers.
#include "plugins/vst/VstBridge.h"
#include "TestVst.h"
#include "plugins/vst/VstHostComponent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sstream>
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
        item.SetSampleRate(48000.0f); // already told: blocks go straight to the plug-in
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

namespace {

// The channel routing: a plug-in opened with the given counts, attached to a fresh bridge.
class VstChannels : public ::testing::Test {
protected:
    void open(int inputs, int outputs) {
        plugIn->numInputs = inputs;
        plugIn->numOutputs = outputs;
        item.DLLFileName = plugIn.path();
        item.setActive(true);
        bridge.VstEnabled = -1;
        bridge.Attach(item);
    }
    void TearDown() override { bridge.Close(); }
    // Two stereo frames, left and right apart, through the bridge on this (the UI) thread.
    std::vector<std::int16_t> stereo(std::int16_t left, std::int16_t right) {
        std::vector<std::int16_t> block = {left, right, left, right};
        bridge.ProcessBlock(2, block.data(), bytesOf(block));
        return block;
    }

    TestVst plugIn{ORVANTA_TEST_VST};
    TVstHost host;
    TVstPlugIn& item = host.VstPlugIns().Add();
    VstBridge bridge;
};

} // namespace

TEST_F(VstChannels, EveryChannelIsProcessedWhateverThePlugInsShape) {
    struct Case {
        const char* what;
        int inputs;
        int outputs;
        ProcessMode mode;
        int instances;
    };
    // With gain 0.5 every channel must come back halved and still its own: a plug-in that only
    // reached the left side, or heard the right one as its side-chain, fails here.
    const Case cases[] = {
        {"one in, one out", 1, 1, ProcessMode::Gain, 2},
        {"one in and a side-chain, keyed by its own channel", 2, 1, ProcessMode::SideChain, 2},
        {"one in, two out", 1, 2, ProcessMode::Gain, 2},
        {"two in, two out", 2, 2, ProcessMode::Gain, 1},
        {"two in and two side-chain inputs", 4, 2, ProcessMode::SideChain, 1},
        {"more outputs than channels", 2, 4, ProcessMode::Gain, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plugIn->mode = c.mode;
        plugIn->gain = 0.5f;
        open(c.inputs, c.outputs);
        EXPECT_EQ(item.InstanceCount(), c.instances);
        EXPECT_EQ(stereo(20000, -8000), (std::vector<std::int16_t>{10000, -4000, 10000, -4000}));
        bridge.Close();
        item.setActive(false);
        EXPECT_FALSE(plugIn->twins[0].open) << "closing closes every instance";
    }
}

TEST_F(VstChannels, InstancesOfAOneChannelPlugInStayInStep) {
    open(1, 1);
    ASSERT_EQ(item.InstanceCount(), 2);
    TestVstTwin& twin = plugIn->twins[0];
    ASSERT_TRUE(twin.open);

    item.SetParameter(0, 0.25f);
    EXPECT_EQ(twin.params[0], 0.25f);
    item.setProgramNr(2);
    EXPECT_EQ(twin.currentProgram, 2);
    // A knob turned in the plug-in's own editor: the plug-in reports it, the host passes it on.
    plugIn->params[1] = 0.75f;
    plugIn->host(plugIn.effect(), audioMasterAutomate, 1, 0, nullptr, 0.75f);
    EXPECT_EQ(twin.params[1], 0.75f);

    // The state file: saved from the first instance, loaded into all of them.
    std::stringstream file;
    item.SavePresetToStream(file);
    item.SetParameter(0, 0.0f);
    item.SetParameter(1, 0.0f);
    item.LoadPresetFromStream(file);
    EXPECT_EQ(twin.params[0], 0.25f);
    EXPECT_EQ(twin.params[1], 0.75f);

    // A chunk goes to all as well.
    plugIn.effect()->flags |= 1 << effFlagsProgramChunks;
    std::stringstream chunkFile;
    item.SavePresetToStream(chunkFile);
    item.LoadPresetFromStream(chunkFile);
    EXPECT_EQ(twin.receivedSize, 16);
    plugIn.effect()->flags &= ~(1 << effFlagsProgramChunks);

    // An instance made later starts in the first one's state: six channels ask for six.
    std::vector<std::int16_t> six(12, 8000);
    bridge.ProcessBlock(6, six.data(), bytesOf(six));
    bridge.Sync();
    ASSERT_EQ(item.InstanceCount(), 6);
    EXPECT_EQ(plugIn->twins[4].params[0], 0.25f);
    EXPECT_EQ(plugIn->twins[4].currentProgram, 2);
    plugIn->gain = 0.5f;
    bridge.ProcessBlock(6, six.data(), bytesOf(six));
    EXPECT_EQ(six, std::vector<std::int16_t>(12, 4000));
    EXPECT_GT(plugIn->twins[4].blocks.load(), 0);
}

TEST_F(VstChannels, APlugInThatRunsOnlyOnceFillsEveryChannelFromTheFirst) {
    plugIn->oneStructureOnly = true;
    plugIn->gain = 0.5f;
    open(1, 1);
    EXPECT_EQ(item.InstanceCount(), 1);
    // Better the processed left on both sides than a dry right one.
    EXPECT_EQ(stereo(20000, -8000), (std::vector<std::int16_t>{10000, 10000, 10000, 10000}));
}

TEST_F(VstChannels, ThePlugInIsToldTheRateOfWhatItProcesses) {
    open(2, 2);
    EXPECT_EQ(item.SampleRate(), 44100.0f);
    plugIn.Forget();
    std::vector<std::int16_t> block = {1000, 1000};
    bridge.ProcessBlock(2, block.data(), bytesOf(block), false, 48000);
    // Switched off around the change, then the block as usual.
    EXPECT_EQ(plugIn.Opcodes(),
              (std::vector<VstInt32>{effMainsChanged, effSetSampleRate, effMainsChanged,
                                     effSetBlockSizeAndSampleRate}));
    const std::vector<TestVstCall> calls = plugIn.Calls();
    EXPECT_EQ(calls[0].value, 0);
    EXPECT_EQ(calls[1].opt, 48000.0f);
    EXPECT_EQ(calls[2].value, 1);
    EXPECT_EQ(plugIn->askedRate, 48000.0f) << "audioMasterGetSampleRate says the same";
    EXPECT_EQ(plugIn->blocks.load(), 1);

    // The same rate again: nothing more to tell.
    plugIn.Forget();
    bridge.ProcessBlock(2, block.data(), bytesOf(block), false, 48000);
    EXPECT_EQ(plugIn.Opcodes(), std::vector<VstInt32>{effSetBlockSizeAndSampleRate});
}

TEST_F(VstChannels, ARateChangeOnThePlaybackThreadIsToldBeforeItsFirstBlock) {
    // A stream starts with a whole buffer read at once: none of it may pass unprocessed or at
    // the old rate.
    open(1, 1);
    plugIn->gain = 0.5f;
    plugIn.Forget();
    std::vector<std::int16_t> block = {20000, 20000};
    std::thread playback(
        [&] { bridge.ProcessBlock(2, block.data(), bytesOf(block), false, 96000); });
    playback.join();
    EXPECT_EQ(block, (std::vector<std::int16_t>{10000, 10000}));
    EXPECT_EQ(item.SampleRate(), 96000.0f);
    EXPECT_EQ(plugIn.Count(effSetSampleRate), 2) << "both instances";
    EXPECT_EQ(plugIn->askedRate, 96000.0f);
    EXPECT_EQ(HostCallback(plugIn.effect(), audioMasterGetSampleRate, 0, 0, nullptr, 0.0f), 96000);
}
