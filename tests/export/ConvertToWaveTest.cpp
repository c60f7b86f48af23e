// The export on the real engine: generated tracks come back sample for sample with headers that
// describe them, a module is saved with the length it plays, an abort leaves a file other tools
// read, and every failure is reported as one with no file left behind.
#include "export/ConvertToWave.h"

#include "WaveReading.h"
#include "engine/AudioEngine.h"
#include "engine/decode/AudioFixtures.h"
#include "engine/decode/TestHttpServer.h"
#include "support/FakeEngine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

using namespace orvanta;
using namespace orvanta::exporting;
using test::TempDir;

namespace {

using Outcome = ConvertResult::Outcome;

// Records what the export hands to the stage and to the window; can stop at a share of the track.
struct RecordingHooks : ConvertHooks {
    int abortAt = 101;
    std::vector<std::int32_t> blocks;
    std::vector<int> stageChannels;
    std::vector<int> percents;
    bool finished = false;
    bool invert = false;

    void processBlock(int channels, std::int16_t* block, std::int32_t bytes) override {
        blocks.push_back(bytes);
        stageChannels.push_back(channels);
        if (invert)
            for (std::int32_t i = 0; i < bytes / 2; ++i)
                block[i] = static_cast<std::int16_t>(~block[i]);
    }
    bool afterBlock() override { return !percents.empty() && percents.back() >= abortAt; }
    void progress(int percent) override { percents.push_back(percent); }
    void finishing() override { finished = true; }
};

class ConvertToWaveTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(audio.init(engine::kNullDevice, 44100)); }

    std::string source(const std::string& name, std::uint32_t rate, std::uint32_t channels,
                       std::size_t frames, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
        samples = test::distinctFrames(frames, channels);
        const std::string path = dir.file(name);
        test::writeSound(path, format, rate, channels, samples);
        return path;
    }

    engine::AudioEngine audio;
    TempDir dir;
    std::vector<std::int16_t> samples;
    RecordingHooks hooks;
};

