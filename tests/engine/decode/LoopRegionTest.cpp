// A passage that loops inside the player's chain (decoder -> reverse -> tempo): exact passes of
// its frames with a short cross-fade at each wrap, in both directions and at any tempo.
#include "AudioFixtures.h"

#include "engine/decode/DecodingChannels.h"
#include "engine/decode/ReverseStage.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace orvanta::engine;
using namespace orvanta::test;

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kChannels = 2;
constexpr std::uint64_t kFrameBytes = kChannels * 2;
const std::size_t kFade =
    static_cast<std::size_t>(ReverseStage::kLoopCrossfadeSeconds * kRate); // 441

class LoopRegion : public ::testing::Test {
protected:
    Handle chain(const std::vector<std::int16_t>& samples) {
        const std::string path = dir.file("s" + std::to_string(++files) + ".wav");
        writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, kChannels, samples);
        const Handle decoder = channels.createFile(path, 0, 0, kPlayOnce);
        const Handle reverse = channels.createReverse(decoder, 2.0f, flags::StageFlags);
        const Handle tempo = channels.createTempo(reverse, flags::StageFlags);
        channels.setAttribute(reverse, Attribute::ReverseDirection, kDirectionForward);
        return tempo;
    }
    void setDirection(Handle tempo, bool reverse) {
        ASSERT_TRUE(channels.setAttribute(channels.tempoSource(tempo), Attribute::ReverseDirection,
                                          reverse ? kDirectionReverse : kDirectionForward));
    }

    EngineOptions options;
    DecodingChannels channels{options};
    TempDir dir;
    int files = 0;
};

struct PassCase {
    const char* name;
    bool reverse;
    std::uint64_t a, b; // the passage, in frames of a 100 000-frame source
    // where the wrap happens and where reading goes on, as the stage's position
    std::uint64_t wrapAt, goOnAt;
};

class LoopPasses : public LoopRegion, public ::testing::WithParamInterface<PassCase> {};

} // namespace

