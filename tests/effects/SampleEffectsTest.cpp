// The three sample effects on their own: the numbers each one must produce from a known input, how
// they walk a block (whole pairs only), and that their state runs on across blocks.
#include "core/SampleEffects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace orvanta::core;
using orvanta::engine::DspProc;

namespace {

// One state of each effect, as a channel that has all three attached would hold them.
RotateState rotate;
EchoState echo;
FlangerState flanger;

void ResetRotate() {
    rotate = {};
}
void ResetEcho() {
    echo = {};
}
void ResetFlanger() {
    flanger = {};
}

void* stateOf(DspProc proc) {
    if (proc == RotateProc)
        return &rotate;
    if (proc == EchoProc)
        return &echo;
    return &flanger;
}

// Runs a callback over interleaved stereo in blocks of `blockFrames`, as the player reads.
void run(DspProc proc, std::vector<float>& stereo, std::size_t blockFrames = 1152) {
    for (std::size_t at = 0; at < stereo.size(); at += blockFrames * 2) {
        const std::size_t floats = std::min(blockFrames * 2, stereo.size() - at);
        proc(1, 2, stereo.data() + at, static_cast<std::uint32_t>(floats * sizeof(float)),
             stateOf(proc));
    }
}

// Every state variable of the three effects, byte for byte.
struct StateSnapshot {
    RotateState rotateState = rotate;
    EchoState echoState = echo;
    FlangerState flangerState = flanger;
    bool operator==(const StateSnapshot& o) const {
        return std::memcmp(this, &o, sizeof *this) == 0;
    }
};

// Puts every effect in a state away from its start, with no zero in the rings.
void stirAll() {
    ResetRotate();
    ResetEcho();
    ResetFlanger();
    std::vector<float> noise(2 * 3000);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = std::sin(static_cast<float>(i) * 0.37f) * 0.5f + 0.01f;
    std::vector<float> a = noise, b = noise, c = noise;
    run(RotateProc, a, 1000);
    run(EchoProc, b, 1000);
    run(FlangerProc, c, 1000);
}

struct Effect {
    const char* name;
    DspProc proc;
};
const Effect kEffects[] = {{"rotation", RotateProc}, {"echo", EchoProc}, {"flanger", FlangerProc}};

} // namespace

