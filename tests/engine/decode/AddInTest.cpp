// Engine add-ins: loading, the interface version check, the format list, and the FFmpeg add-in
// opening an M4A (AAC) that only it can read, after the built-in decoders have passed.
#include "AudioFixtures.h"
#include "M4aFixture.h"

#include "engine/decode/DecodingChannels.h"

#include <gtest/gtest.h>
#include <sndfile.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>

using namespace orvanta::engine;
using namespace orvanta::test;

namespace {

// Member order matters: channels is constructed from options, so options must be declared first.
// Destruction runs the other way, which removes the folder before channels goes.
class AddIns : public ::testing::Test {
protected:
    EngineOptions options;
    DecodingChannels channels{options};
    TempDir dir;
};

} // namespace

TEST_F(AddIns, FfmpegAddInListsItsFormatsAndOpensWhatTheBuiltInsCannot) {
    const std::string path = dir.file("tone.m4a");
    if (!writeM4a(path, 44100, 2))
        GTEST_SKIP() << "this FFmpeg cannot encode AAC";
    // This has to run before loadAddIn: it shows that the later success on the same path comes
    // from the add-in.
    EXPECT_EQ(channels.createFile(path, 0, 0, kPlayOnce), 0u) << "no built-in decoder reads M4A";

    const Handle addIn = channels.loadAddIn(ORVANTA_TEST_FFMPEG_ADDIN);
    ASSERT_NE(addIn, 0u);
    EXPECT_EQ(channels.loadAddIn(ORVANTA_TEST_FFMPEG_ADDIN), addIn) << "loaded once";
    std::vector<AddInFormat> formats;
    ASSERT_TRUE(channels.addInFormats(addIn, formats));
    ASSERT_FALSE(formats.empty());
    EXPECT_NE(formats[0].extensions.find("*.m4a"), std::string::npos);
    // A number far from the one handle given out stands for an unknown add-in.
    EXPECT_FALSE(channels.addInFormats(addIn + 1000, formats));

    const Handle h = channels.createFile(path, 0, 0, kPlayOnce);
    ASSERT_NE(h, 0u);
    ChannelInfo info;
    ASSERT_TRUE(channels.getInfo(h, info));
    EXPECT_EQ(info.type, TypeAddIn);
    EXPECT_EQ(info.frequency, 44100u);
    EXPECT_EQ(info.channels, 2u);
    // Lengths are in bytes: two channels of 16-bit samples make 4 bytes a frame, so 2 s is 352800.
    // The 0.1 s tolerance leaves room for the silence an AAC encoder adds at the ends.
    EXPECT_NEAR(static_cast<double>(channels.length(h)) / (44100.0 * 4), 2.0, 0.1);
    const auto all = readToEnd(channels, h);
    EXPECT_NEAR(measureFrequency(all, 2, 44100), 1000.0, 5.0);

    // a seek lands where asked and continues with the tone
    ASSERT_TRUE(channels.setPosition(h, 44100 * 4));
    // 44100 * 4 bytes is exactly one second in. The channel had been read to its end, so this is
    // also a seek backwards.
    EXPECT_EQ(channels.position(h), 44100u * 4);
    const auto second = readFrames(channels, h, 20'000, 2);
    EXPECT_NEAR(measureFrequency(second, 2, 44100), 1000.0, 5.0);

    // built-in formats stay with the built-ins, and noise stays refused
    writeSound(dir.file("w.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
               distinctFrames(100, 2));
    // The add-in is still loaded here, so TypeFile shows that loading it does not take WAV away
    // from the built-in decoder.
    const Handle wav = channels.createFile(dir.file("w.wav"), 0, 0, kPlayOnce);
    ASSERT_TRUE(channels.getInfo(wav, info));
    EXPECT_EQ(info.type, TypeFile);
    writeBytes(dir.file("noise.m4a"), randomBytes(20'000, 9));
    // The extension alone must not be enough: the name matches the add-in's list but the content
    // is noise.
    EXPECT_EQ(channels.createFile(dir.file("noise.m4a"), 0, 0, kPlayOnce), 0u);

    channels.unloadAddIns(); // the open channel keeps its add-in's code loaded
    // h was opened before the unload, so frames must still come out of it and freeing it must
    // still succeed.
    EXPECT_GT(readFrames(channels, h, 100, 2).size(), 0u);
    EXPECT_TRUE(channels.free(h));
}

// Each refusal has a different cause: a wrong interface version, no such file, a file that is no
// library at all, and a real library lacking the entry point.
TEST_F(AddIns, LibrariesThatAreNotOurAddInsAreRefused) {
    EXPECT_EQ(channels.loadAddIn(ORVANTA_TEST_WRONG_VERSION_ADDIN), 0u);
    EXPECT_EQ(channels.loadAddIn(dir.file("missing.so")), 0u);
    writeBytes(dir.file("bassfake.so"), randomBytes(1000, 1));
    EXPECT_EQ(channels.loadAddIn(dir.file("bassfake.so")), 0u);
    EXPECT_EQ(channels.loadAddIn("libm.so.6"), 0u) << "a library without our entry point";
}

// With StreamPrescan the reported length must match the delivered bytes exactly, where an estimate
// from the container could only be close.
TEST_F(AddIns, WithPrescanTheLengthIsWhatTheAddInDelivers) {
    const Handle addIn = channels.loadAddIn(ORVANTA_TEST_FFMPEG_ADDIN);
    ASSERT_NE(addIn, 0u);
    struct Case {
        const char* file;
        AVCodecID codec;
        const char* container;
    } cases[] = {{"tone.wma", AV_CODEC_ID_WMAV2, "asf"}, {"tone.m4a", AV_CODEC_ID_AAC, "ipod"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.file(c.file);
        if (!writeEncoded(path, 44100, 3, c.codec, c.container))
            continue; // this FFmpeg cannot encode it
        const Handle h = channels.createFile(path, 0, 0, kPlayOnce | flags::StreamPrescan);
        ASSERT_NE(h, 0u);
        const std::uint64_t length = channels.length(h);
        EXPECT_NEAR(static_cast<double>(length) / (44100.0 * 4), 3.0, 0.1);
        // readToEnd returns 16-bit samples, so the count is doubled to compare it with a length in
        // bytes.
        EXPECT_EQ(readToEnd(channels, h).size() * 2, length);
        EXPECT_EQ(channels.position(h), length);
        // and the track still starts at its start
        ASSERT_TRUE(channels.setPosition(h, 0));
        // A second full pass of the same size shows that the rewind neither loses frames at the
        // start nor repeats any.
        EXPECT_EQ(readToEnd(channels, h).size() * 2, length);
        channels.free(h);
    }
}
