// Rendering what the player makes into files, with the real engine (no sound is played): what the
// settings do to the sound, every file type read back, the part of a track, tags, failures that
// leave nothing behind, and the command line.
#include "core/SongMemory.h"
#include "export/RenderJob.h"

#include "engine/AudioEngine.h"
#include "engine/decode/AudioFixtures.h"
#include "support/ZeroCrossings.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

namespace fs = std::filesystem;
using namespace orvanta;
using exporting::RenderJob;
using exporting::RenderRequest;

namespace {

// Filled by readBack. When the file cannot be opened, opened stays false and the rest keeps its
// zero or empty defaults. The samples are interleaved, and a tag the file lacks is an empty
// string.
struct ReadBack {
    bool opened = false;
    int rate = 0, channels = 0;
    std::int64_t frames = 0;
    std::vector<std::int16_t> samples;
    std::string title, artist, album;
};

// Decodes the whole file through libsndfile as 16-bit samples, whatever its type. The buffer is
// sized from the length the header claims, but frames holds the count really read, so a header
// that promises more than the file contains shows up as a wrong length.
ReadBack readBack(const std::string& path) {
    ReadBack out;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return out;
    out.opened = true;
    out.rate = info.samplerate;
    out.channels = info.channels;
    out.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    out.frames = sf_readf_short(file, out.samples.data(), info.frames);
    // sf_get_string returns null for a tag that is not set, and a std::string must not be built
    // from null.
    auto text = [&](int which) {
        const char* value = sf_get_string(file, which);
        return value ? std::string(value) : std::string();
    };
    // The tags are copied out before sf_close, because the strings belong to the open handle.
    out.title = text(SF_STR_TITLE);
    out.artist = text(SF_STR_ARTIST);
    out.album = text(SF_STR_ALBUM);
    sf_close(file);
    return out;
}

// Measures one channel of a window given in seconds. A window that runs past the end gives 0.0, so
// a render that is too short fails the caller's frequency check and nothing is read beyond the
// buffer. For 3 s of stereo at 44100 Hz, the window from 1.0 s for 1.0 s starts at sample 88200
// and ends at 176400 of 264600.
double frequencyOf(const ReadBack& r, double fromSeconds, double seconds) {
    // Cut to a whole frame before multiplying by the channels; otherwise the window could begin in
    // the middle of a frame.
    const auto start = static_cast<std::size_t>(fromSeconds * r.rate) * r.channels;
    const auto count = static_cast<std::size_t>(seconds * r.rate);
    if (start + count * r.channels > r.samples.size())
        return 0.0;
    return test::zeroCrossingFrequency(r.samples.data() + start, count, r.channels, r.rate);
}

// A tone whose pitch rises from `low` to `high` Hz over the file.
std::vector<std::int16_t> sweep(double seconds, double low, double high) {
    const auto frames = static_cast<std::size_t>(seconds * 44100);
    std::vector<std::int16_t> out(frames * 2);
    // The phase is summed step by step because the frequency changes. Taking sin(2 * pi * hz * t)
    // with the moving hz would sweep twice as fast: from 300 towards 900 Hz it would really end
    // near 1500 Hz.
    double phase = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double hz = low + (high - low) * static_cast<double>(i) / static_cast<double>(frames);
        phase += 2 * std::numbers::pi * hz / 44100;
        out[2 * i] = out[2 * i + 1] = static_cast<std::int16_t>(std::sin(phase) * 16000);
    }
    return out;
}

// Each test gets its own engine on the null device and its own folder, holding three seconds of a
// 440 Hz stereo tone. The expected lengths and frequencies in the tests are worked out from that
// tone, so changing it changes them too.
class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(audio.init(engine::kNullDevice, 44100));
        audio.setOption(engine::Option::FloatDsp, 1);
        tone = dir.file("tone.wav");
        test::writeSound(tone, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                         test::sine(44100 * 3, 2, 44100, 440.0));
    }
    void TearDown() override { audio.free(); }
    // Runs the job to its end on the calling thread. The request is taken by value, so a test can
    // keep using its own copy. The error text is copied out before the job is destroyed, on
    // success as well as on failure.
    bool render(RenderRequest request, std::string* error = nullptr) {
        RenderJob job(audio, std::move(request));
        const bool ok = job.run();
        if (error)
            *error = job.error();
        return ok;
    }
    // Sets just the two paths; the other fields keep the defaults of RenderRequest until a test
    // changes them.
    RenderRequest request(const std::string& source, const std::string& target) {
        RenderRequest r;
        r.source = source;
        r.target = target;
        return r;
    }

    test::TempDir dir;
    engine::AudioEngine audio;
    std::string tone;
};

