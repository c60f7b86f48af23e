// The DSP module as an output stage of the playback, against the recording fake engine: what the
// block becomes for each answer the module gives.
#include "plugins/winamp/DspStage.h"

#include "core/Playback.h"
#include "support/FakeEngine.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace orvanta;
using orvanta::testing::FakeEngine;
using orvanta::testing::FakeTrack;

namespace {

// What the stage does with a 4608-byte stereo block (1152 frames) for each answer.
struct DspCase {
    // Labels the failure messages, since the six cases share one test body.
    const char* what;
    int framesReturned;
    bool throws;
    // Bytes the stream procedure returns, which is the full request in every case, because even
    // the shortest block (1152 frames of 4 bytes, 4608) covers it.
    std::uint32_t written; // for a request of 4000 bytes
    // Bytes left over after the request: 2304 frames make 9216 bytes, less 4000 gives 5216, and an
    // unchanged block leaves 4608 - 4000 = 608.
    std::int32_t kept;
    bool switchStaysOn;
};

class ModuleAnswers : public ::testing::TestWithParam<DspCase> {};

TEST_P(ModuleAnswers, TheBlockSizeFollowsTheModuleWithinTheBuffers) {
    const DspCase& c = GetParam();
    FakeEngine engine;
    FakeTrack t;
    t.data.resize(50000);
    engine.files["a.wav"] = t;
    core::Playback playback(engine);
    ASSERT_TRUE(playback.OpenSource("a.wav", false));
    winamp::DspStage stage;
    // The module callback captures nothing, so it reads the case through this static, which is
    // refilled for each parameter before the stage runs.
    static DspCase current;
    current = c;
    stage.setModule(
        [](void*, int module, std::int16_t*, int frames, int bits, int channels, int rate) -> int {
            EXPECT_EQ(module, 3);
            EXPECT_EQ(frames, 1152);
            EXPECT_EQ(bits, 16);
            EXPECT_EQ(channels, 2);
            EXPECT_EQ(rate, 44100);
            if (current.throws)
                throw std::runtime_error("module fault");
            return current.framesReturned;
        },
        nullptr);
    stage.ModuleIndex = 3;
    stage.Switch = true;
    playback.setStage(core::StageSlot::Dsp, &stage);

    std::vector<std::uint8_t> out(100000);
    // The stream and user pointer recorded by the fake engine let the test call the output
    // procedure itself, so the block passes through the stage on this thread.
    EXPECT_EQ(
        core::Playback::OutputStreamProc(engine.lastStream, out.data(), 4000, engine.lastUser),
        c.written)
        << c.what;
    EXPECT_EQ(playback.OverflowCount(), c.kept) << c.what;
    EXPECT_EQ(stage.Switch.load(), c.switchStaysOn) << c.what;
    // The stage is declared after the playback and is destroyed first, so the source is closed
    // while the stage still exists.
    playback.CloseSource();
}

// Counts from 0 to 20000 frames are taken as answers. 20000 frames of 4 bytes fill 80000 bytes,
// while 20001 and -5 leave the block at 1152 frames. Only the throwing module turns the switch
// off.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleAnswers,
    ::testing::Values(
        DspCase{"doubles the block", 2304, false, 4000, 9216 - 4000, true},
        DspCase{"keeps the block", 1152, false, 4000, 608, true},
        DspCase{"fault switches the stage off", 0, true, 4000, 608, false},
        DspCase{"negative count leaves the block", -5, false, 4000, 608, true},
        DspCase{"a count beyond the work block leaves the block", 20001, false, 4000, 608, true},
        DspCase{"the whole work block is allowed", 20000, false, 4000, 80000 - 4000, true}));

TEST(DspStage, ASwitchedOffStageNeverCallsTheModule) {
    winamp::DspStage stage;
    static int calls = 0;
    // The comma counts the call and then answers 0 frames.
    stage.setModule([](void*, int, std::int16_t*, int, int, int, int) { return ++calls, 0; },
                    nullptr);
    std::vector<std::int16_t> samples(2 * 100, 7);
    core::StageBlock block{samples.data(), 100, 100, 2, 44100};
    stage.process(block);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(block.frames, 100);
    stage.Switch = true;
    stage.process(block);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(block.frames, 0) << "an answer of 0 drops the block";
}

} // namespace
