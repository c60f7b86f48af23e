// The WAVE header, the target-name rule and the file writer: the plain 44-byte form, the switch to
// the 64-bit form past the 32-bit sizes (tried with a lowered limit), and a write that fails.
#include "export/WaveWriter.h"

#include "WaveReading.h"
#include "engine/decode/AudioFixtures.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <csignal>
#include <sys/resource.h>

using namespace orvanta::exporting;
using orvanta::test::fileBytes;
using orvanta::test::TempDir;

namespace {

struct HeaderCase {
    WaveFormat format;
    std::uint32_t byteRate;
    std::uint16_t blockAlign;
};

TEST(WaveHeader, PlainFormCarriesTheFormatAndSizesThatAddUp) {
    const HeaderCase cases[] = {
        {{2, 44100, 16}, 176400, 4},
        {{1, 44100, 16}, 88200, 2},
        {{2, 96000, 16}, 384000, 4},
        {{6, 48000, 16}, 576000, 12},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.format.channels * 1000000 + c.format.sampleRate);
        const std::uint64_t data = 12000;
        const std::vector<std::uint8_t> h = WaveHeader(c.format, WaveForm::Riff, data);
        ASSERT_EQ(h.size(), 44u);
        EXPECT_EQ(text(h, 0), "RIFF");
        EXPECT_EQ(le32(h, 4), 44 + data - 8);
        EXPECT_EQ(text(h, 8), "WAVE");
        EXPECT_EQ(text(h, 12), "fmt ");
        EXPECT_EQ(le32(h, 16), 16u);
        EXPECT_EQ(le16(h, 20), 1u);
        EXPECT_EQ(le16(h, 22), c.format.channels);
        EXPECT_EQ(le32(h, 24), c.format.sampleRate);
        EXPECT_EQ(le32(h, 28), c.byteRate);
        EXPECT_EQ(le16(h, 32), c.blockAlign);
        EXPECT_EQ(le16(h, 34), 16u);
        EXPECT_EQ(text(h, 36), "data");
        EXPECT_EQ(le32(h, 40), data);
    }
    // the header written before the samples claims no length at all
    const std::vector<std::uint8_t> placeholder = WaveHeader({}, WaveForm::Riff, 5000, true);
    EXPECT_EQ(le32(placeholder, 4), 0u);
    EXPECT_EQ(le32(placeholder, 40), 0u);
}

TEST(WaveHeader, SwitchesToRf64ExactlyWhereTheRiffSizeNoLongerFits) {
    const std::uint64_t lastPlain = 0xFFFFFFFFull - 36; // RIFF size 0xFFFFFFFF
    EXPECT_EQ(FormFor(0), WaveForm::Riff);
    EXPECT_EQ(FormFor(lastPlain), WaveForm::Riff);
    EXPECT_EQ(FormFor(lastPlain + 1), WaveForm::Rf64);
    EXPECT_EQ(FormFor(6ull << 30), WaveForm::Rf64);

    const std::uint64_t data = (5ull << 30) + 4; // 5 GiB of stereo frames
    const std::vector<std::uint8_t> h = WaveHeader({2, 44100, 16}, WaveForm::Rf64, data);
    ASSERT_EQ(h.size(), 80u);
    EXPECT_EQ(text(h, 0), "RF64");
    EXPECT_EQ(le32(h, 4), 0xFFFFFFFFu);
    EXPECT_EQ(text(h, 8), "WAVE");
    EXPECT_EQ(text(h, 12), "ds64");
    EXPECT_EQ(le32(h, 16), 28u);
    EXPECT_EQ(le64(h, 20), 80 + data - 8); // RIFF size
    EXPECT_EQ(le64(h, 28), data);          // data size
    EXPECT_EQ(le64(h, 36), data / 4);      // sample frames
    EXPECT_EQ(le32(h, 44), 0u);            // no table
    EXPECT_EQ(text(h, 48), "fmt ");
    EXPECT_EQ(le16(h, 58), 2u);
    EXPECT_EQ(text(h, 72), "data");
    EXPECT_EQ(le32(h, 76), 0xFFFFFFFFu);
}