// Every file type, read back by libsndfile: its rate, channels, length and the tone.
TEST_F(RenderTest, EveryFileTypeIsReadBackWithItsLengthRateAndTone) {
    // A tolerance of 0 demands the exact length, 132300 frames at 44100 Hz, from the lossy types
    // too. Opus has no 44100 Hz mode, so that file is expected at 48000 Hz with 144000 frames,
    // give or take 2. The capitals in out.MP3 check that the case of the extension does not
    // matter.
    struct Case {
        const char* name;
        int rate;
        double lengthTolerance; // frames
    } cases[] = {{"out.wav", 44100, 0},
                 {"out.flac", 44100, 0},
                 {"out.ogg", 44100, 0},
                 {"out.opus", 48000, 2},
                 {"out.MP3", 44100, 0}};
    for (const Case& c : cases) {
        ASSERT_TRUE(render(request(tone, dir.file(c.name)))) << c.name;
        const ReadBack back = readBack(dir.file(c.name));
        ASSERT_TRUE(back.opened) << c.name;
        EXPECT_EQ(back.rate, c.rate) << c.name;
        EXPECT_EQ(back.channels, 2) << c.name;
        EXPECT_NEAR(static_cast<double>(back.frames), 3.0 * c.rate, c.lengthTolerance) << c.name;
        // The second from 1.0 to 2.0 lies clear of both ends of the tone, where an encoder's start
        // and finish could disturb the count.
        EXPECT_NEAR(frequencyOf(back, 1.0, 1.0), 440.0, 1.0) << c.name;
        // A finished render must not leave its .part file beside the target.
        EXPECT_FALSE(fs::exists(dir.file(std::string(c.name) + ".part"))) << c.name;
    }
}

// What the settings do to the sound: pitch, tempo and direction, alone and together.
TEST_F(RenderTest, PitchTempoAndDirectionAreInTheFile) {
    RenderRequest octave = request(tone, dir.file("octave.wav"));
    // Pitch is in semitones: 12 of them double the frequency, 440 to 880 Hz.
    octave.effects.pitch = 12;
    ASSERT_TRUE(render(octave));
    EXPECT_NEAR(frequencyOf(readBack(dir.file("octave.wav")), 1.0, 1.0), 880.0, 2.0);

    RenderRequest faster = request(tone, dir.file("faster.wav"));
    // Tempo is in percent: 20 makes the track 1.2 times as fast, so 132300 frames become 110250,
    // or 2.5 s, with 882 frames of leeway.
    faster.effects.tempo = 20;
    ASSERT_TRUE(render(faster));
    const ReadBack fast = readBack(dir.file("faster.wav"));
    EXPECT_NEAR(static_cast<double>(fast.frames), 3.0 * 44100 / 1.2, 44100 * 0.02);
    EXPECT_NEAR(frequencyOf(fast, 1.0, 0.5), 440.0, 2.0) << "tempo keeps the pitch";

    // A steady tone sounds the same in both directions, so this needs a sweep. It rises 150 Hz per
    // second, and each window is compared with the frequency at its middle. The first is centred
    // at 0.35 s, where the reversed file should be at 900 - 52.5 = 847.5 Hz; a forward render
    // would give 352.5 Hz there.
    const std::string rising = dir.file("rising.wav");
    test::writeSound(rising, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, sweep(4.0, 300, 900));
    RenderRequest backwards = request(rising, dir.file("backwards.wav"));
    backwards.reversed = true;
    ASSERT_TRUE(render(backwards));
    const ReadBack back = readBack(dir.file("backwards.wav"));
    EXPECT_NEAR(static_cast<double>(back.frames), 4.0 * 44100, 44100 * 0.01);
    EXPECT_NEAR(frequencyOf(back, 0.2, 0.3), 900 - 600 * 0.35 / 4, 25.0) << "starts high";
    EXPECT_NEAR(frequencyOf(back, 3.5, 0.3), 300 + 600 * 0.35 / 4, 25.0) << "ends low";

    // The playback rate: the file sounds as the track played at 88.2 kHz sounds.
    RenderRequest doubled = request(tone, dir.file("doubled.flac"));
    // Unlike tempo, the play rate moves length and pitch together. Twice the source's rate halves
    // 3 s to 66150 frames and lifts 440 Hz to 880, while the file itself stays at 44100 Hz.
    doubled.playRate = 88200;
    ASSERT_TRUE(render(doubled));
    const ReadBack twice = readBack(dir.file("doubled.flac"));
    EXPECT_EQ(twice.rate, 44100);
    EXPECT_NEAR(static_cast<double>(twice.frames), 1.5 * 44100, 64);
    EXPECT_NEAR(frequencyOf(twice, 0.5, 0.5), 880.0, 2.0);
}

