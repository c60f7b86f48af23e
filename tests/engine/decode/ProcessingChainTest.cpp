// DSP callbacks and effect slots: their order, the sample format they see, when a removal
// counts, the fades that keep effect changes from clicking, and the effect parameter path.
#include "AudioFixtures.h"

#include "engine/decode/DecodingChannels.h"
#include "engine/decode/ProcessingChain.h"
#include "engine/fx/Effect.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace orvanta::engine;
using namespace orvanta::test;

namespace {

struct CallLog {
    std::vector<std::string> calls;
};

// Each tag makes a separate function, so several callbacks can share one log through the user
// pointer and still be told apart.
template <int Tag> void recordCall(Handle, Handle, void*, std::uint32_t, void* user) {
    static_cast<CallLog*>(user)->calls.push_back(std::to_string(Tag));
}

// What a halving callback met on its latest call, taken before it changed the buffer. Each
// callback fills only the first-sample field of its own format.
struct SeenBlock {
    float firstFloat = 0.0f;
    std::int16_t firstInt = 0;
    std::uint32_t bytes = 0;
};

// The length is in bytes, hence the division by the sample size.
void halveFloats(Handle, Handle, void* buffer, std::uint32_t length, void* user) {
    auto* seen = static_cast<SeenBlock*>(user);
    auto* samples = static_cast<float*>(buffer);
    seen->firstFloat = samples[0];
    seen->bytes = length;
    for (std::uint32_t i = 0; i < length / sizeof(float); ++i)
        samples[i] *= 0.5f;
}

void halveInts(Handle, Handle, void* buffer, std::uint32_t length, void* user) {
    auto* seen = static_cast<SeenBlock*>(user);
    auto* samples = static_cast<std::int16_t*>(buffer);
    seen->firstInt = samples[0];
    seen->bytes = length;
    for (std::uint32_t i = 0; i < length / 2; ++i)
        samples[i] = static_cast<std::int16_t>(samples[i] / 2);
}

class DspOnChannel : public ::testing::Test {
protected:
    // With one value throughout the file, the first sample of a block is enough to tell what gain
    // was applied to it.
    Handle openConstant(std::int16_t value, std::size_t frames = 20'000) {
        const std::string path = dir.file("c" + std::to_string(++files) + ".wav");
        writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                   std::vector<std::int16_t>(frames * 2, value));
        return channels.createFile(path, 0, 0, kPlayOnce);
    }
    EngineOptions options;
    DecodingChannels channels{options};
    TempDir dir;
    int files = 0;
};

// An effect that silences its input: any part of the dry signal left shows how far a fade got.
class SilenceEffect final : public Effect {
public:
    EffectType type() const override { return EffectType::Echo; }
    void process(float* samples, std::size_t frames) noexcept override {
        // Two samples per frame: the effect works on interleaved stereo.
        std::fill(samples, samples + frames * 2, 0.0f);
    }
    bool setParameters(const EffectParams&) override { return true; }
    bool getParameters(EffectParams&) const override { return true; }
    void reset() noexcept override {}
};

} // namespace

// Tags 51 and 52 are the first and second callbacks added at priority 5; the others carry their
// priority as the tag. Adding them out of order shows that the run order comes from the
// priorities, with negative ones last.
TEST_F(DspOnChannel, HigherPriorityRunsFirstAndEqualPrioritiesInTheOrderAdded) {
    const Handle h = openConstant(1000);
    CallLog log;
    channels.setDsp(h, recordCall<1>, &log, 1);
    channels.setDsp(h, recordCall<51>, &log, 5);
    channels.setDsp(h, recordCall<3>, &log, 3);
    channels.setDsp(h, recordCall<52>, &log, 5);
    channels.setDsp(h, recordCall<-1>, &log, -1);
    std::int16_t block[1152];
    ASSERT_GT(channels.getData(h, block, sizeof block), 0);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"51", "52", "3", "1", "-1"}));
}

TEST_F(DspOnChannel, FloatOptionDecidesWhatTheCallbackSees) {
    std::int16_t block[1152];
    SeenBlock seen;
    {
        const Handle h = openConstant(16384);
        // The option is changed after the channels object was built and the file opened, so the
        // test needs the setting to be picked up later than that.
        options.floatDsp = true;
        channels.setDsp(h, halveFloats, &seen, 0);
        ASSERT_EQ(channels.getData(h, block, sizeof block),
                  static_cast<std::int32_t>(sizeof block));
        EXPECT_FLOAT_EQ(seen.firstFloat, 0.5f); // full scale 1.0
        // The request is for 1152 16-bit samples, or 576 stereo frames. As floats they take 4608
        // bytes, twice the size of the caller's block.
        EXPECT_EQ(seen.bytes, 576u * 2 * sizeof(float));
        // 16384 is 0.5 as a float; halved to 0.25 and scaled back it becomes 8192.
        EXPECT_EQ(block[0], 8192);
    }
    {
        const Handle h = openConstant(16384);
        options.floatDsp = false;
        channels.setDsp(h, halveInts, &seen, 0);
        ASSERT_GT(channels.getData(h, block, sizeof block), 0);
        EXPECT_EQ(seen.firstInt, 16384);
        EXPECT_EQ(seen.bytes, sizeof block);
        EXPECT_EQ(block[0], 8192);
    }
}

