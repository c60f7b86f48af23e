// The mixer as the device thread runs it, pumped by hand: rate conversion, volume, slides,
// summing and clipping, play state and buffer handling of user streams.
#include "ManualOutput.h"
#include "Signal.h"
#include "Sources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

using namespace orvanta::engine;
using namespace orvanta::test;

namespace {

struct RateCase {
    const char* name;
    std::uint32_t streamRate;
    std::uint32_t channels;
    double toneHz;
    float frequency; // the Frequency attribute; 0 leaves the stream's own rate
    double heardHz;
    double levelToleranceDb = 0.1;
};

class StreamRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(StreamRate, ToneIsHeardAtTheConvertedFrequencyAndFullLevel) {
    const RateCase& c = GetParam();
    ManualOutput out;
    TestSource tone;
    tone.rate = c.streamRate;
    tone.channels = c.channels;
    tone.hz = c.toneHz;
    const Handle h = out.system.createStream(c.streamRate, c.channels, 0, &TestSource::proc, &tone);
    ASSERT_NE(h, 0u);
    if (c.frequency != 0.0f) {
        ASSERT_TRUE(out.system.setAttribute(h, Attribute::Frequency, c.frequency));
    }
    ASSERT_TRUE(out.system.play(h, false));
    const auto sound = out.render(c.heardHz < 100.0 ? 1.0 : 0.5);
    for (std::size_t side : {0u, 1u}) {
        const auto x = wholeCycles(slice(channel(sound, side), 2000, sound.size()));
        EXPECT_NEAR(frequencyOf(x, ManualOutput::kRate), c.heardHz, c.heardHz * 0.002)
            << c.name << " channel " << side;
        EXPECT_NEAR(decibels(rmsOf(x) * std::numbers::sqrt2 / tone.amplitude), 0.0,
                    c.levelToleranceDb)
            << c.name << " channel " << side;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamRate,
    ::testing::Values(RateCase{"stereo at the device rate", 44100, 2, 1000, 0, 1000},
                      RateCase{"mono on both sides", 44100, 1, 1000, 0, 1000},
                      RateCase{"22.05 kHz stream", 22050, 2, 1000, 0, 1000},
                      RateCase{"48 kHz stream", 48000, 2, 1000, 0, 1000},
                      RateCase{"rate doubled", 44100, 2, 1000, 88200, 2000},
                      RateCase{"rate halved", 44100, 2, 1000, 22050, 500},
                      RateCase{"fastest rate", 44100, 2, 1000, 100000, 1000 * 100000.0 / 44100},
                      // 441 times slower than the device: beyond libsamplerate's own ratio, so
                      // the input is first stretched by linear interpolation (-0.2 dB there)
                      RateCase{"slowest rate", 44100, 2, 4410, 100, 10, 0.3}),
    [](const auto& param) {
        std::string name = param.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(Mixer, SlidesOfRateAndVolumeAreSmoothAndEndExactlyOnTheTarget) {
    ManualOutput out;
    TestSource tone;
    const Handle h = out.system.createStream(44100, 2, 0, &TestSource::proc, &tone);
    ASSERT_TRUE(out.system.play(h, false));
    out.render(0.1);
    ASSERT_TRUE(out.system.slideAttribute(h, Attribute::Frequency, 88200.0f, 500));
    ASSERT_TRUE(out.system.slideAttribute(h, Attribute::Volume, 0.25f, 300));
    EXPECT_TRUE(out.system.isSliding(h, Attribute::Frequency));
    const auto during = out.render(0.25);
    float rate = 0.0f, volume = 0.0f;
    ASSERT_TRUE(out.system.getAttribute(h, Attribute::Frequency, rate));
    EXPECT_NEAR(rate, 44100.0f + 44100.0f * 0.5f, 200.0f); // halfway through the rate slide
    const auto rest = out.render(0.35);
    ASSERT_TRUE(out.system.getAttribute(h, Attribute::Frequency, rate));
    ASSERT_TRUE(out.system.getAttribute(h, Attribute::Volume, volume));
    EXPECT_EQ(rate, 88200.0f);
    EXPECT_EQ(volume, 0.25f);
    EXPECT_FALSE(out.system.isSliding(h, Attribute::Frequency));
    EXPECT_FALSE(out.system.isSliding(h, Attribute::Volume));

    // A 2 kHz sine at amplitude 0.5 moves by at most 0.5 * (2 pi 2000 / 44100)^2 = 0.04 in its
    // second difference; any step in rate or gain would show far above that.
    std::vector<float> all = during;
    all.insert(all.end(), rest.begin(), rest.end());
    EXPECT_LT(largestSecondDifference(channel(all, 0)), 0.045);
    const auto tail = slice(channel(rest, 0), 11500, 3500); // after the end of the rate slide
    EXPECT_NEAR(frequencyOf(tail, 44100), 2000.0, 4.0);
    EXPECT_NEAR(rmsOf(tail) * std::numbers::sqrt2, 0.5 * 0.25, 0.002);
}

TEST(Mixer, AStreamAtTheDeviceRateIsPassedUntouchedAndTakesARateChangeWithoutAStep) {
    ManualOutput out;
    TestSource tone;
    const Handle h = out.system.createStream(44100, 2, 0, &TestSource::proc, &tone);
    ASSERT_TRUE(out.system.play(h, false));
    const auto before = out.render(0.05);
    // every sample exactly as the source wrote it: no filter at an unchanged rate
    for (std::size_t i = 0; i < before.size() / 2; i += 97) {
        const double v =
            0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 44100.0);
        ASSERT_EQ(before[i * 2], static_cast<float>(std::lround(v * 32767.0)) / 32768.0f) << i;
    }

    // A step of the rate hands over to the converter: the tone goes on from where it was, with
    // neither a repeat nor a gap at the seam.
    ASSERT_TRUE(out.system.setAttribute(h, Attribute::Frequency, 44100.0f * 1.01f));
    const auto after = out.render(0.1);
    std::vector<float> all = channel(before, 0);
    const auto rest = channel(after, 0);
    all.insert(all.end(), rest.begin(), rest.end());
    // a 1.01 kHz sine at 0.5 bends by at most 0.5 * (2 pi 1010 / 44100)^2 = 0.0104 a sample
    EXPECT_LT(largestSecondDifference(all), 0.012);
    EXPECT_NEAR(frequencyOf(slice(rest, 1000, rest.size() - 1000), 44100), 1010.0, 2.0);
}

TEST(Mixer, VolumeSlideToZeroIsSilentAfterwards) {
    ManualOutput out;
    TestSource tone;
    const Handle h = out.system.createStream(44100, 2, 0, &TestSource::proc, &tone);
    ASSERT_TRUE(out.system.play(h, false));
    out.render(0.05);
    ASSERT_TRUE(out.system.slideAttribute(h, Attribute::Volume, 0.0f, 650));
    const auto fade = channel(out.render(0.65), 0);
    const auto after = channel(out.render(0.3), 0);
    EXPECT_EQ(peakOf(after), 0.0);
    EXPECT_EQ(out.system.isActive(h), ActiveState::Playing); // silent, not stopped
    // the level falls steadily: the middle of the fade is at about half
    EXPECT_NEAR(rmsOf(slice(fade, 14000, 441)) * std::numbers::sqrt2, 0.25, 0.02);
    EXPECT_LT(largestSecondDifference(fade), 0.015);
}

TEST(Mixer, PausedStreamResumesOnTheSampleWhereItStopped) {
    // Rendered once straight through and once with a pause: apart from the silent gap the two
    // must be the same sound, sample for sample.
    ManualOutput straight, paused;
    TestSource a, b;
    a.kind = b.kind = TestSource::Kind::Noise;
    const Handle ha = straight.system.createStream(44100, 2, 0, &TestSource::proc, &a);
    const Handle hb = paused.system.createStream(44100, 2, 0, &TestSource::proc, &b);
    straight.system.play(ha, false);
    paused.system.play(hb, false);
    const auto reference = straight.render(0.6);

    auto heard = paused.render(0.3);
    ASSERT_TRUE(paused.system.pause(hb));
    EXPECT_EQ(paused.system.isActive(hb), ActiveState::Paused);
    const std::uint64_t positionAtPause = paused.system.position(hb);
    EXPECT_EQ(peakOf(paused.render(0.2)), 0.0);
    EXPECT_EQ(paused.system.position(hb), positionAtPause);
    ASSERT_TRUE(paused.system.play(hb, false));
    const auto resumed = paused.render(0.3);
    heard.insert(heard.end(), resumed.begin(), resumed.end());

    ASSERT_EQ(heard.size(), reference.size());
    for (std::size_t i = 0; i < heard.size(); ++i)
        ASSERT_FLOAT_EQ(heard[i], reference[i]) << "at sample " << i;
}

TEST(Mixer, StreamsAreSummedAndClipped) {
    struct Case {
        int streams;
        double expected;
    };
    for (const Case c : {Case{1, 0.4}, Case{2, 0.8}, Case{3, 1.0}}) {
        ManualOutput out;
        TestSource levels[3];
        for (int i = 0; i < c.streams; ++i) {
            levels[i].kind = TestSource::Kind::Level;
            levels[i].amplitude = 0.4;
            const Handle h = out.system.createStream(44100, 2, 0, &TestSource::proc, &levels[i]);
            out.system.play(h, false);
        }
        const auto x = slice(channel(out.render(0.2), 0), 4000, 1000);
        EXPECT_NEAR(x.front(), c.expected, 1e-3) << c.streams << " streams";
        EXPECT_NEAR(peakOf(x), c.expected, 1e-3) << c.streams << " streams";
    }
}

// Gives one block of sound, then nothing, like a procedure at the end of its track.
std::uint32_t endOfTrack(Handle, void* buffer, std::uint32_t length, void* user) {
    bool& given = *static_cast<bool*>(user);
    if (given)
        return 0;
    given = true;
    const std::uint32_t bytes = std::min<std::uint32_t>(length, 441 * 4);
    std::memset(buffer, 0x40, bytes);
    return bytes;
}

TEST(Mixer, ShortProcedureKeepsTheStreamPlayingAndIsAskedAgain) {
    ManualOutput out;
    TestSource level;
    level.kind = TestSource::Kind::Level;
    level.maxFrames = 100; // far less than each 10 ms block needs
    const Handle h = out.system.createStream(44100, 2, 0, &TestSource::proc, &level);
    out.system.play(h, false);
    const auto starved = channel(out.render(0.5), 0);
    // still active: playing, or stalled while it waits for more, never stopped
    EXPECT_NE(out.system.isActive(h), ActiveState::Stopped);
    EXPECT_NE(out.system.isActive(h), ActiveState::Paused);
    EXPECT_GE(level.calls.load(), 50u);                                // once per update pass
    EXPECT_GT(peakOf(starved), 0.3);                                   // what it gave was heard...
    EXPECT_LT(findSilence(starved, 100, 1e-4f, 4000), starved.size()); // ...with gaps
    // every one of them counted: sound, then the ring dry, in each of the 50 blocks
    const auto starvedCount = [&] {
        EngineInfo info;
        EXPECT_TRUE(out.system.info(info));
        return info.streamsStarved;
    };
    EXPECT_EQ(starvedCount(), 50u);
    level.maxFrames = 0;
    const auto fed = slice(channel(out.render(0.3), 0), 2000, 8000);
    EXPECT_NEAR(peakOf(fed), level.amplitude, 1e-3);
    EXPECT_EQ(findSilence(fed, 20, 0.3f), fed.size()); // and whole again once it can
    EXPECT_EQ(starvedCount(), 50u);

    // A procedure with nothing more (a track's end) is one gap, however long it lasts.
    out.system.stopStream(h);
    bool given = false;
    const Handle ended = out.system.createStream(44100, 2, 0, &endOfTrack, &given);
    out.system.play(ended, false);
    const std::uint64_t before = starvedCount();
    out.render(0.5);
    EXPECT_EQ(starvedCount(), before + 1);
}

TEST(Mixer, FlushDropsTheBufferedSoundAtOnce) {
    ManualOutput out;
    out.options.playbackBufferMs = 2000; // a long buffer makes a late seek obvious
    TestSource level;
    level.kind = TestSource::Kind::Level;
    level.amplitude = 0.2;
    const Handle h = out.system.createStream(44100, 2, 0, &TestSource::proc, &level);
    out.system.play(h, false);
    out.render(0.1);
    level.amplitude = 0.6; // what the procedure makes after the seek
    ASSERT_TRUE(out.system.flush(h));
    const auto x = channel(out.render(0.05), 0);
    EXPECT_NEAR(x[x.size() - 1], 0.6, 1e-3); // within 50 ms the new sound plays
}

// A seek drops the buffered sound: the old sound fades out and the new one in over a few
// milliseconds, so the jump between them is not heard as a click.
TEST(Mixer, FlushFadesOverInsteadOfJumping) {
    ManualOutput out;
    TestSource level;
    level.kind = TestSource::Kind::Level;
    level.amplitude = 0.5;
    const Handle h = out.system.createStream(44100, 2, 0, &TestSource::proc, &level);
    out.system.play(h, false);
    auto x = channel(out.render(0.1), 0);
    level.amplitude = -0.5; // what the procedure makes after the seek
    ASSERT_TRUE(out.system.flush(h));
    const auto after = channel(out.render(0.05), 0);
    x.insert(x.end(), after.begin(), after.end());
    double step = 0.0;
    for (std::size_t i = 4410; i < x.size(); ++i)
        step = std::max(step, std::fabs(static_cast<double>(x[i]) - x[i - 1]));
    EXPECT_LT(step, 0.02);               // the 1.0 jump spread over more than 50 samples at least
    EXPECT_NEAR(after[441], -0.5, 1e-3); // and the new sound is whole within 10 ms
}

TEST(Mixer, RestartStartsFromAnEmptyBufferAndPositionZero) {
    ManualOutput out;
    TestSource level;
    level.kind = TestSource::Kind::Level;
    level.amplitude = 0.2;
    const Handle h = out.system.createStream(44100, 2, 0, &TestSource::proc, &level);
    out.system.play(h, false);
    out.render(0.2);
    EXPECT_GT(out.system.position(h), 0u);
    out.system.stopStream(h);
    EXPECT_EQ(out.system.isActive(h), ActiveState::Stopped);
    level.amplitude = 0.6;
    ASSERT_TRUE(out.system.play(h, true));
    EXPECT_EQ(out.system.position(h), 0u);
    // The 0.2 still buffered is never heard: after the converter's first few samples there is
    // only the new level (or silence while the emptied buffer fills again).
    const auto heard = channel(out.render(0.1), 0);
    const auto x = slice(heard, findSound(heard, 0.01f) + 300, 3000);
    EXPECT_NEAR(peakOf(x), 0.6, 2e-3);
    EXPECT_NEAR(x.back(), 0.6, 1e-3);
    EXPECT_EQ(std::count_if(x.begin(), x.end(), [](float v) { return v > 0.1f && v < 0.5f; }), 0);
}

TEST(Mixer, AttributesAreCheckedAndFreedStreamsFailHarmlessly) {
    ManualOutput out;
    TestSource tone;
    const Handle h = out.system.createStream(22050, 2, 0, &TestSource::proc, &tone);
    float v = 0.0f;
    struct Case {
        Attribute attribute;
        float set;
        bool accepted;
        float read;
    };
    for (const Case c :
         {Case{Attribute::Frequency, 0.0f, true, 22050.0f}, // its own rate
          Case{Attribute::Frequency, 50.0f, true, 100.0f},
          Case{Attribute::Frequency, 500000.0f, true, 100000.0f},
          Case{Attribute::Frequency, -5.0f, false, 100000.0f},
          Case{Attribute::Volume, 0.3f, true, 0.3f}, Case{Attribute::Volume, 2.0f, true, 1.0f},
          Case{Attribute::Tempo, 10.0f, false, 0.0f}}) {
        EXPECT_EQ(out.system.setAttribute(h, c.attribute, c.set), c.accepted);
        if (c.attribute != Attribute::Tempo) {
            ASSERT_TRUE(out.system.getAttribute(h, c.attribute, v));
            EXPECT_EQ(v, c.read);
        }
    }
    EXPECT_EQ(out.system.createStream(50, 2, 0, &TestSource::proc, &tone), 0u);
    EXPECT_EQ(out.system.createStream(44100, 0, 0, &TestSource::proc, &tone), 0u);
    EXPECT_EQ(out.system.createStream(44100, 2, 0, nullptr, &tone), 0u);

    ChannelInfo info;
    ASSERT_TRUE(out.system.getInfo(h, info));
    EXPECT_EQ(info.frequency, 22050u);
    EXPECT_EQ(info.channels, 2u);
    EXPECT_EQ(info.type, TypeUserStream);

    ASSERT_TRUE(out.system.freeStream(h));
    EXPECT_FALSE(out.system.ownsStream(h));
    EXPECT_FALSE(out.system.play(h, false));
    EXPECT_FALSE(out.system.setAttribute(h, Attribute::Volume, 1.0f));
    EXPECT_FALSE(out.system.flush(h));
    EXPECT_FALSE(out.system.freeStream(h));
    EXPECT_EQ(out.system.position(h), kUnknownLength);
    EXPECT_EQ(out.system.isActive(h), ActiveState::Stopped);
}

} // namespace

// A source that gives a fixed number of frames and then nothing, like a track at its end.
struct EndingSource {
    std::uint32_t framesLeft;
    static std::uint32_t proc(Handle, void* buffer, std::uint32_t length, void* user) {
        auto& self = *static_cast<EndingSource*>(user);
        const std::uint32_t frames = std::min(length / 4, self.framesLeft);
        std::memset(buffer, 0x40, frames * 4);
        self.framesLeft -= frames;
        return frames * 4;
    }
};

TEST(Mixer, AStreamThatRanDryReportsStalledUntilItHasSoundAgain) {
    ManualOutput out;
    EndingSource source{44100 / 5}; // 200 ms, then nothing
    const Handle h = out.system.createStream(44100, 2, 0, &EndingSource::proc, &source);
    ASSERT_TRUE(out.system.play(h, false));
    out.render(0.1);
    EXPECT_EQ(out.system.isActive(h), ActiveState::Playing); // still playing out its buffer
    out.render(0.2);
    EXPECT_EQ(out.system.isActive(h), ActiveState::Stalled); // everything it gave was heard
    source.framesLeft = 44100;
    out.render(0.05);
    EXPECT_EQ(out.system.isActive(h), ActiveState::Playing);
    ASSERT_TRUE(out.system.pause(h));
    EXPECT_EQ(out.system.isActive(h), ActiveState::Paused);
}

// The device may mix before the update thread first asks the procedure: the stream waits for
// it, so it reads as playing (not run dry) and its sound starts with the first mixed frame.
TEST(Mixer, AStreamJustToldToPlayWaitsForItsFirstFillWithoutReadingAsStalled) {
    ManualOutput out;
    EndingSource source{44100};
    EndingSource empty{0};
    const Handle h = out.system.createStream(44100, 2, 0, &EndingSource::proc, &source);
    const Handle none = out.system.createStream(44100, 2, 0, &EndingSource::proc, &empty);
    ASSERT_TRUE(out.system.play(h, false));
    ASSERT_TRUE(out.system.play(none, false));
    std::vector<float> early(ManualOutput::kBlock * 2);
    output::OutputSystemProbe::mix(out.system, early.data(), ManualOutput::kBlock);
    EXPECT_EQ(out.system.isActive(h), ActiveState::Playing);
    EXPECT_EQ(out.system.isActive(none), ActiveState::Playing);
    EXPECT_EQ(out.system.position(h), 0u); // nothing was taken from it yet

    const auto heard = out.render(0.02);
    EXPECT_GT(heard[0], 0.4f); // 0x4040 is about half scale: no gap before it
    EXPECT_EQ(out.system.isActive(h), ActiveState::Playing);
    EXPECT_EQ(out.system.isActive(none), ActiveState::Stalled); // asked, and it had nothing
}

// A surround stream folds into the two device channels: every speaker is heard on its own side
// (the centre on both, the LFE nowhere), and all channels at full scale at once do not clip.
TEST(Mixer, SurroundStreamsAreFoldedIntoStereo) {
    struct OneChannel {
        std::uint32_t channels = 6;
        std::uint32_t lit = 0;      // the channel that carries the level
        std::int16_t level = 16384; // or every channel, when lit is `channels`
        static std::uint32_t proc(Handle, void* buffer, std::uint32_t length, void* user) {
            const auto& self = *static_cast<OneChannel*>(user);
            const std::uint32_t frames = length / (self.channels * 2);
            auto* out = static_cast<std::int16_t*>(buffer);
            for (std::uint32_t f = 0; f < frames; ++f) {
                for (std::uint32_t c = 0; c < self.channels; ++c)
                    out[f * self.channels + c] =
                        c == self.lit || self.lit == self.channels ? self.level : 0;
            }
            return frames * self.channels * 2;
        }
    };
    // Where each channel is heard: L, R, both, or neither (the LFE).
    const std::map<std::uint32_t, std::string> sides = {
        {3, "L R LR"},       {4, "L R L R"},         {5, "L R LR L R"},
        {6, "L R LR - L R"}, {7, "L R LR - LR L R"}, {8, "L R LR - L R L R"}};
    for (const auto& [channels, layout] : sides) {
        std::istringstream words(layout);
        for (std::uint32_t c = 0; c < channels; ++c) {
            std::string side;
            words >> side;
            ManualOutput out;
            OneChannel source{channels, c};
            const Handle h =
                out.system.createStream(44100, channels, 0, &OneChannel::proc, &source);
            ASSERT_NE(h, 0u);
            ASSERT_TRUE(out.system.play(h, false));
            const auto x = out.render(0.05);
            const float left = x[x.size() - 2], right = x[x.size() - 1];
            const std::string where =
                std::to_string(channels) + " channels, channel " + std::to_string(c);
            EXPECT_EQ(left > 0.05f, side.find('L') != std::string::npos) << where;
            EXPECT_EQ(right > 0.05f, side.find('R') != std::string::npos) << where;
            if (side == "LR") {
                EXPECT_FLOAT_EQ(left, right) << where;
            }
        }
        ManualOutput out;
        OneChannel all{channels, channels, 32000};
        const Handle h = out.system.createStream(44100, channels, 0, &OneChannel::proc, &all);
        ASSERT_TRUE(out.system.play(h, false));
        const auto x = out.render(0.05);
        const float loudest = std::max(x[x.size() - 2], x[x.size() - 1]);
        EXPECT_NEAR(loudest, 32000.0f / 32768.0f, 1e-3) << channels << " channels, all lit";
    }
}

// Starting over (a restart, or play after a seek while paused) drops what the ring held; the
// stream waits for sound that is not dropped, so it never reads as run dry on the way, and once
// it sounds it sounds without a gap.
TEST(Mixer, StartingOverNeverReadsAsStalledAndSoundsWithoutAGap) {
    for (const bool restart : {true, false}) {
        ManualOutput out;
        TestSource level;
        level.kind = TestSource::Kind::Level;
        const Handle h = out.system.createStream(44100, 2, 0, &TestSource::proc, &level);
        out.system.play(h, false);
        out.render(0.1);
        if (restart) {
            ASSERT_TRUE(out.system.stopStream(h));
            ASSERT_TRUE(out.system.play(h, true));
        } else {
            ASSERT_TRUE(out.system.pause(h));
            ASSERT_TRUE(out.system.flush(h));
            ASSERT_TRUE(out.system.play(h, false));
        }
        std::vector<float> heard;
        for (int block = 0; block < 10; ++block) {
            const auto x = channel(out.render(0.01), 0);
            heard.insert(heard.end(), x.begin(), x.end());
            EXPECT_NE(out.system.isActive(h), ActiveState::Stalled)
                << (restart ? "restart" : "seek while paused") << ", block " << block;
        }
        const std::size_t onset = findSound(heard, 0.01f);
        ASSERT_LT(onset, heard.size());
        EXPECT_EQ(findSilence(heard, 8, 1e-4f, onset), heard.size())
            << (restart ? "restart" : "seek while paused");
    }
}

// A seek while the stream has run dry has no old sound to fade: the new sound fades in once,
// without first being faded out and dropped.
TEST(Mixer, FlushOfADryStreamFadesOnlyIn) {
    ManualOutput out;
    EndingSource source{4410};
    const Handle h = out.system.createStream(44100, 2, 0, &EndingSource::proc, &source);
    out.system.play(h, false);
    out.render(0.2);
    ASSERT_EQ(out.system.isActive(h), ActiveState::Stalled);
    source.framesLeft = 44100;
    ASSERT_TRUE(out.system.flush(h));
    const auto x = channel(out.render(0.05), 0);
    const std::size_t onset = findSound(x, 1e-4f);
    ASSERT_LT(onset, x.size());
    for (std::size_t i = onset + 1; i < x.size(); ++i)
        ASSERT_GE(x[i], x[i - 1] - 1e-6f) << "the sound dipped at " << i;
    EXPECT_NEAR(x.back(), static_cast<float>(0x4040) / 32768.0f, 1e-3);
}

namespace {

// A procedure that finds its sound must change at once (the player re-making what is buffered
// after a control moved) flushes its own stream from inside the call: what it wrote before goes
// after a fade, what it writes in that call is heard next. And the stream tells how much of what
// it was given is still unheard.
struct SelfFlushing {
    TestSource level;
    OutputSystem* system = nullptr;
    bool flushNext = false;
    double newAmplitude = -0.5; // of what it makes after the flush
    static std::uint32_t proc(Handle h, void* buffer, std::uint32_t length, void* user) {
        auto& self = *static_cast<SelfFlushing*>(user);
        if (self.flushNext) {
            self.flushNext = false;
            self.level.amplitude = self.newAmplitude;
            EXPECT_TRUE(self.system->flush(h));
        }
        return TestSource::proc(h, buffer, length, &self.level);
    }
};

TEST(Mixer, AProcedureFlushesItsOwnStreamAndKeepsWhatItWritesInThatCall) {
    ManualOutput out;
    SelfFlushing source;
    source.level.kind = TestSource::Kind::Level;
    source.level.amplitude = 0.5;
    source.system = &out.system;
    const Handle h = out.system.createStream(44100, 2, 0, &SelfFlushing::proc, &source);
    out.system.play(h, false);
    out.render(0.1);
    // given minus taken: the rest of the 500 ms buffer
    EXPECT_EQ(out.system.unheard(h),
              static_cast<std::int64_t>(source.level.frame.load() * 4 - out.system.position(h)));
    EXPECT_GT(out.system.unheard(h), 44100 * 4 * 3 / 10);

    source.flushNext = true;
    const auto after = channel(out.render(0.1), 0);
    // the new sound within 60 ms (the old plays on until enough new sound is there to overlap
    // with), the old never again
    EXPECT_NEAR(after[2646], -0.5, 1e-3);
    EXPECT_NEAR(after.back(), -0.5, 1e-3);
    double step = 0.0;
    for (std::size_t i = 1; i < after.size(); ++i)
        step = std::max(step, std::fabs(static_cast<double>(after[i]) - after[i - 1]));
    EXPECT_LT(step, 0.02); // faded over, not jumped
}

// The player re-makes its sound every few tens of milliseconds while a control is dragged: when
// the new sound is already there, old and new overlap in the cross-fade, so a steady sound made
// again the same way goes on without a dip (with too little new sound buffered it fades out and
// in instead, rather than run dry).
TEST(Mixer, ARemadeSoundCrossFadesWithoutADip) {
    ManualOutput out;
    SelfFlushing source;
    source.level.kind = TestSource::Kind::Level;
    source.level.amplitude = 0.5;
    source.newAmplitude = 0.5;
    source.system = &out.system;
    const Handle h = out.system.createStream(44100, 2, 0, &SelfFlushing::proc, &source);
    out.system.play(h, false);
    out.render(0.1);
    std::vector<float> block(ManualOutput::kBlock * 2);
    for (int move = 0; move < 5; ++move) {
        // 30 ms heard since the last refill: the procedure re-makes that much at once
        for (int b = 0; b < 3; ++b)
            output::OutputSystemProbe::mix(out.system, block.data(), ManualOutput::kBlock);
        source.flushNext = true;
        const auto after = channel(out.render(0.03), 0);
        EXPECT_NEAR(*std::min_element(after.begin(), after.end()), 0.5, 2e-3) << "move " << move;
        EXPECT_NEAR(*std::max_element(after.begin(), after.end()), 0.5, 2e-3) << "move " << move;
    }
}

} // namespace