TEST_F(RenderTest, APartOfTheTrackRendersExactlyItsLengthInEitherDirection) {
    for (const bool reversed : {false, true}) {
        RenderRequest part = request(tone, dir.file("part.wav"));
        // The range is in seconds: 0.75 s at 44100 Hz is exactly 33075 frames, with no tolerance.
        // The second pass renders over the file of the first.
        part.range = {0.5, 1.25};
        part.reversed = reversed;
        ASSERT_TRUE(render(part));
        EXPECT_EQ(readBack(dir.file("part.wav")).frames, 33075) << "reversed " << reversed;
    }
}

TEST_F(RenderTest, TheSourcesTagsGoIntoFlacAndMp3) {
    const std::string tagged = dir.file("tagged.flac");
    {
        // The block ends with the file closed, so the renders below read a complete source.
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(tagged.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        // Set before any audio is written, since FLAC keeps its tags in blocks ahead of the sound.
        // The title mixes Chinese and Latin letters, so a copy that loses the text encoding fails.
        sf_set_string(file, SF_STR_TITLE, "晨曲 Morning");
        sf_set_string(file, SF_STR_ARTIST, "Some Artist");
        sf_set_string(file, SF_STR_ALBUM, "An Album");
        const std::vector<std::int16_t> s = test::sine(44100, 2, 44100, 440.0);
        sf_writef_short(file, s.data(), 44100);
        sf_close(file);
    }
    for (const char* name : {"copy.flac", "copy.mp3", "copy.ogg"}) {
        ASSERT_TRUE(render(request(tagged, dir.file(name)))) << name;
        const ReadBack back = readBack(dir.file(name));
        EXPECT_EQ(back.title, "晨曲 Morning") << name;
        EXPECT_EQ(back.artist, "Some Artist") << name;
        EXPECT_EQ(back.album, "An Album") << name;
    }
}

// A render that cannot finish says why and leaves no file, and never touches a file of the
// target's name.
TEST_F(RenderTest, FailuresLeaveNoFileAndKeepAnOldOne) {
    const std::string old = dir.file("old.wav");
    // The temporary stream closes at the end of the statement, so the text is on disk before any
    // render runs.
    std::ofstream(old) << "what was there";
    // The first two cases aim at the old file, so a failure while opening the source must not have
    // cleared it. The text in says has to appear somewhere in the error message.
    struct Case {
        const char* what;
        std::string source, target, says;
    } cases[] = {
        {"missing source", dir.file("none.wav"), old, "无法打开"},
        {"not audio", dir.file("text.wav"), old, "无法打开"},
        {"unknown type", tone, dir.file("out.xyz"), "不支持的文件类型"},
        {"folder that is not there", tone, dir.file("no/such/folder/out.wav"), "无法写入"},
    };
    std::ofstream(dir.file("text.wav")) << "not audio at all";
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(render(request(c.source, c.target), &error)) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
        EXPECT_FALSE(fs::exists(c.target + ".part")) << c.what;
    }
    std::ifstream in(old);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "what was there");
    EXPECT_FALSE(fs::exists(dir.file("out.xyz")));

    // Cancelled from its own thread: no file.
    RenderJob job(audio, request(tone, dir.file("cancelled.flac")));
    // Cancelling before the start makes the outcome certain, with no race against a short render.
    // It also requires that start keeps a cancel that was already asked for.
    job.cancel();
    job.start();
    // The result is asked for only after the job's thread reports that it has finished.
    while (!job.finished())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(job.succeeded());
    EXPECT_FALSE(fs::exists(dir.file("cancelled.flac")));
    EXPECT_FALSE(fs::exists(dir.file("cancelled.flac.part")));
}

