// The reverse and tempo stages as the player stacks them: decoder -> reverse -> tempo.
#include "AudioFixtures.h"

#include "engine/decode/DecodingChannels.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>

using namespace orvanta::engine;
using namespace orvanta::test;

namespace {

constexpr std::uint32_t kRate = 44100;

// Owns everything a stage test needs. The helpers return handles into channels, and tests that
// build several chains in a loop free each before the next.
class Stages : public ::testing::Test {
protected:
    // A WAV of distinct frames (or the given samples) and a decoder on it.
    Handle openWav(const std::vector<std::int16_t>& samples, std::uint32_t channelCount = 2,
                   std::uint32_t rate = kRate) {
        // The running number gives each source its own file, so one that is still open is never
        // overwritten.
        const std::string path = dir.file("s" + std::to_string(++files) + ".wav");
        writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, channelCount, samples);
        return channels.createFile(path, 0, 0, kPlayOnce);
    }
    // The player's chain: decoder, reverse stage (2 s blocks), tempo stage, direction forward.
    Handle chain(Handle decoder, float blockSeconds = 2.0f) {
        const Handle reverse = channels.createReverse(decoder, blockSeconds, flags::StageFlags);
        const Handle tempo = channels.createTempo(reverse, flags::StageFlags);
        // A new reverse stage plays backwards from the end, so forward has to be chosen
        // explicitly. The caller gets only the top handle and reaches the reverse stage through
        // tempoSource.
        channels.setAttribute(reverse, Attribute::ReverseDirection, kDirectionForward);
        return tempo;
    }

    // Declared ahead of channels, which is constructed from it; members are initialised in order
    // of declaration.
    EngineOptions options;
    DecodingChannels channels{options};
    TempDir dir;
    int files = 0;
};

// Reverses the order of the frames but not the channels within a frame: L0 R0 L1 R1 becomes L1 R1
// L0 R0.
std::vector<std::int16_t> reversedFrames(std::vector<std::int16_t> samples, std::uint32_t ch) {
    std::vector<std::int16_t> out(samples.size());
    const std::size_t frames = samples.size() / ch;
    for (std::size_t i = 0; i < frames; ++i)
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>((frames - 1 - i) * ch), ch,
                    out.begin() + static_cast<std::ptrdiff_t>(i * ch));
    return out;
}

} // namespace

TEST_F(Stages, ReverseGivesTheSourceFramesInReverseOrderAcrossBlocks) {
    // At 44.1 kHz a 2 s block is 88200 frames, which leaves 11803 for the second one, while 5 s
    // would be 220500 frames, more than the source has.
    const std::size_t frames = 100'003;
    const auto source = distinctFrames(frames, 2);
    // block lengths that divide the source unevenly, and one longer than the source
    for (float block : {2.0f, 0.1f, 0.0501f, 5.0f}) {
        const Handle decoder = openWav(source);
        const Handle reverse = channels.createReverse(decoder, block, flags::StageFlags);
        ASSERT_NE(reverse, 0u);
        EXPECT_EQ(channels.length(reverse), frames * 4);
        EXPECT_EQ(channels.position(reverse), frames * 4); // a reverse play starts at the end
        EXPECT_EQ(readToEnd(channels, reverse, 4608), reversedFrames(source, 2)) << block;
        // Positions are places in the source, so a reverse play counts down and ends at 0.
        EXPECT_EQ(channels.position(reverse), 0u);
        std::int16_t buffer[8];
        // A read past the end returns -1 and must leave the position where it was.
        EXPECT_EQ(channels.getData(reverse, buffer, sizeof buffer), -1);
        EXPECT_EQ(channels.position(reverse), 0u);
        channels.free(reverse);
    }
}

