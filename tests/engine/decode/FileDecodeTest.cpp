// Decoding channels from files: exact lengths, channel information, seeks that land on the frame
// asked for and give what a linear decode gives, and the loop flag.
#include "AudioFixtures.h"

#include "engine/decode/DecodingChannels.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

using namespace orvanta::engine;
using namespace orvanta::test;

namespace {

constexpr std::uint32_t kRate = 44100;

struct LosslessCase {
    // This becomes the suffix of the test's name, so it must be unique in the table and hold
    // nothing but letters, digits and underscores, as GoogleTest requires.
    const char* name;
    const char* file;
    // A libsndfile container type combined with a sample encoding.
    int format;
    std::uint32_t channels;
};

// Each entry stores 16-bit samples without loss, which is what lets the test compare decoded
// samples for equality rather than closeness.
const LosslessCase kLossless[] = {
    {"Wav16Stereo", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2},
    {"Wav16Mono", "m.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1},
    {"Aiff", "a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2},
    {"Flac", "a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2},
    {"WavSixChannels", "six.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 6},
};

class LosslessFile : public ::testing::TestWithParam<LosslessCase> {
protected:
    EngineOptions options;
    DecodingChannels channels{options};
    TempDir dir;
};

} // namespace

// One channel is used throughout: it is first read to its end, then moved back by seeks, so this
// also shows that a finished channel can be played again.
TEST_P(LosslessFile, DecodesEveryFrameExactlyAndSeeksToTheFrameAsked) {
    const LosslessCase& c = GetParam();
    const std::size_t frames = 100'003; // not a multiple of any block size
    const auto source = distinctFrames(frames, c.channels);
    const std::string path = dir.file(c.file);
    writeSound(path, c.format, kRate, c.channels, source);

    const Handle h = channels.createFile(path, 0, 0, kPlayOnce);
    ASSERT_NE(h, 0u);
    // Lengths and positions are in bytes of 16-bit output, so a frame takes 2 bytes per channel: 4
    // for stereo, 12 for six channels.
    const std::uint64_t frameBytes = 2ull * c.channels;
    EXPECT_EQ(channels.length(h), frames * frameBytes);
    EXPECT_EQ(readToEnd(channels, h), source);
    EXPECT_EQ(channels.position(h), frames * frameBytes);

    // The targets are the start, one frame in, two odd places in the middle (4097 and 50,001), and
    // 100,000, which leaves three frames to read.
    for (std::size_t target :
         {std::size_t{0}, std::size_t{1}, std::size_t{4097}, frames / 2, frames - 3}) {
        ASSERT_TRUE(channels.setPosition(h, target * frameBytes)) << target;
        EXPECT_EQ(channels.position(h), target * frameBytes);
        const auto got = readFrames(channels, h, 1000, c.channels);
        const auto begin = source.begin() + static_cast<std::ptrdiff_t>(target * c.channels);
        // The expected run is cut at the end of the source. For target 100,000 it is min(1000, 3)
        // = 3 frames, which is 18 samples with six channels.
        const auto end = begin + static_cast<std::ptrdiff_t>(
                                     std::min<std::size_t>(1000, frames - target) * c.channels);
        // With both ends given for both ranges, std::equal also compares their lengths, so a read
        // that is too short or too long fails here.
        EXPECT_TRUE(std::equal(got.begin(), got.end(), begin, end)) << "seek to frame " << target;
    }
    // One frame beyond the length must be refused, not clamped to the end.
    EXPECT_FALSE(channels.setPosition(h, (frames + 1) * frameBytes));
}

// The outer param is GoogleTest's description of the instance; its own param member is the
// LosslessCase.
INSTANTIATE_TEST_SUITE_P(Formats, LosslessFile, ::testing::ValuesIn(kLossless),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(FileDecode, InfoCarriesCreationFlagsTypeAndName) {
    EngineOptions options;
    DecodingChannels channels(options);
    TempDir dir;
    const std::string path = dir.file("info.flac");
    writeSound(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 1, distinctFrames(1000, 1));
    const Handle h = channels.createFile(path, 0, 0, kPlayOnce);
    ASSERT_NE(h, 0u);
    ChannelInfo info;
    ASSERT_TRUE(channels.getInfo(h, info));
    EXPECT_EQ(info.frequency, 48000u);
    EXPECT_EQ(info.channels, 1u);
    // A 16-bit source adds nothing to the creation flags, unlike the 8-bit file in the next test.
    EXPECT_EQ(info.flags, kPlayOnce);
    EXPECT_EQ(info.type, TypeFile);
    EXPECT_EQ(info.fileName, path);
}

TEST(FileDecode, EightBitFilesComeOutAsSixteenBitAndSayTheyAreEightBit) {
    EngineOptions options;
    DecodingChannels channels(options);
    TempDir dir;
    const std::string path = dir.file("u8.wav");
    std::vector<std::int16_t> source(2000);
    // The values run from -128 * 256 = -32768 to 127 * 256 = 32512 with a zero low byte. The cast
    // to int comes before the subtraction, which would otherwise wrap in unsigned arithmetic.
    for (std::size_t i = 0; i < source.size(); ++i) // values 8-bit storage keeps exactly
        source[i] = static_cast<std::int16_t>((static_cast<int>(i % 256) - 128) * 256);
    writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 2, source);

    const Handle h = channels.createFile(path, 0, 0, kPlayOnce);
    ASSERT_NE(h, 0u);
    ChannelInfo info;
    ASSERT_TRUE(channels.getInfo(h, info));
    EXPECT_EQ(info.flags, kPlayOnce | flags::Sample8Bits);
    // The length counts the 16-bit output: 2000 samples give 4000 bytes, twice what their 8-bit
    // form takes in the file.
    EXPECT_EQ(channels.length(h), source.size() * 2);
    EXPECT_EQ(readToEnd(channels, h), source);
}

TEST(FileDecode, FloatFilesAreScaledToSixteenBitFullScale) {
    EngineOptions options;
    DecodingChannels channels(options);
    TempDir dir;
    const std::string path = dir.file("f.wav");
    const auto source = sine(4410, 1, kRate, 441.0, 0.9);
    std::vector<float> stored(source.size());
    // Dividing by 32768 maps 16-bit full scale to 1.0, so 16384 is stored as 0.5 and the decoder
    // has to multiply by the same factor.
    for (std::size_t i = 0; i < source.size(); ++i)
        stored[i] = static_cast<float>(source[i]) / 32768.0f;
    // Scaled, this is 49152, which would turn into -16384 if it were merely cut to 16 bits.
    stored[100] = 1.5f; // beyond full scale: must saturate, not wrap
    // For writing, libsndfile takes the rate, channel count and format from this structure, so
    // they must be filled in before sf_open.
    SF_INFO sfInfo{};
    sfInfo.samplerate = kRate;
    sfInfo.channels = 1;
    sfInfo.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &sfInfo);
    ASSERT_NE(file, nullptr);
    sf_writef_float(file, stored.data(), static_cast<sf_count_t>(stored.size()));
    // Closing completes the file on disk, so it has to come before the channel opens the same
    // path.
    sf_close(file);
    const Handle h = channels.createFile(path, 0, 0, kPlayOnce);
    ASSERT_NE(h, 0u);
    const auto got = readToEnd(channels, h);
    ASSERT_EQ(got.size(), source.size());
    // One step of difference is allowed for rounding. Sample 100 is left out because it was
    // overwritten and has its own check below.
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (i != 100) {
            ASSERT_NEAR(got[i], source[i], 1) << i;
        }
    }
    // The loudest positive 16-bit value, which shows that the sample saturated.
    EXPECT_EQ(got[100], 32767);
}

TEST(FileDecode, OffsetAndLengthSelectAWindowOfTheFile) {
    // A WAV stored inside a larger file (after 1000 bytes of something else) opens from there.
    EngineOptions options;
    DecodingChannels channels(options);
    TempDir dir;
    const std::string wav = dir.file("inner.wav");
    const auto source = distinctFrames(5000, 2);
    writeSound(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2, source);
    std::ifstream in(wav, std::ios::binary);
    // Stream buffer iterators hand over the raw bytes, without the whitespace skipping of
    // formatted input; the empty braces make the end iterator.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // The outer file is 1000 noise bytes, the WAV, then 500 more noise bytes, so the window has
    // foreign data on both sides.
    std::vector<std::uint8_t> outer = randomBytes(1000, 7);
    outer.insert(outer.end(), bytes.begin(), bytes.end());
    const auto trailer = randomBytes(500, 8);
    outer.insert(outer.end(), trailer.begin(), trailer.end());
    const std::string path = dir.file("outer.bin");
    writeBytes(path, outer);

    // The offset skips the leading noise and the length stops before the trailer. Equality with
    // the source shows that neither reached the output.
    const Handle h = channels.createFile(path, 1000, bytes.size(), kPlayOnce);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(readToEnd(channels, h), source);
}

TEST(FileDecode, OggVorbisAndOpusHaveTheirExactLength) {
    EngineOptions options;
    DecodingChannels channels(options);
    TempDir dir;
    // The extra 123 frames keep the length off a whole number of 20 ms Opus packets (960 frames
    // each), so padding left in at the end would show up in the length.
    const std::size_t frames = 48000 + 123;
    const auto tone = sine(frames, 2, 48000, 1000.0);
    for (int format : {SF_FORMAT_OGG | SF_FORMAT_VORBIS, SF_FORMAT_OGG | SF_FORMAT_OPUS}) {
        const std::string path =
            dir.file(format == (SF_FORMAT_OGG | SF_FORMAT_VORBIS) ? "v.ogg" : "o.opus");
        writeSound(path, format, 48000, 2, tone);
        const Handle h = channels.createFile(path, 0, 0, kPlayOnce);
        ASSERT_NE(h, 0u) << path;
        EXPECT_EQ(channels.length(h), frames * 4) << path;
        const auto got = readToEnd(channels, h);
        EXPECT_EQ(got.size(), frames * 2) << path;
        // Both codecs are lossy, so the content is checked by its pitch and not sample by sample.
        EXPECT_NEAR(measureFrequency(got, 2, 48000), 1000.0, 5.0) << path;
    }
}

// Ogg files store surround sound in Vorbis order (centre second, LFE last); the decoder hands it
// on in WAVE order. Each stored channel carries its own low tone (low enough to pass an LFE
// channel), so the tone heard on each channel shows where it came from.
TEST(FileDecode, OggSurroundComesOutInWaveChannelOrder) {
    // In the six-channel case, WAVE order is left, right, centre, LFE and the two rear channels.
    // Its right channel is therefore stored channel 2, its centre stored channel 1, and its LFE
    // stored channel 5.
    struct Case {
        std::uint32_t channels;
        std::vector<std::uint32_t> waveFromStored; // WAVE channel i is stored channel [i]
    };
    const Case cases[] = {
        {3, {0, 2, 1}}, {4, {0, 1, 2, 3}}, {6, {0, 2, 1, 5, 3, 4}}, {8, {0, 2, 1, 7, 5, 6, 3, 4}}};
    // Stored channels 0 to 7 get 40 to 110 Hz in steps of 10, so the 3 Hz tolerance below cannot
    // take one channel for its neighbour.
    auto toneOf = [](std::uint32_t stored) { return 40.0 + 10.0 * stored; };
    EngineOptions options;
    DecodingChannels channels(options);
    TempDir dir;
    const std::size_t frames = 48000;
    for (int format : {SF_FORMAT_OGG | SF_FORMAT_VORBIS, SF_FORMAT_OGG | SF_FORMAT_OPUS}) {
        for (const Case& c : cases) {
            std::vector<std::int16_t> stored(frames * c.channels);
            for (std::uint32_t ch = 0; ch < c.channels; ++ch) {
                const auto tone = sine(frames, 1, 48000, toneOf(ch));
                // Samples are interleaved, so channel ch of frame f sits at f * channels + ch.
                // Halving the amplitude leaves the measured frequency alone.
                for (std::size_t f = 0; f < frames; ++f)
                    stored[f * c.channels + ch] = static_cast<std::int16_t>(tone[f] / 2);
            }
            const std::string path = dir.file("s" + std::to_string(c.channels) +
                                              (format & SF_FORMAT_OPUS ? ".opus" : ".ogg"));
            writeSound(path, format, 48000, c.channels, stored);
            const Handle h = channels.createFile(path, 0, 0, kPlayOnce);
            ASSERT_NE(h, 0u) << path;
            const auto got = readToEnd(channels, h);
            ASSERT_EQ(got.size(), frames * c.channels) << path;
            for (std::uint32_t ch = 0; ch < c.channels; ++ch) {
                std::vector<std::int16_t> one;
                // The first 12,000 frames are left out so that the codec's start does not sway the
                // measurement. The remaining 36,000 still hold 30 cycles of the lowest tone.
                for (std::size_t f = frames / 4; f < frames; ++f)
                    one.push_back(got[f * c.channels + ch]);
                // The channel heard at WAVE position ch must carry the tone of the stored channel
                // it came from: with six channels, position 3 expects stored channel 5, which is
                // 90 Hz.
                EXPECT_NEAR(measureFrequency(one, 1, 48000), toneOf(c.waveFromStored[ch]), 3.0)
                    << path << ", channel " << ch;
            }
        }
    }
}

TEST(FileDecode, Mp3HasItsExactLengthAndSeeksLikeALinearDecode) {
    EngineOptions options;
    DecodingChannels channels(options);
    TempDir dir;
    // 133,077 frames are 115 MPEG frames of 1152 and 597 more, so the encoder has to pad the last
    // one and the decoder must trim it for the length to match.
    const std::size_t frames = 3 * kRate + 777;
    const std::string path = dir.file("tone.mp3");
    writeMp3(path, kRate, 2, sine(frames, 2, kRate, 1000.0));

    const Handle h = channels.createFile(path, 0, 0, kPlayOnce);
    ASSERT_NE(h, 0u);
    ChannelInfo info;
    ASSERT_TRUE(channels.getInfo(h, info));
    EXPECT_EQ(info.type, TypeMp3);
    EXPECT_EQ(info.frequency, kRate);
    EXPECT_EQ(channels.length(h), frames * 4);
    // MP3 is lossy, so the source cannot serve as the reference. This linear decode does, and the
    // seeks below must reproduce it sample for sample.
    const auto linear = readToEnd(channels, h);
    ASSERT_EQ(linear.size(), frames * 2); // gapless: no encoder delay, no padding
    EXPECT_NEAR(measureFrequency(linear, 2, kRate), 1000.0, 2.0);

    // Frame 1153 lies just past the first 1152-sample MPEG frame. Layer III frames overlap and may
    // borrow bits from earlier ones, so landing inside the stream takes more than decoding from
    // the target's own frame.
    for (std::size_t target :
         {std::size_t{0}, std::size_t{1153}, std::size_t{50'001}, frames - 100}) {
        ASSERT_TRUE(channels.setPosition(h, target * 4)) << target;
        EXPECT_EQ(channels.position(h), target * 4);
        const auto got = readFrames(channels, h, 2000, 2);
        const auto begin = linear.begin() + static_cast<std::ptrdiff_t>(target * 2);
        const std::size_t n = std::min<std::size_t>(2000, frames - target) * 2;
        // The size must be settled first, because the three-iterator std::equal below reads as
        // many reference samples as got holds. For the last target that is 100 frames, or 200
        // samples.
        ASSERT_EQ(got.size(), n);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), begin)) << "seek to frame " << target;
    }
}

TEST(FileDecode, ModuleRendersSixteenBitStereoAtTheAskedOrDeviceRate) {
    EngineOptions options;
    // A rate unlike the 44,100 asked for further down, so the two sources of the rate cannot be
    // confused.
    options.deviceRate = 32000;
    DecodingChannels channels(options);
    TempDir dir;
    const std::string path = dir.file("tiny.mod");
    writeTinyModule(path);

    // A rate of 0 asks for the device rate, which the frequency check below expects to be 32,000.
    const Handle atDevice = channels.createModule(path, 0, 0, flags::ModuleFlags, 0);
    ASSERT_NE(atDevice, 0u);
    ChannelInfo info;
    ASSERT_TRUE(channels.getInfo(atDevice, info));
    EXPECT_EQ(info.frequency, 32000u);
    EXPECT_EQ(info.channels, 2u);
    EXPECT_EQ(info.type, TypeModule);
    EXPECT_EQ(info.flags, flags::ModuleFlags);

    const Handle h = channels.createModule(path, 0, 0, flags::ModuleFlags, 44100);
    ASSERT_NE(h, 0u);
    const std::uint64_t length = channels.length(h);
    // Bytes divided by 44,100 frames of 4 bytes give seconds.
    EXPECT_NEAR(static_cast<double>(length) / (44100.0 * 4), kTinyModuleSeconds, 0.05);
    const auto all = readToEnd(channels, h);
    EXPECT_EQ(all.size() * 2, length);
    EXPECT_GT(*std::max_element(all.begin(), all.end()), 1000); // it made sound
    // Dividing by 4 and multiplying back rounds the midpoint down to a whole stereo frame: a
    // length of 1004 gives 502, then 500, and 504 bytes must remain.
    EXPECT_TRUE(channels.setPosition(h, length / 2 / 4 * 4));
    EXPECT_EQ(readToEnd(channels, h).size() * 2, length - length / 2 / 4 * 4);
}

TEST(FileDecode, LoopFlagContinuesFromTheStartWithNoGap) {
    EngineOptions options;
    DecodingChannels channels(options);
    TempDir dir;
    const std::size_t frames = 3000; // not a multiple of the read block
    const auto source = distinctFrames(frames, 2);
    const std::string path = dir.file("loop.wav");
    writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2, source);
    const Handle h = channels.createFile(path, 0, 0, kPlayOnce);
    ASSERT_NE(h, 0u);
    // The second argument holds the new values and the third selects which flags change. The
    // returned flags already include the change.
    EXPECT_EQ(channels.setFlags(h, flags::SampleLoop, flags::SampleLoop) & flags::SampleLoop,
              flags::SampleLoop);

    // 9010 frames make three full passes and ten frames of a fourth, so the read crosses the loop
    // point three times.
    const auto got = readFrames(channels, h, frames * 3 + 10, 2);
    ASSERT_EQ(got.size(), (frames * 3 + 10) * 2);
    // The source holds 6000 samples, so sample 6000 must equal sample 0 again; a gap or a repeated
    // frame at the join would shift what follows.
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], source[i % source.size()]) << "sample " << i;

    // without the flag it ends: fewer bytes, then -1 and the position at the length
    EXPECT_EQ(channels.setFlags(h, 0, flags::SampleLoop) & flags::SampleLoop, 0u);
    // This needs the loop flag cleared first, since a looping channel has no end to reach. It
    // plays out the pass that the earlier read left at frame 10.
    readToEnd(channels, h);
    std::int16_t block[64];
    // The size is passed in bytes, 128 for 64 samples. At the end the call returns -1 rather than
    // 0, and the position stays at 12,000 bytes.
    EXPECT_EQ(channels.getData(h, block, sizeof block), -1);
    EXPECT_EQ(channels.position(h), frames * 4);
}