// The constant source makes the state readable from one sample: 8192 while the halving callback is
// attached, 16384 once it is gone.
TEST_F(DspOnChannel, RemovalCountsFromTheNextReadAndStaleHandlesFail) {
    const Handle h = openConstant(16384);
    SeenBlock seen;
    const Handle dsp = channels.setDsp(h, halveInts, &seen, 0);
    ASSERT_NE(dsp, 0u);
    std::int16_t block[256];
    channels.getData(h, block, sizeof block);
    EXPECT_EQ(block[0], 8192);
    EXPECT_TRUE(channels.removeDsp(h, dsp));
    channels.getData(h, block, sizeof block);
    EXPECT_EQ(block[0], 16384);
    // A handle works for one removal only; the second attempt must report failure.
    EXPECT_FALSE(channels.removeDsp(h, dsp));
    // A null callback is refused with the zero handle.
    EXPECT_EQ(channels.setDsp(h, nullptr, nullptr, 0), 0u);

    const Handle other = openConstant(1);
    // Attached to h, so it can't be removed through another channel, and freeing h ends it as
    // well.
    const Handle dsp2 = channels.setDsp(h, halveInts, &seen, 0);
    EXPECT_FALSE(channels.removeDsp(other, dsp2)) << "a DSP belongs to its own channel";
    channels.free(h);
    EXPECT_FALSE(channels.removeDsp(h, dsp2));
}

// Uses the chain directly, without a decoder, so that every input sample is 16000 and any change
// in the output comes from the fade.
TEST(EffectSlots, AddingAndRemovingWhilePlayingFadesInsteadOfClicking) {
    ProcessingChain chain(44100, 2);
    std::vector<std::int16_t> block(2 * 1024);
    auto fill = [&] { std::fill(block.begin(), block.end(), std::int16_t{16000}); };
    fill();
    chain.process(1, block.data(), 1024, false); // playing: later changes must fade
    EXPECT_EQ(block[0], 16000);

    chain.addEffect(7, std::make_unique<SilenceEffect>(), 0);
    fill();
    chain.process(1, block.data(), 1024, false);
    const std::size_t fade = chain.fadeFrames();
    // 176 frames are about 4 ms at 44.1 kHz. The upper bound matters to the test itself: the fade
    // has to finish within one block of 1024 frames for the checks on fully wet and fully dry
    // samples to hold.
    ASSERT_GT(fade, 44u * 4); // at least 4 ms
    ASSERT_LT(fade, 1024u);
    int largestStep = 0;
    // Compares the left samples of neighbouring frames, the place where a click would show as a
    // jump.
    for (std::size_t f = 1; f < 1024; ++f)
        largestStep = std::max(largestStep, std::abs(block[f * 2] - block[(f - 1) * 2]));
    EXPECT_GT(block[0], 15000);          // starts nearly dry
    EXPECT_EQ(block[(fade + 1) * 2], 0); // all wet once the fade has run
    // The limit is 400 per frame. An even ramp from 16000 to 0 over 177 frames, the shortest fade
    // allowed above, moves by about 90.
    EXPECT_LT(largestStep, 16000 / 40);  // no jump anywhere in between

    // Removal splits in two: the handle stops resolving immediately, while the effect goes on
    // processing until its sound has faded back to the dry signal.
    ASSERT_TRUE(chain.removeEffect(7));
    EXPECT_EQ(chain.effect(7), nullptr) << "the handle fails at once";
    fill();
    chain.process(1, block.data(), 1024, false);
    // The fade out starts from the silent state the fade in reached, so the first sample is still
    // close to zero.
    EXPECT_LT(block[0], 1000);
    EXPECT_EQ(block[(fade + 1) * 2], 16000);
    // One more block shows that the signal now passes untouched before the chain is asked whether
    // it is empty.
    fill();
    chain.process(1, block.data(), 1024, false);
    EXPECT_EQ(block[0], 16000);
    EXPECT_TRUE(chain.empty()) << "the slot is gone once faded out";
}