TEST(FloatMod, KeepsTheSignOfTheDividendAndRoundsToAFloat) {
    struct Case {
        float x, m, expected;
    } cases[] = {
        {3.5f, 1.0f, 0.5f},
        {-0.25f, 1.0f, -0.25f},
        {-3.75f, 1.0f, -0.75f},
        {0.5f, 1.0f, 0.5f},
        {3.2f, 3.1415927f, static_cast<float>(3.2 - 3.1415927)},
        {0.0f, 1.0f, 0.0f},
        {3.1415927f, 3.1415927f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(FloatMod(c.x, c.m), c.expected) << c.x << " mod " << c.m;
}

TEST(SampleEffects, BlocksWithoutAWholePairLeaveEveryStateAsItWas) {
    for (const Effect& e : kEffects) {
        for (std::uint32_t bytes : {0u, 4u, 7u}) {
            stirAll();
            const StateSnapshot before;
            float block[2] = {0.7f, -0.3f};
            e.proc(1, 2, block, bytes, stateOf(e.proc));
            EXPECT_TRUE(StateSnapshot{} == before) << e.name << ", " << bytes << " bytes";
            EXPECT_EQ(block[0], 0.7f) << e.name;
            EXPECT_EQ(block[1], -0.3f) << e.name;
        }
    }
}

TEST(SampleEffects, AnOddFloatCountKeepsItsLastFloatAndProcessesTheWholePairs) {
    for (const Effect& e : kEffects) {
        // The same five floats as a whole block of two pairs and as an odd block of five: the
        // pairs come out the same, the fifth float is untouched.
        stirAll();
        float pairs[4] = {0.5f, -0.5f, 0.25f, 0.125f};
        e.proc(1, 2, pairs, sizeof pairs, stateOf(e.proc));
        stirAll();
        float odd[5] = {0.5f, -0.5f, 0.25f, 0.125f, 0.9f};
        e.proc(1, 2, odd, sizeof odd, stateOf(e.proc));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(odd[i], pairs[i]) << e.name << " float " << i;
        EXPECT_EQ(odd[4], 0.9f) << e.name;
    }
}

TEST(RotateProc, StartsAtAQuarterTurnAndSwingsOncePerPiOverTheStep) {
    ResetRotate();
    float opening[2] = {1.0f, 1.0f};
    RotateProc(1, 2, opening, sizeof opening, &rotate);
    EXPECT_NEAR(opening[0], 0.70710677f, 1e-6f);
    EXPECT_NEAR(opening[1], 0.70710677f, 1e-6f);

    // Full-scale input for five seconds: the left gain |sin| falls to zero each time the phase
    // wraps at pi, the right gain |cos| when it passes pi/2; both once every pi / 0.00003 frames.
    ResetRotate();
    std::vector<float> stereo(2 * 44100 * 5, 1.0f);
    run(RotateProc, stereo);
    auto zeros = [&](int side) {
        std::vector<std::size_t> at;
        for (std::size_t k = 1; k + 1 < stereo.size() / 2; ++k) {
            const float v = stereo[2 * k + side];
            if (v < 1e-3f && v <= stereo[2 * (k - 1) + side] && v < stereo[2 * (k + 1) + side])
                at.push_back(k);
        }
        return at;
    };
    const double period = std::numbers::pi / 0.00003; // 104720 frames, 2.37 s
    for (int side : {0, 1}) {
        const std::vector<std::size_t> z = zeros(side);
        ASSERT_EQ(z.size(), 2u) << "side " << side;
        EXPECT_NEAR(static_cast<double>(z[1] - z[0]), period, period * 0.005) << "side " << side;
        // left first silent after 3/4 of a half turn, right after 1/4
        const double first = (side == 0 ? 0.75 : 0.25) * period;
        EXPECT_NEAR(static_cast<double>(z[0]), first, period * 0.005) << "side " << side;
    }
    // the phase stays inside 0..pi
    EXPECT_GE(rotate.phase, 0.0f);
    EXPECT_LT(rotate.phase, 3.1415927f);
}

TEST(EchoProc, AnImpulseComesBackOnAlternateSidesHalvedEvery1200Frames) {
    ResetEcho();
    std::vector<float> stereo(2 * 5000, 0.0f);
    stereo[0] = 1.0f; // one impulse on the left
    run(EchoProc, stereo);
    std::vector<float> expected(stereo.size(), 0.0f);
    expected[0] = 1.0f;
    expected[2 * 1200 + 1] = 0.5f; // right, 27.2 ms later
    expected[2 * 2400] = 0.25f;    // left again
    expected[2 * 3600 + 1] = 0.125f;
    expected[2 * 4800] = 0.0625f;
    EXPECT_EQ(stereo, expected);
    EXPECT_EQ(echo.pos, 5000 % 1200);
}

TEST(FlangerProc, TheFirstDelayedSampleArrivesAtFrame174) {
    ResetFlanger();
    std::vector<float> input(2 * 400);
    for (std::size_t k = 0; k < 400; ++k) {
        input[2 * k] = 0.001f * static_cast<float>(k + 1);
        input[2 * k + 1] = -0.002f * static_cast<float>(k + 1);
    }
    std::vector<float> out = input;
    run(FlangerProc, out, 100);
    for (std::size_t i = 0; i < 2 * 174; ++i)
        ASSERT_EQ(out[i], input[i]) << "frame " << i / 2;
    // frame 174 adds the input of frame 0, weighted by the sweep's fraction (175 + 174 * 0.002)
    const float weightLeft = (out[2 * 174] - input[2 * 174]) / input[0];
    const float weightRight = (out[2 * 174 + 1] - input[2 * 174 + 1]) / input[1];
    EXPECT_NEAR(weightLeft, 0.348f, 1e-3f);
    EXPECT_NEAR(weightRight, weightLeft, 1e-3f);
    EXPECT_EQ(flanger.pos, 400 % 350);
}

TEST(FlangerProc, TheSweepTurnsOneStepBeyondEachBound) {
    ResetFlanger();
    std::vector<float> block(2 * 1000, 0.0f);
    float highest = 0.0f, lowest = 1000.0f;
    int turns = 0;
    float lastStep = flanger.sweepStep;
    // 175 up to 350, then down to 0 and up again: about 90 000 + 175 000 frames
    for (int n = 0; n < 300 && turns < 2; ++n) {
        for (std::size_t k = 0; k < 1000; ++k) {
            FlangerProc(1, 2, block.data() + 2 * k, 2 * sizeof(float), &flanger);
            highest = std::max(highest, flanger.sweep);
            lowest = std::min(lowest, flanger.sweep);
            if (flanger.sweepStep != lastStep) {
                ++turns;
                EXPECT_EQ(flanger.sweepStep, -lastStep);
                if (turns == 1) {
                    EXPECT_GT(flanger.sweep, 350.0f);
                    EXPECT_LE(flanger.sweep, 350.0f + 0.0021f);
                } else {
                    EXPECT_LT(flanger.sweep, 0.0f);
                    EXPECT_GE(flanger.sweep, -0.0021f);
                }
                lastStep = flanger.sweepStep;
            }
        }
    }
    ASSERT_EQ(turns, 2);
    EXPECT_GT(highest, 350.0f);
    EXPECT_LT(lowest, 0.0f);
    EXPECT_GT(flanger.sweepStep, 0.0f);
}

// Each attached callback runs on its own state: two echoes side by side (a playing chain and an
// offline one) give each the sound one echo alone gives.
TEST(SampleEffects, EachCallbackKeepsItsStateBehindItsUserPointer) {
    std::vector<float> input(2 * 3000);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin(static_cast<float>(i) * 0.11f) * 0.4f;
    for (const Effect& e : kEffects) {
        RotateState r1, r2;
        EchoState e1, e2;
        FlangerState f1, f2;
        void* first = e.proc == RotateProc ? static_cast<void*>(&r1)
                      : e.proc == EchoProc ? static_cast<void*>(&e1)
                                           : static_cast<void*>(&f1);
        void* second = e.proc == RotateProc ? static_cast<void*>(&r2)
                       : e.proc == EchoProc ? static_cast<void*>(&e2)
                                            : static_cast<void*>(&f2);
        std::vector<float> a = input, b = input;
        // interleaved block by block, as two threads might run them
        for (std::size_t at = 0; at < input.size(); at += 2 * 500) {
            const auto bytes = static_cast<std::uint32_t>(2 * 500 * sizeof(float));
            e.proc(1, 2, a.data() + at, bytes, first);
            e.proc(1, 2, b.data() + at, bytes, second);
        }
        std::vector<float> alone = input;
        ResetRotate();
        ResetEcho();
        ResetFlanger();
        run(e.proc, alone, 500);
        EXPECT_EQ(a, alone) << e.name;
        EXPECT_EQ(b, alone) << e.name;
    }
}