// The header of each format, the sizes adding up to the file, and the samples unchanged: from
// plain WAVE, from FLAC, and from an 8-bit file (which the engine delivers as 16-bit, so the
// header must say 16 bits).
TEST_F(ConvertToWaveTest, WritesEveryFormatWithAnExactHeaderAndTheSamplesUnchanged) {
    struct Case {
        const char* name;
        std::uint32_t rate, channels;
        int format;
    };
    const Case cases[] = {
        {"stereo.wav", 44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"mono.wav", 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"hires.flac", 96000, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"six.wav", 48000, 6, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string from = source(c.name, c.rate, c.channels, 30001, c.format);
        const std::string to = dir.file(std::string(c.name) + ".out.wav");
        hooks = {};
        const ConvertResult r = ConvertToWave(audio, {from, false}, to, hooks);
        ASSERT_EQ(r.outcome, Outcome::Completed);
        const std::vector<std::uint8_t> bytes = test::fileBytes(to);
        const std::size_t dataBytes = samples.size() * 2;
        ASSERT_EQ(bytes.size(), 44 + dataBytes);
        EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
        EXPECT_EQ(le32(bytes, 40), bytes.size() - 44);
        EXPECT_EQ(le16(bytes, 22), c.channels);
        EXPECT_EQ(le32(bytes, 24), c.rate);
        EXPECT_EQ(le32(bytes, 28), c.rate * c.channels * 2);
        EXPECT_EQ(le16(bytes, 32), c.channels * 2);
        EXPECT_EQ(le16(bytes, 34), 16u);
        const std::vector<std::int16_t> written(
            reinterpret_cast<const std::int16_t*>(bytes.data() + 44),
            reinterpret_cast<const std::int16_t*>(bytes.data() + bytes.size()));
        EXPECT_TRUE(written == samples) << "samples differ";
        // blocks of at most 10000 bytes, whole frames, a mono track going through as pairs
        for (std::int32_t b : hooks.blocks)
            EXPECT_LE(b, 10000);
        EXPECT_EQ(hooks.stageChannels.front(), std::max(2, static_cast<int>(c.channels)));
        EXPECT_EQ(hooks.percents.back(), 100);
        EXPECT_TRUE(hooks.finished);
    }

    // 8-bit source: the header must describe the 16-bit samples the engine delivered
    const std::string eight = source("eight.wav", 22050, 1, 5000, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
    ASSERT_EQ(ConvertToWave(audio, {eight, false}, dir.file("eight.out.wav"), hooks).outcome,
              Outcome::Completed);
    const SoundFile back = readWithSndfile(dir.file("eight.out.wav"));
    const SoundFile original = readWithSndfile(eight);
    EXPECT_EQ(back.frames, 5000);
    EXPECT_EQ(back.samples, original.samples);
    EXPECT_EQ(le16(test::fileBytes(dir.file("eight.out.wav")), 34), 16u);
}

// An MP3 is saved as exactly the samples the engine decodes from it for playing.
TEST_F(ConvertToWaveTest, Mp3IsSavedAsTheSamplesThePlayerDecodes) {
    const std::string mp3 = dir.file("tone.mp3");
    test::writeMp3(mp3, 44100, 2, test::sine(44100 * 3 + 123, 2, 44100, 997.0));
    const engine::Handle played = audio.streamCreateFile(mp3, 0, 0, test::kPlayOnce);
    ASSERT_NE(played, 0u);
    std::vector<std::int16_t> decoded;
    std::vector<std::int16_t> block(4608 / 2);
    for (std::int32_t n; (n = audio.channelGetData(played, block.data(), 4608)) > 0;)
        decoded.insert(decoded.end(), block.begin(), block.begin() + n / 2);
    audio.streamFree(played);

    ASSERT_EQ(ConvertToWave(audio, {mp3, false}, dir.file("tone.wav"), hooks).outcome,
              Outcome::Completed);
    const SoundFile back = readWithSndfile(dir.file("tone.wav"));
    EXPECT_EQ(back.frames, 44100 * 3 + 123);
    EXPECT_TRUE(back.samples == decoded) << "samples differ";
}

TEST_F(ConvertToWaveTest, PlugInStageOutputIsWhatTheFileHolds) {
    const std::string from = source("a.wav", 44100, 2, 20000);
    hooks.invert = true;
    ASSERT_EQ(ConvertToWave(audio, {from, false}, dir.file("b.wav"), hooks).outcome,
              Outcome::Completed);
    const SoundFile back = readWithSndfile(dir.file("b.wav"));
    ASSERT_EQ(back.samples.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); i += 997)
        ASSERT_EQ(back.samples[i], static_cast<std::int16_t>(~samples[i])) << i;
}

// An abort near 40 % keeps the first part of the track in a file whose header matches it, which
// libsndfile and sox both read with that length.
TEST_F(ConvertToWaveTest, AbortLeavesAPlayableFileWithTheFirstPart) {
    const std::string from = source("long.wav", 44100, 2, 441000);
    const std::string to = dir.file("cut.wav");
    hooks.abortAt = 40;
    const ConvertResult r = ConvertToWave(audio, {from, false}, to, hooks);
    ASSERT_EQ(r.outcome, Outcome::Aborted);
    const std::int64_t frames = static_cast<std::int64_t>(r.dataBytes / 4);
    EXPECT_NEAR(static_cast<double>(frames) / 441000.0, 0.40, 0.02);

    const SoundFile back = readWithSndfile(to);
    ASSERT_EQ(back.frames, frames);
    EXPECT_TRUE(std::equal(back.samples.begin(), back.samples.end(), samples.begin()));

    const std::string command = "soxi -s '" + to + "' 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    long long soxFrames = -1;
    EXPECT_EQ(std::fscanf(pipe, "%lld", &soxFrames), 1);
    ::pclose(pipe);
    EXPECT_EQ(soxFrames, frames);
}

// A module opens the way the player opens it and is saved with the length the player gives it.
TEST_F(ConvertToWaveTest, ModuleIsSavedWithTheLengthItPlays) {
    const std::string mod = dir.file("tiny.mod");
    test::writeTinyModule(mod);
    const engine::Handle played = audio.musicLoad(mod, 0, 0, engine::flags::ModuleFlags, 0);
    ASSERT_NE(played, 0u);
    const std::uint64_t playedBytes = audio.channelGetLength(played);
    audio.streamFree(played);

    const ConvertResult r = ConvertToWave(audio, {mod, false}, dir.file("tiny.wav"), hooks);
    ASSERT_EQ(r.outcome, Outcome::Completed);
    EXPECT_EQ(r.dataBytes, playedBytes);
    const SoundFile back = readWithSndfile(dir.file("tiny.wav"));
    EXPECT_EQ(back.rate, 44100);
    EXPECT_NEAR(static_cast<double>(back.frames) / 44100.0, test::kTinyModuleSeconds, 0.01);
    EXPECT_TRUE(std::any_of(back.samples.begin(), back.samples.end(),
                            [](std::int16_t s) { return s != 0; }));
}

// A network file of known length is saved from its address; an endless stream is refused before
// any file is made.
TEST_F(ConvertToWaveTest, NetworkFileIsSavedAndEndlessStreamRefused) {
    test::TestHttpServer server;
    const std::string from = source("net.wav", 44100, 2, 30001);
    server.add("/net.wav", {test::TestHttpServer::Kind::Fixed, test::fileBytes(from), "", 200});
    ASSERT_EQ(ConvertToWave(audio, {server.url("/net.wav"), true}, dir.file("net.out.wav"), hooks)
                  .outcome,
              Outcome::Completed);
    EXPECT_EQ(readWithSndfile(dir.file("net.out.wav")).samples, samples);

    test::writeMp3(dir.file("radio.mp3"), 44100, 2, test::sine(44100, 2, 44100, 440.0));
    server.add("/radio", {test::TestHttpServer::Kind::Endless,
                          test::fileBytes(dir.file("radio.mp3")), "", 200});
    EXPECT_EQ(
        ConvertToWave(audio, {server.url("/radio"), true}, dir.file("radio.wav"), hooks).outcome,
        Outcome::Endless);
    EXPECT_FALSE(std::filesystem::exists(dir.file("radio.wav")));
}

// Failures: a source that no decoder opens (a vanished file, a file that is no audio, the name a
// network track is shown under), a read that ends before the track does, and a target that cannot
// be written. None leaves a file.
TEST_F(ConvertToWaveTest, FailuresAreReportedAndLeaveNoFile) {
    test::writeBytes(dir.file("noise.mp3"), test::randomBytes(3000, 7));
    for (const std::string& name :
         {dir.file("gone.wav"), dir.file("noise.mp3"), std::string("网络在线")}) {
        SCOPED_TRACE(name);
        const std::string to = dir.file("out.wav");
        EXPECT_EQ(ConvertToWave(audio, {name, false}, to, hooks).outcome, Outcome::SourceFailed);
        EXPECT_FALSE(std::filesystem::exists(to));
    }

    // the engine reports the end after two blocks of a track that is ten blocks long
    orvanta::testing::FakeEngine fake;
    orvanta::testing::FakeTrack track;
    track.length = 100000;
    fake.files["cut.wav"] = track;
    fake.readScript = {10000, 10000, -1};
    const ConvertResult cut =
        ConvertToWave(fake, {"cut.wav", false}, dir.file("cut.out.wav"), hooks);
    EXPECT_EQ(cut.outcome, Outcome::ReadFailed);
    EXPECT_FALSE(std::filesystem::exists(dir.file("cut.out.wav")));

    const std::string from = source("ok.wav", 44100, 2, 1000);
    const ConvertResult denied =
        ConvertToWave(audio, {from, false}, dir.file("no-such-folder/x.wav"), hooks);
    EXPECT_EQ(denied.outcome, Outcome::WriteFailed);
    EXPECT_EQ(denied.error, ENOENT);
}

} // namespace