// Nothing has been played yet, so there is no sound to fade from, and even the first sample must
// be fully processed.
TEST(EffectSlots, BeforeTheFirstBlockAnEffectStartsFullyWet) {
    ProcessingChain chain(44100, 2);
    chain.addEffect(3, std::make_unique<SilenceEffect>(), 0);
    std::vector<std::int16_t> block(2 * 64, 16000);
    chain.process(1, block.data(), 64, false);
    EXPECT_EQ(block[0], 0);
}

// The three are added in the reverse of their running order. At priority 10 the first callback
// sees the input, 16000; the effect at 5 silences it; the callback at 0 then sees 0.
TEST(EffectSlots, EffectsAndDspsShareOnePriorityOrder) {
    ProcessingChain chain(44100, 2);
    SeenBlock before;
    SeenBlock after;
    chain.addDsp(1, halveInts, &after, 0);
    chain.addEffect(2, std::make_unique<SilenceEffect>(), 5);
    chain.addDsp(3, halveInts, &before, 10);
    std::vector<std::int16_t> block(2 * 64, 16000);
    chain.process(9, block.data(), 64, false);
    EXPECT_EQ(before.firstInt, 16000);
    EXPECT_EQ(after.firstInt, 0);
}

// Sums in the float chain (a flanger's dry plus delayed sound, an echo's feedback) can pass full
// scale; back in 16 bits they must stop at the rails, never wrap round into a loud click.
TEST(EffectSlots, FloatsLeavingTheChainSaturateAtFullScale) {
    static constexpr float kInf = std::numeric_limits<float>::infinity();
    // Eight values, so four stereo frames, repeated through the block: overshoots of both signs,
    // infinities, a NaN and one value within range.
    static constexpr float kPattern[8] = {1.5f, -1.5f, 40.0f,         -40.0f,
                                          kInf, -kInf, std::nanf(""), 0.999f};
    // A static member of a local struct converts to a plain function pointer; it can read the
    // pattern because that is static too.
    struct Writer {
        static void proc(Handle, Handle, void* buffer, std::uint32_t length, void*) {
            auto* samples = static_cast<float*>(buffer);
            for (std::uint32_t i = 0; i < length / sizeof(float); ++i)
                samples[i] = kPattern[i % 8];
        }
    };
    ProcessingChain chain(44100, 2);
    chain.addDsp(1, Writer::proc, nullptr, 0);
    std::vector<std::int16_t> block(2 * 64, 1000);
    // The last argument is true here because the callback writes floats; the tests with 16-bit
    // callbacks pass false.
    chain.process(9, block.data(), 64, true);
    // Whatever lies beyond full scale, infinities included, ends at the nearest rail and NaN
    // becomes silence. The value in range is scaled by 32768: 0.999 gives 32735.2, stored as
    // 32735.
    const std::int16_t expected[8] = {32767, -32768, 32767, -32768, 32767, -32768, 0, 32735};
    for (std::size_t i = 0; i < block.size(); ++i)
        ASSERT_EQ(block[i], expected[i % 8]) << "sample " << i;
}

TEST_F(DspOnChannel, EffectHandlesCheckTheirRecordTypeAndDieWithTheirChannel) {
    const Handle h = openConstant(1000);
    const Handle fx = channels.setFx(h, EffectType::PeakEq, 0);
    // A zero handle is taken to mean that the build has no effect kernels, so the test is skipped
    // rather than failed.
    if (fx == 0)
        GTEST_SKIP() << "no effect kernels in this build";
    PeakEqParams band;
    band.center = 2000.0f;
    band.gain = 6.0f;
    EXPECT_TRUE(channels.fxSetParameters(fx, band));
    // The record has to match the effect's type; a phaser record for an equaliser is rejected.
    EXPECT_FALSE(channels.fxSetParameters(fx, PhaserParams{}));
    // The alternative held on entry says which record is wanted, so it has to be set before the
    // call. A variant holding EchoParams is refused below.
    EffectParams read = PeakEqParams{};
    EXPECT_TRUE(channels.fxGetParameters(fx, read));
    EXPECT_FLOAT_EQ(std::get<PeakEqParams>(read).gain, 6.0f);
    EffectParams wrong = EchoParams{};
    EXPECT_FALSE(channels.fxGetParameters(fx, wrong));

    const Handle other = openConstant(1);
    EXPECT_FALSE(channels.removeFx(other, fx));
    channels.free(h);
    // Freeing the channel ends its effects, so both later calls with the old handle must fail.
    EXPECT_FALSE(channels.fxSetParameters(fx, band));
    EXPECT_FALSE(channels.removeFx(h, fx));
}
