// Sources the chain cannot take as they are: halved in rate and folded into stereo, with the
// decoder's length and positions kept exact.
#include "AudioFixtures.h"

#include "engine/decode/DecodingChannels.h"

#include <gtest/gtest.h>
#include <sndfile.h>

using namespace orvanta::engine;
using namespace orvanta::test;

TEST(PlayableForm, AHalvedSourceSeeksToWhereALinearReadIsAndKeepsItsLength) {
    EngineOptions options;
    DecodingChannels channels{options};
    TempDir dir;
    for (const std::uint32_t rate : {192000u, 384000u}) {
        SCOPED_TRACE(rate);
        const std::string path = dir.file("high.wav");
        const std::size_t frames = rate / 2 + 7; // an odd count: the last frame still counts
        writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, sine(frames, 2, rate, 3000.0));
        const Handle h = channels.createFile(path, 0, 0, kPlayOnce);
        ASSERT_NE(h, 0u);
        ChannelInfo info;
        ASSERT_TRUE(channels.getInfo(h, info));
        // The factor is taken from the rate the decoder reports, and the next check demands that
        // it divides the source rate without a remainder.
        const std::uint32_t factor = rate / info.frequency;
        EXPECT_EQ(info.frequency * factor, rate);
        // Rounds up so that an incomplete last group still yields a frame: 96007 frames at 192 kHz
        // with a factor of 2 give 48004, which is 192016 bytes of 16-bit stereo.
        const std::size_t kept = (frames + factor - 1) / factor;
        EXPECT_EQ(channels.length(h), kept * 4);
        const auto linear = readToEnd(channels, h, 4000);
        ASSERT_EQ(linear.size(), kept * 2);
        EXPECT_NEAR(measureFrequency(linear, 2, info.frequency), 3000.0, 30.0);

        // The start, a place just after it, the middle part and the last ten frames. The samples
        // must equal the linear read exactly, so a seek may leave no trace in whatever reduces the
        // rate.
        for (const std::size_t target : {std::size_t{0}, std::size_t{3}, kept / 3, kept - 10}) {
            ASSERT_TRUE(channels.setPosition(h, target * 4));
            const auto block = readFrames(channels, h, 10, 2);
            ASSERT_EQ(block.size(), 20u);
            EXPECT_TRUE(std::equal(block.begin(), block.end(), linear.begin() + target * 2))
                << "at frame " << target;
        }
        channels.free(h);
    }
}

// An odd channel count makes the two sides uneven: nine even-numbered channels against eight odd
// ones.
TEST(PlayableForm, ManyChannelsAreFoldedIntoStereoWithoutClipping) {
    EngineOptions options;
    DecodingChannels channels{options};
    TempDir dir;
    const std::string path = dir.file("many.wav");
    // every channel at full scale: even ones positive, odd ones negative
    std::vector<std::int16_t> samples(1000 * 17);
    // The samples are interleaved, so i % 17 is the channel and its parity picks the sign.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = (i % 17) % 2 == 0 ? 32767 : -32768;
    writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 17, samples);
    const Handle h = channels.createFile(path, 0, 0, kPlayOnce);
    ASSERT_NE(h, 0u);
    ChannelInfo info;
    ASSERT_TRUE(channels.getInfo(h, info));
    EXPECT_EQ(info.channels, 2u);
    const auto out = readToEnd(channels, h);
    ASSERT_EQ(out.size(), 2000u);
    // Nine channels at 32767 must still give 32767 on the left, and eight at -32768 give -32768 on
    // the right: the sides stay apart and the sum neither wraps nor loses the peak.
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32768);
}
