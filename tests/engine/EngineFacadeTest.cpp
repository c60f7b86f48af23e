/*
 * Pins down what an AudioEngine answers when no channel has been opened on it. Each test builds
 * its own engine, so neither options nor handles carry over from one to the next. The checks cover
 * the interface level, the failure value of calls given handle 0, and how options outside the
 * useful range are taken.
 */
#include "engine/AudioEngine.h"

#include <gtest/gtest.h>

using namespace orvanta::engine;

TEST(AudioEngine, VersionCarriesTheInterfaceLevel) {
    AudioEngine engine;
    // Only the upper 16 bits are compared, so 0x02040000 and 0x0204FFFF both pass while 0x02050000
    // fails.
    EXPECT_EQ(engine.version() >> 16, 0x0204u);
    EXPECT_EQ(engine.fxVersion() >> 16, 0x0204u);
}

// The failure value follows the return type: false, handle 0, -1 for a byte count, kUnknownLength
// for a length or position.
TEST(AudioEngine, CallsOnHandleZeroFailWithoutEffect) {
    AudioEngine engine;
    char buffer[16] = {};
    float value = 0.0f;
    ChannelInfo info;
    EffectParams params = PeakEqParams{};
    EXPECT_EQ(engine.channelGetData(0, buffer, sizeof buffer), -1);
    EXPECT_FALSE(engine.streamFree(0));
    EXPECT_FALSE(engine.channelGetInfo(0, info));
    EXPECT_EQ(engine.channelGetLength(0), kUnknownLength);
    EXPECT_EQ(engine.channelGetPosition(0), kUnknownLength);
    EXPECT_FALSE(engine.channelSetPosition(0, 0));
    // Zero seconds is a valid time, so failure has to be negative.
    EXPECT_LT(engine.channelBytes2Seconds(0, 100), 0.0);
    EXPECT_EQ(engine.channelSeconds2Bytes(0, 1.0), kUnknownLength);
    // An empty flag word is a valid answer, hence all bits set for failure.
    EXPECT_EQ(engine.channelFlags(0, flags::SampleLoop, flags::SampleLoop), ~0u);
    EXPECT_FALSE(engine.channelPlay(0, false));
    EXPECT_FALSE(engine.channelPause(0));
    EXPECT_FALSE(engine.channelStop(0));
    EXPECT_EQ(engine.channelIsActive(0), ActiveState::Stopped);
    EXPECT_FALSE(engine.channelSetAttribute(0, Attribute::Volume, 0.5f));
    EXPECT_FALSE(engine.channelGetAttribute(0, Attribute::Tempo, value));
    EXPECT_FALSE(engine.channelSlideAttribute(0, Attribute::Volume, 0.0f, 100));
    EXPECT_EQ(engine.channelSetDsp(0, nullptr, nullptr, 0), 0u);
    EXPECT_EQ(engine.channelSetFx(0, EffectType::PeakEq, 0), 0u);
    EXPECT_FALSE(engine.channelRemoveFx(0, 0));
    EXPECT_FALSE(engine.fxSetParameters(0, params));
    EXPECT_FALSE(engine.fxGetParameters(0, params));
    EXPECT_EQ(engine.reverseCreate(0, 2.0f, flags::StageFlags), 0u);
    EXPECT_EQ(engine.tempoCreate(0, flags::StageFlags), 0u);
    EXPECT_EQ(engine.tempoGetSource(0), 0u);
}

TEST(AudioEngine, OptionsAreKeptWithinBounds) {
    AudioEngine engine;
    EXPECT_TRUE(engine.setOption(Option::UpdatePeriod, 24));
    EXPECT_EQ(engine.getOption(Option::UpdatePeriod), 24u);
    EXPECT_TRUE(engine.setOption(Option::FloatDsp, 1));
    EXPECT_EQ(engine.getOption(Option::FloatDsp), 1u);
    // Zero is accepted yet not stored as zero; the test leaves the substituted value open.
    EXPECT_TRUE(engine.setOption(Option::PlaybackBuffer, 0));
    EXPECT_GT(engine.getOption(Option::PlaybackBuffer), 0u);
    EXPECT_TRUE(engine.setOption(Option::PlaybackBuffer, 2000));
    EXPECT_EQ(engine.getOption(Option::PlaybackBuffer), 2000u);
}