TEST(WaveTargetName, AppendsTheExtensionOnlyWhenItIsMissing) {
    const std::pair<std::string, std::string> cases[] = {
        {"/music/song", "/music/song.wav"},           {"/music/song.wav", "/music/song.wav"},
        {"/music/SONG.WAV", "/music/SONG.WAV"},       {"/music/Song.Wav", "/music/Song.Wav"},
        {"/music/song.mp3", "/music/song.mp3.wav"},   {"/music/songwav", "/music/songwav.wav"},
        {"/music/a.wav.mp3", "/music/a.wav.mp3.wav"},
    };
    for (const auto& [chosen, expected] : cases)
        EXPECT_EQ(WaveTargetName(chosen), expected) << chosen;
}

std::vector<std::int16_t> ramp(std::size_t samples) {
    std::vector<std::int16_t> v(samples);
    for (std::size_t i = 0; i < samples; ++i)
        v[i] = static_cast<std::int16_t>(static_cast<int>(i * 7919 % 65536) - 32768);
    return v;
}

void appendAll(WaveWriter& w, const std::vector<std::int16_t>& samples, std::size_t blockSamples) {
    for (std::size_t at = 0; at < samples.size(); at += blockSamples)
        w.append(samples.data() + at,
                 std::min(blockSamples, samples.size() - at) * sizeof(std::int16_t));
}

// With the limit lowered to a few kilobytes, a file that outgrows the plain form is rewritten as
// RF64 (its samples moved behind the bigger header), and one expected big that stays small ends
// in the plain form. libsndfile reads both with every sample in place.
TEST(WaveWriter, EndsInTheFormItsRealSizeCallsFor) {
    TempDir dir;
    const std::vector<std::int16_t> samples = ramp(2 * 3001); // stereo, odd frame count
    const std::uint64_t limit = 4000;
    struct Case {
        const char* name;
        std::uint64_t expected;
        WaveForm form;
    };
    for (const Case& c :
         {Case{"grew.wav", 100, WaveForm::Rf64}, Case{"shrank.wav", 1u << 20, WaveForm::Riff},
          Case{"planned.wav", 1u << 20, WaveForm::Rf64}}) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        const std::vector<std::int16_t> part =
            c.form == WaveForm::Riff
                ? std::vector<std::int16_t>(samples.begin(), samples.begin() + 1000)
                : samples;
        {
            WaveWriter w(path, {2, 44100, 16}, c.expected, limit);
            appendAll(w, part, 997 * 2); // blocks that do not line up with the moves
            w.finish();
            EXPECT_EQ(w.form(), c.form);
        }
        const std::vector<std::uint8_t> bytes = fileBytes(path);
        const std::uint64_t header = c.form == WaveForm::Riff ? 44 : 80;
        ASSERT_EQ(bytes.size(), header + part.size() * 2);
        EXPECT_EQ(text(bytes, 0), c.form == WaveForm::Riff ? "RIFF" : "RF64");
        const SoundFile read = readWithSndfile(path);
        EXPECT_EQ(read.channels, 2);
        EXPECT_EQ(read.samples, part);
    }
}

// A file-size limit makes the system refuse the write part-way: the error comes back with its
// cause, the half-written file is gone, and a file that had the name before is still there.
TEST(WaveWriter, WriteFailureIsReportedAndRemovesThePartialFile) {
    TempDir dir;
    const std::string path = dir.file("full.wav");
    orvanta::test::writeBytes(path, {'o', 'l', 'd'});
    const std::vector<std::int16_t> samples = ramp(200000);
    std::signal(SIGXFSZ, SIG_IGN); // the limit must fail the write, not end the test program
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int error = 0;
    try {
        WaveWriter w(path, {2, 44100, 16}, samples.size() * 2);
        appendAll(w, samples, 5000);
        w.finish();
    } catch (const WaveFileError& e) {
        error = e.error();
    }
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(fileBytes(path), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));

    // and a finished file takes the place of the old one
    {
        WaveWriter w(path, {1, 8000, 16}, 4);
        w.append("\1\0\2\0", 4);
        w.finish();
    }
    EXPECT_EQ(fileBytes(path).size(), 48u);
    EXPECT_EQ(std::distance(
                  std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()),
                  std::filesystem::directory_iterator{}),
              1);
}

TEST(WaveWriter, TargetThatCannotBeCreatedIsAnError) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("folder.wav"));
    for (const auto& [target, expected] :
         {std::pair{dir.file("missing-folder/x.wav"), ENOENT}, {dir.file("folder.wav"), EISDIR}}) {
        int error = 0;
        try {
            WaveWriter w(target, {}, 0);
        } catch (const WaveFileError& e) {
            error = e.error();
        }
        EXPECT_EQ(error, expected) << target;
    }
}

} // namespace