TEST_F(Stages, SwitchingDirectionContinuesFromTheCurrentPosition) {
    const std::size_t frames = 200'000;
    const auto source = distinctFrames(frames, 2);
    const Handle reverse = channels.createReverse(openWav(source), 2.0f, flags::StageFlags);
    ASSERT_TRUE(channels.setAttribute(reverse, Attribute::ReverseDirection, kDirectionForward));
    float direction = 0.0f;
    ASSERT_TRUE(channels.getAttribute(reverse, Attribute::ReverseDirection, direction));
    EXPECT_EQ(direction, kDirectionForward);

    // The read is counted in frames and the vector in samples: 100000 stereo frames are 200000
    // samples.
    EXPECT_EQ(readFrames(channels, reverse, 100'000, 2),
              std::vector<std::int16_t>(source.begin(), source.begin() + 200'000));
    ASSERT_TRUE(channels.setAttribute(reverse, Attribute::ReverseDirection, kDirectionReverse));
    // Switching alone must not move the position, even if the stage has already read further ahead
    // in its block.
    EXPECT_EQ(channels.position(reverse), 100'000u * 4);
    const auto back = readFrames(channels, reverse, 30'000, 2);
    // A position lies between two frames, so going back from 100000 first gives frame 99999 and,
    // after 30000 frames, ends with frame 70000.
    const auto expectedBack = reversedFrames(
        std::vector<std::int16_t>(source.begin() + 70'000 * 2, source.begin() + 100'000 * 2), 2);
    EXPECT_EQ(back, expectedBack);
    EXPECT_EQ(channels.position(reverse), 70'000u * 4);

    // Turning round again at 70000 gives frame 70000 once more, now as the first one forward.
    ASSERT_TRUE(channels.setAttribute(reverse, Attribute::ReverseDirection, kDirectionForward));
    EXPECT_EQ(readFrames(channels, reverse, 10, 2),
              std::vector<std::int16_t>(source.begin() + 70'000 * 2, source.begin() + 70'010 * 2));
}

TEST_F(Stages, ReverseChosenAtTheVeryEndPlaysTheWholeTrackBackwards) {
    const std::size_t frames = 50'000;
    const auto source = distinctFrames(frames, 2);
    for (const float tempoPercent : {0.0f, 20.0f}) {
        SCOPED_TRACE(tempoPercent);
        const Handle tempo = chain(openWav(source));
        ASSERT_TRUE(channels.setAttribute(tempo, Attribute::Tempo, tempoPercent));
        // Plays to the end and changes direction there without a seek, so the chain has to come
        // back to life after it has already reported its end.
        const auto forward = readToEnd(channels, tempo);
        ASSERT_FALSE(forward.empty());
        EXPECT_EQ(channels.position(tempo), frames * 4);

        ASSERT_TRUE(channels.setAttribute(channels.tempoSource(tempo), Attribute::ReverseDirection,
                                          kDirectionReverse));
        const auto backward = readToEnd(channels, tempo);
        // At 0 % the stretcher changes nothing and the samples can be compared exactly. At 20 %
        // only the amount is checked: 50000 / 1.2 is about 41667 frames, give or take 1500.
        if (tempoPercent == 0.0f)
            EXPECT_EQ(backward, reversedFrames(source, 2));
        else // a fifth faster: about 5/6 of the frames
            EXPECT_NEAR(static_cast<double>(backward.size()) / 2, frames / 1.2, frames * 0.03);
        EXPECT_EQ(channels.position(tempo), 0u);
        channels.free(tempo);
    }
}

TEST_F(Stages, TempoAtZeroPassesTheSourceThroughUnchanged) {
    const auto source = distinctFrames(50'001, 2);
    const Handle tempo = chain(openWav(source));
    ASSERT_NE(tempo, 0u);
    // Two bytes per sample turn the vector's size into the length in bytes.
    EXPECT_EQ(channels.length(tempo), source.size() * 2);
    EXPECT_EQ(readToEnd(channels, tempo), source);
    EXPECT_EQ(channels.position(tempo), channels.length(tempo));
}

// The tempo is a change in percent and the pitch a shift in semitones; zero leaves either as it
// is.
struct TempoCase {
    float tempo;
    float pitch;
};

class TempoPosition : public Stages, public ::testing::WithParamInterface<TempoCase> {};

TEST_P(TempoPosition, ReachesTheLengthExactlyAtTheEndAndNeverGoesBack) {
    // The 555 extra frames give 132855 in all, which is no multiple of the 1152 frames read at a
    // time, so the end falls inside a block.
    const std::size_t frames = 3 * kRate + 555;
    const Handle tempo = chain(openWav(sine(frames, 2, kRate, 440.0)));
    ASSERT_TRUE(channels.setAttribute(tempo, Attribute::Tempo, GetParam().tempo));
    ASSERT_TRUE(channels.setAttribute(tempo, Attribute::TempoPitch, GetParam().pitch));
    std::vector<std::int16_t> block(2304);
    std::uint64_t last = 0;
    for (;;) {
        if (channels.getData(tempo, block.data(), 4608) < 0)
            break;
        // The position is measured in the source, not in the output, so it advances faster or
        // slower than the frames handed out. It still may not step back, pass the length or fall
        // inside a frame.
        const std::uint64_t pos = channels.position(tempo);
        ASSERT_GE(pos, last);
        ASSERT_LE(pos, frames * 4);
        ASSERT_EQ(pos % 4, 0u); // whole frames
        last = pos;
    }
    // No rounding remainder may be left: the final position is the exact length for each tempo and
    // pitch.
    EXPECT_EQ(channels.position(tempo), frames * 4);
}

// Covers faster and slower play, a pitch shift alone, and both together in the same and in
// opposite directions.
INSTANTIATE_TEST_SUITE_P(Settings, TempoPosition,
                         ::testing::Values(TempoCase{20, 0}, TempoCase{-45, 0}, TempoCase{45, 0},
                                           TempoCase{0, 7}, TempoCase{-30, -12},
                                           TempoCase{33, 30}));

TEST_F(Stages, TwelveSemitonesUpDoublesTheFrequencyAndKeepsTheLength) {
    const std::size_t frames = 4 * kRate;
    const Handle tempo = chain(openWav(sine(frames, 2, kRate, 1000.0)));
    ASSERT_TRUE(channels.setAttribute(tempo, Attribute::TempoPitch, 12.0f));
    const auto out = readToEnd(channels, tempo);
    EXPECT_NEAR(measureFrequency(out, 2, kRate), 2000.0, 20.0);
    // Only the pitch was changed, so the number of frames has to stay within 1 % of the source's.
    EXPECT_NEAR(static_cast<double>(out.size() / 2), static_cast<double>(frames), frames * 0.01);
}

TEST_F(Stages, TwentyPercentFasterShortensTheOutputAndKeepsThePitch) {
    const std::size_t frames = 6 * kRate;
    const Handle tempo = chain(openWav(sine(frames, 2, kRate, 1000.0)));
    ASSERT_TRUE(channels.setAttribute(tempo, Attribute::Tempo, 20.0f));
    const auto out = readToEnd(channels, tempo);
    // 264600 frames become 220500, with 1 % of tolerance.
    const double expected = static_cast<double>(frames) / 1.2;
    EXPECT_NEAR(static_cast<double>(out.size() / 2), expected, expected * 0.01);
    EXPECT_NEAR(measureFrequency(out, 2, kRate), 1000.0, 10.0);
}

TEST_F(Stages, TempoGivesBackItsSourceAndFreeingItFreesTheWholeChain) {
    const Handle decoder = openWav(distinctFrames(1000, 2));
    const Handle reverse = channels.createReverse(decoder, 2.0f, flags::StageFlags);
    const Handle tempo = channels.createTempo(reverse, flags::StageFlags);
    EXPECT_EQ(channels.tempoSource(tempo), reverse);
    EXPECT_EQ(channels.tempoSource(reverse), 0u); // not a tempo stage
    // A source can feed one tempo stage at a time; a second one is refused with the zero handle.
    EXPECT_EQ(channels.createTempo(reverse, flags::StageFlags), 0u) << "already wrapped";
    ChannelInfo info;
    ASSERT_TRUE(channels.getInfo(tempo, info));
    EXPECT_EQ(info.type, TypeTempo);
    EXPECT_EQ(info.flags, flags::StageFlags);
    EXPECT_EQ(info.frequency, kRate);
    // The tempo stage has no file of its own, so the name it reports comes from the decoder at the
    // bottom of the chain.
    EXPECT_NE(info.fileName.find(".wav"), std::string::npos);

    // One call on the top handle releases all three channels. Each handle is then unknown, and
    // freeing it again reports failure.
    EXPECT_TRUE(channels.free(tempo));
    for (Handle h : {tempo, reverse, decoder}) {
        EXPECT_FALSE(channels.ownsChannel(h));
        EXPECT_FALSE(channels.free(h));
    }

    // without FreeSource the source stays and can be wrapped again
    const Handle kept = openWav(distinctFrames(1000, 2));
    // Created with StreamDecode alone, so the stage does not own its source and freeing it only
    // ends the wrapping.
    const Handle stage = channels.createTempo(kept, flags::StreamDecode);
    EXPECT_TRUE(channels.free(stage));
    EXPECT_TRUE(channels.ownsChannel(kept));
    EXPECT_NE(channels.createTempo(kept, flags::StageFlags), 0u);
}

TEST_F(Stages, EightBitMarkAndFileNameTravelUpTheChain) {
    const std::string path = dir.file("u8.wav");
    // An 8-bit mono file at 22050 Hz differs from the other tests' sources in format, channel
    // count and rate, so what the top stage reports must come from the decoder.
    writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 22050, 1, distinctFrames(500, 1));
    const Handle tempo = chain(channels.createFile(path, 0, 0, flags::DecoderFlags));
    ChannelInfo info;
    ASSERT_TRUE(channels.getInfo(tempo, info));
    EXPECT_EQ(info.flags, flags::StageFlags | flags::Sample8Bits);
    EXPECT_EQ(info.fileName, path);
    EXPECT_EQ(info.frequency, 22050u);
}

TEST_F(Stages, SeekingTheTempoStageSeeksTheChainAndClearsTheStretcher) {
    const std::size_t frames = 5 * kRate;
    const auto source = distinctFrames(frames, 2);
    const Handle tempo = chain(openWav(source));
    ASSERT_TRUE(channels.setAttribute(tempo, Attribute::Tempo, 25.0f));
    // Leaves the stretcher with sound from near the start of the source, which would be heard
    // after the seek if it were not discarded.
    readFrames(channels, tempo, 20'000, 2);

    const std::uint64_t target = 3 * kRate * 4;
    ASSERT_TRUE(channels.setPosition(tempo, target));
    // The new position holds before anything is read, with nothing subtracted for sound that was
    // still buffered.
    EXPECT_EQ(channels.position(tempo), target);
    // back at 0 % tempo the stretcher is out of the way: the next frames are the source's there
    ASSERT_TRUE(channels.setAttribute(tempo, Attribute::Tempo, 0.0f));
    ASSERT_TRUE(channels.setPosition(tempo, target));
    EXPECT_EQ(readFrames(channels, tempo, 100, 2),
              std::vector<std::int16_t>(source.begin() + 3 * kRate * 2,
                                        source.begin() + (3 * kRate + 100) * 2));
}

TEST_F(Stages, LoopOnTheTempoStageLoopsTheWholeChain) {
    const std::size_t frames = 7000;
    const auto source = distinctFrames(frames, 2);
    // decoder's own loop flag set as the player sets it: the stages still end unless looped
    const std::string path = dir.file("l.wav");
    writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2, source);
    const Handle tempo = chain(channels.createFile(path, 0, 0, flags::DecoderFlags));
    // A single pass first: a loop that started here would make the read run past the source's
    // size.
    EXPECT_EQ(readToEnd(channels, tempo), source);

    channels.setPosition(tempo, 0);
    // The third argument picks the flag to change and the second gives its new value; both are
    // needed to switch the loop on.
    channels.setFlags(tempo, flags::SampleLoop, flags::SampleLoop);
    // 15000 frames, so the play wraps twice, at frames 7000 and 14000, and goes 1000 frames into a
    // third pass.
    const auto looped = readFrames(channels, tempo, frames * 2 + 1000, 2);
    for (std::size_t i = 0; i < looped.size(); ++i)
        ASSERT_EQ(looped[i], source[i % source.size()]) << i;

    // backwards, the loop starts again at the end
    ASSERT_TRUE(channels.setAttribute(channels.tempoSource(tempo), Attribute::ReverseDirection,
                                      kDirectionReverse));
    // From frame 100 backwards, the outputs 0 to 99 are the source frames 99 down to 0, and output
    // 100 is the last frame, 6999.
    ASSERT_TRUE(channels.setPosition(tempo, 100 * 4));
    const auto backLoop = readFrames(channels, tempo, 200, 2);
    EXPECT_EQ(backLoop[99 * 2], source[0]);
    EXPECT_EQ(backLoop[100 * 2], source[(frames - 1) * 2]);

    // with the stretcher working the loop keeps going past the length
    ASSERT_TRUE(channels.setAttribute(channels.tempoSource(tempo), Attribute::ReverseDirection,
                                      kDirectionForward));
    ASSERT_TRUE(channels.setAttribute(tempo, Attribute::Tempo, 30.0f));
    channels.setPosition(tempo, 0);
    // At 30 % faster, 21000 output frames use up about 27300 source frames, nearly four passes. A
    // loop that broke at a wrap would return fewer.
    EXPECT_EQ(readFrames(channels, tempo, frames * 3, 2).size(), frames * 3 * 2);
    // The position folds back at each wrap instead of adding up over the passes.
    EXPECT_LT(channels.position(tempo), frames * 4);
}

// Click tracks through the tempo stage: every click is still heard at +45 % and -45 %, and heard
// once. A stretcher that works in long sequences drops whatever short sound falls between two of
// them when it plays faster, and says it twice when it plays slower.
struct ClickTrack {
    double clickMs;
    std::size_t drift; // frames each gap is longer than the one before, against the sequences
};

class ClickTracks : public Stages, public ::testing::WithParamInterface<ClickTrack> {};

TEST_P(ClickTracks, TheTempoStageKeepsEveryClick) {
    constexpr int kClicks = 30;
    const double kClickMs = GetParam().clickMs;
    // Gives 44, 88 and 220 frames for clicks of 1, 2 and 5 ms.
    const std::size_t clickFrames = static_cast<std::size_t>(kRate * kClickMs / 1000);
    std::vector<std::size_t> starts;
    // Half a second of silence comes before the first click.
    std::size_t frames = kRate / 2;
    for (int i = 0; i < kClicks; ++i) {
        starts.push_back(frames);
        // 2 s apart, each a little later against the stretcher's sequences than the last
        frames += 2 * kRate + static_cast<std::size_t>(i) * GetParam().drift;
    }
    // After the loop, frames is where one more click would start, so the last click is followed by
    // more than two seconds of silence and isn't cut off by the end.
    std::vector<std::int16_t> source(frames * 2, 0);
    for (const std::size_t start : starts)
        for (std::size_t k = 0; k < clickFrames; ++k) {
            // Half a sine wave as the envelope: the click rises from zero and returns to it, so
            // its edges add no sharp steps of their own.
            const double window =
                std::sin(M_PI * static_cast<double>(k) / static_cast<double>(clickFrames));
            // A 4 kHz tone at 0.8 of full scale; even the 1 ms click holds about four cycles of
            // it.
            const double v =
                0.8 * window * std::sin(2 * M_PI * 4000.0 * static_cast<double>(k) / kRate);
            source[(start + k) * 2] = source[(start + k) * 2 + 1] =
                static_cast<std::int16_t>(std::lrint(v * 32767));
        }

    for (const float tempoPercent : {45.0f, -45.0f}) {
        SCOPED_TRACE(tempoPercent);
        const Handle tempo = chain(openWav(source));
        ASSERT_TRUE(channels.setAttribute(tempo, Attribute::Tempo, tempoPercent));
        const auto out = readToEnd(channels, tempo);
        // Clicks heard: runs above a third of the click's height; a run within 0.3 s of the last
        // is the same click (a click said twice comes within one sequence of itself).
        std::vector<double> heard;
        std::vector<double> echoes;
        double last = -1.0;
        for (std::size_t i = 0; i < out.size() / 2; ++i) {
            // Anything below about 8738 counts as silence, a third of the click's peak of roughly
            // 26214.
            if (std::abs(out[i * 2]) < 0.8 * 32767 / 3)
                continue;
            const double at = static_cast<double>(i) / kRate;
            // The gap runs from the latest loud sample, not from the start of the click. More than
            // 0.3 s begins a new click, while 6 ms to 0.3 s means that it was said again. Shorter
            // gaps are the quiet moments between the swings of one click: the 4 kHz tone crosses
            // zero every 0.125 ms.
            if (last < 0 || at - last > 0.3)
                heard.push_back(at);
            else if (at - last > 0.006)
                echoes.push_back(at);
            // Updated at each loud sample, so that a long click doesn't count as its own echo.
            last = at;
        }
        // Each of the thirty clicks has to be there: a lower count means that some were dropped
        // between sequences.
        EXPECT_EQ(heard.size(), static_cast<std::size_t>(kClicks));
        EXPECT_TRUE(echoes.empty()) << echoes.size() << " clicks heard twice";
        // the spacing follows the tempo: 2 s become 2 / 1.45 s and 2 / 0.55 s
        if (heard.size() >= 2) {
            // The drift is multiplied by the click's index, so the first gap is exactly 2 s and
            // the result is known: about 1.379 s at +45 % and 3.636 s at -45 %.
            EXPECT_NEAR(heard[1] - heard[0], 2.0 / (1.0 + tempoPercent / 100.0), 0.03);
        }
        channels.free(tempo);
    }
}

// A small drift moves the clicks slowly through the stretcher's sequences, 50 frames more per gap,
// and the large ones scatter them, so that they meet many different places within a sequence.
INSTANTIATE_TEST_SUITE_P(Clicks, ClickTracks,
                         ::testing::Values(ClickTrack{1.0, 977}, ClickTrack{1.0, 50},
                                           ClickTrack{2.0, 331}, ClickTrack{5.0, 1499}));
