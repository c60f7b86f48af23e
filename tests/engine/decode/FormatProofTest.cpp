// Which decoder takes a file: MPEG audio only where its frames prove it, so modules whose sample
// data is full of frame-sync patterns reach the module loader, while real MP3 files in all their
// usual shapes keep opening with their exact length.
#include "AudioFixtures.h"

#include "engine/decode/DecodingChannels.h"
#include "engine/decode/Mp3Decoder.h"
#include "engine/decode/MpegProbe.h"

#include <gtest/gtest.h>

#include <functional>

using namespace orvanta::engine;
using namespace orvanta::test;

namespace {

// A square wave with pairs of MPEG-1 layer III headers (128 kbit/s, 44.1 kHz, 417-byte frames):
// the second of each pair sits where the first one's frame ends, which is all a lenient decoder
// checks before it locks on, but no third follows.
std::vector<std::uint8_t> syncFilledSample(std::size_t size) {
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>((i / 32) % 2 == 0 ? 100 : 156);
    const std::uint8_t header[] = {0xFF, 0xFB, 0x90, 0x64};
    for (std::size_t at = 64; at + 417 + 4 <= size; at += 1000) {
        for (const std::size_t frame : {at, at + 417})
            std::copy(std::begin(header), std::end(header),
                      data.begin() + static_cast<long>(frame));
    }
    return data;
}

class FormatProof : public ::testing::Test {
protected:
    EngineOptions options;
    DecodingChannels channels{options};
    TempDir dir;
};

} // namespace

TEST_F(FormatProof, ModulesFullOfFrameSyncsOpenAsModulesWithTheirFullLength) {
    for (const bool fifteenSamples : {false, true}) {
        SCOPED_TRACE(fifteenSamples ? "15 samples, no magic" : "M.K.");
        const auto bytes = tinyModule(syncFilledSample(16000), fifteenSamples);
        // the same song with sample data that nothing mistakes for MPEG audio
        const std::string cleanPath = dir.file("clean.mod");
        writeBytes(cleanPath, tinyModule(std::vector<std::uint8_t>(16000, 100), fifteenSamples));
        const Handle clean = channels.createModule(cleanPath, 0, 0, kPlayOnce, 44100);
        ASSERT_NE(clean, 0u);
        const std::string path = dir.file(fifteenSamples ? "old.mod" : "mk.mod");
        writeBytes(path, bytes);

        EXPECT_EQ(findMpegAudioStart(bytes.data(), bytes.size()), -1);
        EXPECT_EQ(openMp3(std::make_unique<MemoryByteSource>(bytes), true), nullptr);
        // what the player does: the stream decoders first, then the module loader
        EXPECT_EQ(channels.createFile(path, 0, 0, kPlayOnce), 0u);
        const Handle module = channels.createModule(path, 0, 0, kPlayOnce, 44100);
        ASSERT_NE(module, 0u);
        EXPECT_EQ(channels.length(module), channels.length(clean));
        EXPECT_GT(channels.length(module), 4u * 44100); // more than a second
    }
}

TEST_F(FormatProof, RandomDataIsNotMpegAudio) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        auto bytes = randomBytes(64 * 1024, seed);
        // a frame header at the very start, and garbage where the next should be
        const std::uint8_t header[] = {0xFF, 0xFB, 0x90, 0x64};
        std::copy(std::begin(header), std::end(header), bytes.begin());
        EXPECT_EQ(findMpegAudioStart(bytes.data(), bytes.size()), -1) << "seed " << seed;
        EXPECT_EQ(openMp3(std::make_unique<MemoryByteSource>(bytes), seed % 2 == 0), nullptr)
            << "seed " << seed;
    }
}

