// Every kind of bad file fails cleanly (handle 0), or, when its start is sound and only its end
// is missing, plays to a clean end. Run under the sanitizers this also shows no leak or overrun.
#include "AudioFixtures.h"

#include "engine/decode/DecodingChannels.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

using namespace orvanta::engine;
using namespace orvanta::test;

namespace {

// The count is clamped to the size, so asking for more bytes than there are gives a full copy
// instead of an iterator past the end.
std::vector<std::uint8_t> prefix(const std::vector<std::uint8_t>& bytes, std::size_t n) {
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(n, bytes.size()))};
}

// The fixture is rebuilt for each test, so the four good files are written afresh and a test may
// cut or damage what it reads from them without affecting another.
class BadInput : public ::testing::Test {
protected:
    void SetUp() override {
        writeSound(dir.file("good.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                   distinctFrames(20'000, 2));
        writeSound(dir.file("good.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2,
                   distinctFrames(20'000, 2));
        writeMp3(dir.file("good.mp3"), 44100, 2, sine(44100, 2, 44100, 440.0));
        writeTinyModule(dir.file("good.mod"));
    }
    // Either no handle, or a channel that reads to an end without error and frees.
    void expectCleanFailureOrCleanEnd(const std::string& path) {
        // The path goes through both entry points, whatever its extension. A handle of 0 passes at
        // either one; a nonzero handle must be read to its end and freed.
        const Handle h = channels.createFile(path, 0, 0, kPlayOnce);
        if (h != 0) {
            readToEnd(channels, h);
            // Less than or equal, because a truncated file can still announce its full length
            // while its data stops sooner.
            EXPECT_LE(channels.position(h), channels.length(h)) << path;
            EXPECT_TRUE(channels.free(h));
        }
        const Handle m = channels.createModule(path, 0, 0, flags::ModuleFlags, 44100);
        if (m != 0) {
            readToEnd(channels, m);
            EXPECT_TRUE(channels.free(m));
        }
    }
    // Members are initialised in declaration order, so the options must stay above the channels
    // built from them.
    EngineOptions options;
    DecodingChannels channels{options};
    TempDir dir;
};

} // namespace

TEST_F(BadInput, FilesThatAreNotAudioGiveNoHandle) {
    // The three header entries stop inside their headers: 30 bytes end within the WAV format
    // chunk, 20 within the FLAC stream information, and 600 within the module's sample headers,
    // which run from byte 20 to 949.
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files = {
        {"empty.mp3", {}},
        {"empty.wav", {}},
        {"one.mp3", {0xFF}},
        {"noise.mp3", randomBytes(100'000, 1)},
        {"noise.wav", randomBytes(100'000, 2)},
        {"noise.flac", randomBytes(100'000, 3)},
        {"noise.ogg", randomBytes(100'000, 4)},
        {"noise.mod", randomBytes(100'000, 5)},
        {"noise.xm", randomBytes(3000, 6)},
        {"text.mp3", std::vector<std::uint8_t>(5000, 'a')},
        {"zeros.mp3", std::vector<std::uint8_t>(100'000, 0)},
        {"wavheader.wav", prefix(fileBytes(dir.file("good.wav")), 30)},
        {"flacheader.flac", prefix(fileBytes(dir.file("good.flac")), 20)},
        {"modheader.mod", prefix(fileBytes(dir.file("good.mod")), 600)},
    };
    auto corruptModule = fileBytes(dir.file("good.mod"));
    // The 31 sample headers of 30 bytes fill bytes 20 to 949. The cast keeps the low eight bits,
    // so the values count down and wrap: byte 20 becomes 235, byte 255 becomes 0 and byte 256
    // becomes 255.
    for (std::size_t i = 20; i < 950; ++i) // sample headers full of nonsense, tag kept
        corruptModule[i] = static_cast<std::uint8_t>(0xFF - i);
    corruptModule[950] = 0; // no orders
    files.emplace_back("corrupt.mod", corruptModule);
    for (const auto& [name, bytes] : files) {
        const std::string path = dir.file(name);
        writeBytes(path, bytes);
        // Both loaders must refuse the same bytes, so a file turned down by one cannot slip in
        // through the other.
        EXPECT_EQ(channels.createFile(path, 0, 0, flags::DecoderFlags), 0u) << name;
        EXPECT_EQ(channels.createModule(path, 0, 0, flags::ModuleFlags, 44100), 0u) << name;
    }
}

TEST_F(BadInput, PathsThatAreNotReadableFilesGiveNoHandle) {
    std::filesystem::create_directory(dir.file("folder.mp3"));
    // Besides a missing file and a directory with an audio name, this covers an empty path and one
    // that treats a regular file as a directory.
    const std::string paths[] = {dir.file("missing.mp3"), dir.file("folder.mp3"), "",
                                 dir.file("good.wav") + "/inside"};
    for (const std::string& path : paths) {
        EXPECT_EQ(channels.createFile(path, 0, 0, flags::DecoderFlags), 0u) << path;
        EXPECT_EQ(channels.createModule(path, 0, 0, flags::ModuleFlags, 0), 0u) << path;
    }
    // a window past the end of a good file
    EXPECT_EQ(channels.createFile(dir.file("good.wav"), 1'000'000, 0, flags::DecoderFlags), 0u);
}

TEST_F(BadInput, UnreadableFileGivesNoHandle) {
    // Root can open the file despite its cleared mode, so the expectation below would fail there
    // for no fault of the decoder.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permission bits do not stop root";
    const std::string path = dir.file("locked.wav");
    std::filesystem::copy_file(dir.file("good.wav"), path);
    ::chmod(path.c_str(), 0);
    EXPECT_EQ(channels.createFile(path, 0, 0, flags::DecoderFlags), 0u);
}

TEST_F(BadInput, TruncatedFilesFailOrPlayToACleanEnd) {
    for (const char* name : {"good.wav", "good.flac", "good.mp3", "good.mod"}) {
        const auto bytes = fileBytes(dir.file(name));
        // The cuts are half the file, all but its last byte, and its first 1000 bytes.
        for (std::size_t keep : {bytes.size() / 2, bytes.size() - 1, std::size_t{1000}}) {
            const std::string path = dir.file(std::to_string(keep) + "-" + name);
            writeBytes(path, prefix(bytes, keep));
            expectCleanFailureOrCleanEnd(path);
        }
    }
}

TEST_F(BadInput, DamageInsideAGoodFileDoesNotCrashTheDecoder) {
    for (const char* name : {"good.wav", "good.flac", "good.mp3", "good.mod"}) {
        auto bytes = fileBytes(dir.file(name));
        const auto noise = randomBytes(bytes.size(), 11);
        // The first third stays intact, so the headers there still read well. In the WAV, 20,000
        // stereo frames make 80,000 bytes of samples, so the damage starts well inside them and
        // hits each seventh byte.
        for (std::size_t i = bytes.size() / 3; i < bytes.size(); i += 7)
            bytes[i] = noise[i];
        const std::string path = dir.file(std::string("damaged-") + name);
        writeBytes(path, bytes);
        expectCleanFailureOrCleanEnd(path);
    }
}
