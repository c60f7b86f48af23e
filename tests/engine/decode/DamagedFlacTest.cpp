// Damaged FLAC files give what can be decoded: a truncated file plays to where its data ends and
// survives a refused seek, a corrupt stretch is skipped (heard as silence, so the time stays
// right), and a file with no audio at all is refused at open.
#include "AudioFixtures.h"

#include "engine/decode/DecodingChannels.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>

using namespace orvanta::engine;
using namespace orvanta::test;

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::size_t kFrames = kRate * 5;

class DamagedFlac : public ::testing::Test {
protected:
    void SetUp() override {
        source = sine(kFrames, 2, kRate, 440.0);
        writeSound(dir.file("good.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, kRate, 2, source);
        good = fileBytes(dir.file("good.flac"));
    }
    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = dir.file(name);
        writeBytes(path, bytes);
        return path;
    }
    // Frames in which the decoded samples match the source (within the codec's rounding: none).
    std::size_t matchingFrames(const std::vector<std::int16_t>& decoded, std::size_t from) const {
        std::size_t same = 0;
        for (std::size_t f = 0; f < decoded.size() / 2 && from + f < kFrames; ++f)
            same += decoded[2 * f] == source[2 * (from + f)] ? 1 : 0;
        return same;
    }

    EngineOptions options;
    DecodingChannels channels{options};
    TempDir dir;
    std::vector<std::int16_t> source;
    std::vector<std::uint8_t> good;
};

} // namespace

TEST_F(DamagedFlac, ATruncatedFilePlaysItsDataAndARefusedSeekDoesNotEndTheChannel) {
    const std::string path = write(
        "cut.flac", std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() * 6 / 10));
    const Handle h = channels.createFile(path, 0, 0, kPlayOnce);
    ASSERT_NE(h, 0u);
    // a seek past where the data ends: refused or not, the channel plays on afterwards
    channels.setPosition(h, kFrames * 9 / 10 * 4);
    ASSERT_TRUE(channels.setPosition(h, kRate * 4));
    const auto block = readFrames(channels, h, kRate, 2);
    ASSERT_EQ(block.size(), std::size_t{kRate} * 2);
    EXPECT_EQ(matchingFrames(block, kRate), std::size_t{kRate});

    ASSERT_TRUE(channels.setPosition(h, 0));
    const auto all = readToEnd(channels, h);
    EXPECT_GT(matchingFrames(all, 0), kFrames / 2);
}

TEST_F(DamagedFlac, ACorruptStretchIsSkippedAndTheRestPlays) {
    auto bytes = good;
    // a few dozen flipped bytes in the first fifth of the audio
    for (std::size_t i = 0; i < 40; ++i)
        bytes[bytes.size() / 10 + i * 97] ^= 0x5A;
    const Handle h = channels.createFile(write("flipped.flac", bytes), 0, 0, kPlayOnce);
    ASSERT_NE(h, 0u);
    const auto all = readToEnd(channels, h);
    // the time is kept: the whole length comes out, and most of it is the music
    EXPECT_EQ(all.size(), kFrames * 2);
    EXPECT_GT(matchingFrames(all, 0), kFrames * 3 / 4);
}

TEST_F(DamagedFlac, AFileWithoutAnyAudioIsRefusedAtOpen) {
    // the stream header (and its length) survives; every audio frame is gone or garbage
    const std::vector<std::uint8_t> headerOnly(good.begin(), good.begin() + 200);
    auto garbage = headerOnly;
    const auto noise = randomBytes(good.size() - 200, 5);
    garbage.insert(garbage.end(), noise.begin(), noise.end());
    EXPECT_EQ(channels.createFile(write("header.flac", headerOnly), 0, 0, kPlayOnce), 0u);
    EXPECT_EQ(channels.createFile(write("garbage.flac", garbage), 0, 0, kPlayOnce), 0u);
}

TEST_F(DamagedFlac, ATruncatedFilePlaysBackwardsFromWhereItsDataEnds) {
    const std::string path =
        write("cut.flac", std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2));
    const Handle decoder = channels.createFile(path, 0, 0, kPlayOnce);
    ASSERT_NE(decoder, 0u);
    const Handle reverse = channels.createReverse(decoder, 0.5f, flags::StageFlags);
    ASSERT_NE(reverse, 0u);
    ASSERT_TRUE(channels.setAttribute(reverse, Attribute::ReverseDirection, kDirectionReverse));
    const auto backward = readToEnd(channels, reverse);
    EXPECT_GT(backward.size(), kFrames * 2 / 3); // most of the half that is there
    EXPECT_EQ(channels.position(reverse), 0u);
}