// Outside the fades every frame is the source's own frame of the expected place; inside, each
// sample lies between the two frames being blended; each pass lasts exactly B - A frames.
TEST_P(LoopPasses, GiveExactPassesWithABlendedWrap) {
    const PassCase& c = GetParam();
    const std::size_t frames = 100'000;
    const auto source = distinctFrames(frames, kChannels);
    const Handle tempo = chain(source);
    setDirection(tempo, c.reverse);
    const std::uint64_t start = c.reverse ? std::min<std::uint64_t>(c.b + 1000, frames)
                                          : c.a - std::min<std::uint64_t>(c.a, 1000);
    ASSERT_TRUE(channels.setPosition(tempo, start * kFrameBytes));
    ASSERT_TRUE(channels.setLoopRegion(tempo, c.a * kFrameBytes, c.b * kFrameBytes));

    const std::uint64_t period = c.b - c.a;
    const auto out = readFrames(channels, tempo, 4 * period + 3000, kChannels);
    ASSERT_EQ(out.size(), (4 * period + 3000) * kChannels);
    const std::uint64_t lead = c.reverse ? start - c.wrapAt : c.wrapAt - start;
    for (std::size_t i = 0; i < out.size() / kChannels; ++i) {
        // the source frame expected here, and the one faded out against it
        std::uint64_t frame = 0, fadedOut = 0;
        bool fading = false;
        if (i < lead) {
            frame = c.reverse ? start - 1 - i : start + i;
        } else {
            const std::uint64_t offset = (i - lead) % period;
            frame = c.reverse ? c.goOnAt - 1 - offset : c.goOnAt + offset;
            fading = offset < kFade;
            fadedOut = c.reverse ? c.wrapAt - 1 - offset : c.wrapAt + offset;
        }
        for (std::uint32_t ch = 0; ch < kChannels; ++ch) {
            const std::int16_t got = out[i * kChannels + ch];
            const std::int16_t want = source[frame * kChannels + ch];
            if (!fading) {
                ASSERT_EQ(got, want) << c.name << " frame " << i;
            } else {
                const std::int16_t other = source[fadedOut * kChannels + ch];
                ASSERT_GE(got, std::min(want, other) - 1) << c.name << " frame " << i;
                ASSERT_LE(got, std::max(want, other) + 1) << c.name << " frame " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Directions, LoopPasses,
    ::testing::Values(
        // forward: the fade takes the frames before A (and before B)
        PassCase{"forward", false, 30'000, 42'000, 42'000 - kFade, 30'000 - kFade},
        // forward from the very start: no frames before A, so those after B
        PassCase{"forwardFromStart", false, 0, 12'000, 12'000, 0},
        // backward: the frames after B lead into the loop's start
        PassCase{"reverse", true, 30'000, 42'000, 30'000 + kFade, 42'000 + kFade},
        // backward up to the very end: the frames below A instead
        PassCase{"reverseToEnd", true, 88'000, 100'000, 88'000, 100'000}),
    [](const auto& param) { return std::string(param.param.name); });

// A tone looped at a changed tempo and pitch, forwards and backwards: no stretch of silence and
// no step larger than the tone's own at any wrap, and the heard position stays in the passage.
TEST_F(LoopRegion, ATonePassageWrapsWithoutGapOrStepAtAnyTempoAndPitch) {
    struct Setting {
        float tempo, pitch;
        bool reverse;
    };
    const double hz = 440.0, amplitude = 0.5;
    const std::size_t frames = 5 * kRate;
    const std::uint64_t a = 2 * kRate + 123, b = 2 * kRate + kRate / 2 + 77; // 0.5 s, odd phase
    for (const Setting s : {Setting{0, 0, false}, Setting{-30, 3, false}, Setting{0, 0, true},
                            Setting{-30, 3, true}, Setting{25, -2, false}}) {
        const Handle tempo = chain(sine(frames, kChannels, kRate, hz, amplitude));
        setDirection(tempo, s.reverse);
        ASSERT_TRUE(channels.setAttribute(tempo, Attribute::Tempo, s.tempo));
        ASSERT_TRUE(channels.setAttribute(tempo, Attribute::TempoPitch, s.pitch));
        ASSERT_TRUE(channels.setPosition(tempo, (s.reverse ? b + 4000 : a - 4000) * kFrameBytes));
        ASSERT_TRUE(channels.setLoopRegion(tempo, a * kFrameBytes, b * kFrameBytes));

        std::vector<std::int16_t> out;
        int wraps = 0;
        std::uint64_t last = channels.position(tempo) / kFrameBytes;
        for (int block = 0; block < 200; ++block) {
            const auto part = readFrames(channels, tempo, 1152, kChannels);
            ASSERT_EQ(part.size(), 1152 * kChannels);
            out.insert(out.end(), part.begin(), part.end());
            const std::uint64_t at = channels.position(tempo) / kFrameBytes;
            if (block > 10) {
                EXPECT_GE(at + kFade + 2, a) << "tempo " << s.tempo << " block " << block;
                EXPECT_LE(at, b + kFade + 2) << "tempo " << s.tempo << " block " << block;
            }
            if (s.reverse ? at > last : at < last)
                ++wraps;
            last = at;
        }
        EXPECT_GE(wraps, 3) << "tempo " << s.tempo << (s.reverse ? " reverse" : "");

        const double outHz = hz * std::pow(2.0, s.pitch / 12.0);
        const double ownStep = 2.0 * M_PI * outHz / kRate * amplitude * 32768.0;
        int largest = 0;
        std::size_t quiet = 0, longestQuiet = 0;
        for (std::size_t i = 2 * kRate / 10; i + 1 < out.size() / kChannels; ++i) {
            const int x = out[i * kChannels], next = out[(i + 1) * kChannels];
            largest = std::max(largest, std::abs(next - x));
            quiet = std::abs(x) < 300 ? quiet + 1 : 0;
            longestQuiet = std::max(longestQuiet, quiet);
        }
        EXPECT_LE(largest, 1.15 * ownStep) << "tempo " << s.tempo << (s.reverse ? " reverse" : "");
        EXPECT_LT(longestQuiet, kRate * 5 / 1000) << "tempo " << s.tempo;
    }
}

TEST_F(LoopRegion, APlayPastThePassagePlaysOnAndClearingTheLoopEndsIt) {
    const std::size_t frames = 40'000;
    const auto source = distinctFrames(frames, kChannels);
    const Handle tempo = chain(source);
    ASSERT_TRUE(channels.setLoopRegion(tempo, 10'000 * kFrameBytes, 20'000 * kFrameBytes));

    // a seek beyond the passage leaves the loop set but plays on to the end
    ASSERT_TRUE(channels.setPosition(tempo, 25'000 * kFrameBytes));
    const auto rest = readToEnd(channels, tempo);
    EXPECT_EQ(rest, std::vector<std::int16_t>(source.begin() + 25'000 * kChannels, source.end()));

    // back inside it loops; cleared, the play goes through the old end
    ASSERT_TRUE(channels.setPosition(tempo, 15'000 * kFrameBytes));
    readFrames(channels, tempo, 10'000, kChannels);
    EXPECT_LT(channels.position(tempo), 20'000 * kFrameBytes);
    ASSERT_TRUE(channels.setLoopRegion(tempo, 0, 0));
    const std::uint64_t here = channels.position(tempo) / kFrameBytes;
    const auto after = readToEnd(channels, tempo);
    EXPECT_EQ(after.size(), (frames - here) * kChannels);
}
