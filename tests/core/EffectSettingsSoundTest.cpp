// One EffectSettings, put on two chains of the real engine by the one function that applies it:
// the player's own pipeline (pulled as the engine's update thread pulls it) and a chain read
// offline, as a renderer would. The same source must give the same samples.
#include "core/EffectSettings.h"
#include "core/Player.h"

#include "engine/AudioEngine.h"
#include "engine/decode/AudioFixtures.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

using namespace orvanta;

namespace {

core::EffectSettings everything() {
    core::EffectSettings e;
    e.rotation = e.echo = e.flanger = true;
    e.equaliser = true;
    for (std::size_t b = 0; b < e.bandGains.size(); ++b)
        e.bandGains[b] = static_cast<int>(b % 7) - 3;
    e.reverb = e.advancedEcho = e.phaser = true;
    e.phaserControls[3] = 7;
    e.tempo = 20;
    e.pitch = 3;
    return e;
}

// A chord with a moving part, so every effect has something to change.
std::vector<std::int16_t> music(std::size_t frames) {
    std::vector<std::int16_t> out(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 44100.0;
        const double l = 0.3 * std::sin(2 * std::numbers::pi * 220 * t) +
                         0.2 * std::sin(2 * std::numbers::pi * 331 * t) +
                         0.1 * std::sin(2 * std::numbers::pi * (440 + 200 * std::sin(t)) * t);
        const double r = 0.3 * std::sin(2 * std::numbers::pi * 277 * t) +
                         0.2 * std::sin(2 * std::numbers::pi * 550 * t);
        out[2 * i] = static_cast<std::int16_t>(l * 32767);
        out[2 * i + 1] = static_cast<std::int16_t>(r * 32767);
    }
    return out;
}

class SameSettingsSameSound : public ::testing::TestWithParam<bool> {};

TEST_P(SameSettingsSameSound, TheOfflineChainMakesTheSamplesThePlayingChainMakes) {
    const bool reversed = GetParam();
    test::TempDir dir;
    const std::string path = dir.file("music.wav");
    test::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, music(44100 * 6));

    engine::AudioEngine audio;
    ASSERT_TRUE(audio.init(engine::kNullDevice, 44100));
    core::Playback playback(audio);
    core::Player player(playback); // the engine's options as the player sets them
    const core::EffectSettings settings = everything();

    // The playing chain: the player's pipeline with its effects.
    ASSERT_TRUE(playback.OpenSource(path, false));
    core::ChannelEffects live(audio);
    live.apply(playback.TempoChannel(), settings);
    if (reversed) {
        audio.channelSetPosition(playback.TempoChannel(),
                                 audio.channelSeconds2Bytes(playback.TempoChannel(), 5.0));
        audio.channelSetAttribute(audio.tempoGetSource(playback.TempoChannel()),
                                  engine::Attribute::ReverseDirection, engine::kDirectionReverse);
    }
    constexpr std::uint32_t kBytes = 44100 * 4 * 3; // three seconds of what is made
    std::vector<std::uint8_t> played(kBytes);
    for (std::uint32_t at = 0; at < kBytes;) {
        const std::uint32_t got =
            playback.Fill(played.data() + at, std::min<std::uint32_t>(3528, kBytes - at));
        ASSERT_GT(got, 0u);
        at += got;
    }

    // The offline chain: the same source opened again, the same settings put on it.
    const engine::Handle tempo = core::OpenDecodingChain(audio, path, false);
    ASSERT_NE(tempo, 0u);
    core::ChannelEffects offline(audio);
    offline.apply(tempo, settings);
    if (reversed) {
        audio.channelSetPosition(tempo, audio.channelSeconds2Bytes(tempo, 5.0));
        audio.channelSetAttribute(audio.tempoGetSource(tempo), engine::Attribute::ReverseDirection,
                                  engine::kDirectionReverse);
    }
    std::vector<std::uint8_t> rendered(kBytes);
    for (std::uint32_t at = 0; at < kBytes;) {
        const std::int32_t got = audio.channelGetData(
            tempo, rendered.data() + at, std::min<std::uint32_t>(core::FetchSize, kBytes - at));
        ASSERT_GT(got, 0);
        at += static_cast<std::uint32_t>(got);
    }

    std::size_t differing = 0;
    for (std::size_t i = 0; i < kBytes; ++i)
        differing += played[i] != rendered[i];
    EXPECT_EQ(differing, 0u) << "of " << kBytes << " bytes";
    // and the effects did act: the result is not the source
    const std::vector<std::int16_t> source = music(44100 * 3);
    EXPECT_NE(std::memcmp(played.data(), source.data(), 4096), 0);

    audio.streamFree(tempo);
    playback.CloseSource();
    audio.free();
}

INSTANTIATE_TEST_SUITE_P(Directions, SameSettingsSameSound, ::testing::Values(false, true),
                         [](const auto& direction) {
                             return direction.param ? "Reverse" : "Forward";
                         });

} // namespace