// The command line: no display, the effect settings of the settings file, exit codes and
// messages.
TEST_F(RenderTest, TheCommandLineRendersWithTheSavedSettingsAndSaysWhyItFails) {
    const fs::path home = dir.file("home");
    fs::create_directories(home);
    // The stored number is not itself the semitone count: the program has to turn 42 into +12,
    // which the 880 Hz check below confirms.
    std::ofstream(home / "Orvanta.ini") << "[FormEffect]\nsldPitch=42\n"; // +12 semitones
    // The child inherits the test's environment except for its home folder and the display
    // variables. With those removed, a command line that needed a window system could not start.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVANTA_HOME"), QString::fromStdString(home.string()));
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    // Runs the real program in its own process, waits up to a minute, and returns the exit code.
    // Each call overwrites errors with that run's standard error.
    auto run = [&](const QStringList& arguments, QString* errors) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ORVANTA_PROGRAM), arguments);
        EXPECT_TRUE(p.waitForFinished(60000));
        *errors = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    };
    QString errors;
    const QString out = QString::fromStdString(dir.file("cli.ogg"));
    EXPECT_EQ(run({QStringLiteral("--render"), QString::fromStdString(tone), out}, &errors), 0)
        << errors.toStdString();
    EXPECT_NEAR(frequencyOf(readBack(out.toStdString()), 1.0, 1.0), 880.0, 2.0);

    // a song pinned to its own pitch renders with it: a fifth up instead of the octave
    {
        // The block closes the song memory before the program opens the same database. The pin is
        // stored under the absolute path of the track. Seven semitones give 440 * 2^(7/12), about
        // 659.3 Hz; 880 Hz would mean the pin was ignored in favour of the settings file.
        orvanta::core::SongMemory memory(QString::fromStdString((home / "SongMemory.db").string()));
        orvanta::core::PinnedValues own;
        own.pitch = 7;
        ASSERT_TRUE(memory.setPinned(QString::fromStdString(fs::absolute(tone).string()), own));
    }
    const QString pinned = QString::fromStdString(dir.file("pinned.wav"));
    EXPECT_EQ(run({QStringLiteral("--render"), QString::fromStdString(tone), pinned}, &errors), 0)
        << errors.toStdString();
    EXPECT_NEAR(frequencyOf(readBack(pinned.toStdString()), 1.0, 1.0),
                440.0 * std::pow(2.0, 7.0 / 12.0), 2.0);

    // Exit code 1 stands for a render that failed, 2 for arguments that make no valid request,
    // such as a range from 2 to 1. A case whose leavesNo is empty skips the file checks.
    struct Case {
        const char* what;
        QStringList arguments;
        int code;
        const char* says;
        std::string leavesNo;
    } cases[] = {
        {"missing input",
         {QStringLiteral("--render"), QString::fromStdString(dir.file("none.wav")),
          QString::fromStdString(dir.file("a.wav"))},
         1,
         "找不到输入文件",
         dir.file("a.wav")},
        {"unwritable folder",
         {QStringLiteral("--render"), QString::fromStdString(tone),
          QString::fromStdString(dir.file("none/a.wav"))},
         1,
         "无法写入",
         dir.file("none/a.wav")},
        {"unknown extension",
         {QStringLiteral("--render"), QString::fromStdString(tone),
          QString::fromStdString(dir.file("a.xyz"))},
         1,
         "不支持的文件类型",
         dir.file("a.xyz")},
        {"one name only",
         {QStringLiteral("--render"), QString::fromStdString(tone)},
         2,
         "用法",
         ""},
        {"a bad range",
         {QStringLiteral("--render"), QString::fromStdString(tone),
          QString::fromStdString(dir.file("b.wav")), QStringLiteral("--from"), QStringLiteral("2"),
          QStringLiteral("--to"), QStringLiteral("1")},
         2,
         "--to",
         dir.file("b.wav")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.arguments, &errors), c.code) << c.what;
        EXPECT_TRUE(errors.contains(QString::fromUtf8(c.says))) << c.what << errors.toStdString();
        if (!c.leavesNo.empty()) {
            // Neither the target nor its .part file may exist after a refusal.
            EXPECT_FALSE(fs::exists(c.leavesNo)) << c.what;
            EXPECT_FALSE(fs::exists(c.leavesNo + ".part")) << c.what;
        }
    }
}

} // namespace