namespace {

struct Mp3Variant {
    const char* name;
    std::uint32_t rate;
    std::uint32_t channels;
    Mp3Encoding encoding;
    // Wraps the encoded frames as such files come: tags before or after, junk in front.
    std::function<std::vector<std::uint8_t>(std::vector<std::uint8_t>)> wrap;
};

std::vector<std::uint8_t> id3v2(std::size_t body) {
    std::vector<std::uint8_t> tag = {'I', 'D', '3', 3, 0, 0};
    for (int shift : {21, 14, 7, 0})
        tag.push_back(static_cast<std::uint8_t>((body >> shift) & 0x7F));
    // a picture-sized body of bytes full of syncs, as cover art is
    for (std::size_t i = 0; i < body; ++i)
        tag.push_back(static_cast<std::uint8_t>(i % 7 == 0 ? 0xFF : i % 251));
    return tag;
}

std::vector<std::uint8_t> joined(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::uint8_t> trailingTags() {
    std::vector<std::uint8_t> ape(32, 0);
    const char apeMagic[] = "APETAGEX";
    std::copy(apeMagic, apeMagic + 8, ape.begin());
    std::vector<std::uint8_t> id3v1(128, ' ');
    id3v1[0] = 'T';
    id3v1[1] = 'A';
    id3v1[2] = 'G';
    return joined(ape, id3v1);
}

std::vector<std::uint8_t> asIs(std::vector<std::uint8_t> frames) {
    return frames;
}

const Mp3Variant kMp3Variants[] = {
    {"Cbr", 44100, 2, {}, asIs},
    {"LargeId3v2",
     44100,
     2,
     {},
     [](std::vector<std::uint8_t> f) { return joined(id3v2(300'000), f); }},
    {"StackedId3v2Tags",
     44100,
     2,
     {},
     [](std::vector<std::uint8_t> f) { return joined(joined(id3v2(1000), id3v2(40'000)), f); }},
    {"TagsAtTheEnd",
     44100,
     2,
     {},
     [](std::vector<std::uint8_t> f) { return joined(f, trailingTags()); }},
    {"JunkBeforeTheFirstFrame",
     44100,
     2,
     {},
     [](std::vector<std::uint8_t> f) {
         std::vector<std::uint8_t> junk(3000, 0);
         junk[100] = 0xFF; // a sync with nothing behind it
         junk[101] = 0xFB;
         junk[102] = 0x90;
         return joined(junk, f);
     }},
    {"VbrWithInfoFrame", 44100, 2, {128, true, false}, asIs},
    {"FreeFormat", 44100, 2, {200, false, true}, asIs},
    {"Mono", 44100, 1, {64, false, false}, asIs},
    {"EightKilohertz", 8000, 1, {32, false, false}, asIs},
};

class Mp3Variants : public ::testing::TestWithParam<Mp3Variant> {
protected:
    EngineOptions options;
    DecodingChannels channels{options};
    TempDir dir;
};

} // namespace

TEST_P(Mp3Variants, OpenAsMp3WithTheExactLength) {
    const Mp3Variant& v = GetParam();
    const std::size_t frames = v.rate * 2 + 123;
    const auto tone = sine(frames, v.channels, v.rate, v.rate / 100.0);
    const std::string path = dir.file("tone.mp3");
    writeBytes(path, v.wrap(encodeMp3(v.rate, v.channels, tone, v.encoding)));

    for (const bool prescan : {false, true}) {
        SCOPED_TRACE(prescan ? "prescan" : "no prescan");
        const Handle h =
            channels.createFile(path, 0, 0, kPlayOnce | (prescan ? flags::StreamPrescan : 0u));
        ASSERT_NE(h, 0u);
        ChannelInfo info;
        ASSERT_TRUE(channels.getInfo(h, info));
        EXPECT_EQ(info.type, TypeMp3);
        EXPECT_EQ(info.frequency, v.rate);
        EXPECT_EQ(info.channels, v.channels);
        const auto decoded = readToEnd(channels, h);
        const std::uint64_t frameBytes = 2ull * v.channels;
        EXPECT_EQ(decoded.size() * 2, channels.length(h));
        if (!v.encoding.freeFormat || prescan) {
            EXPECT_EQ(channels.length(h), frames * frameBytes);
        }
        EXPECT_NEAR(measureFrequency(decoded, v.channels, v.rate), v.rate / 100.0,
                    v.rate / 100.0 * 0.02);
        channels.free(h);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, Mp3Variants, ::testing::ValuesIn(kMp3Variants),
                         [](const auto& param) { return std::string(param.param.name); });
