// The player with the real engine on the null device: what it plays is captured from the device
// thread's mix and measured.
#include "core/Player.h"
#include "core/SettingsFile.h"
#include "engine/AudioEngine.h"
#include "mainwindow/UnitMain.h"
#include "playlist/UnitList.h"
#include "ui/Slider.h"

#include "engine/decode/AudioFixtures.h"
#include "support/DeviceCapture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <numbers>

namespace fs = std::filesystem;
using namespace orvanta;

namespace {

// Plays wave files written by the tests through the real player, engine and main window on the
// null device and measures the captured mix for single frequencies. The tones are chosen so that
// the frequency heard tells which track, or which part of one, is sounding. A test drives the
// player, the window or the list, lets the capture run, then looks for the expected tones in short
// windows of it.
constexpr double kRate = 44100.0;

// Power of one frequency in the left channel over [first, first + count) frames.
double tonePower(const std::vector<float>& stereo, std::size_t first, std::size_t count,
                 double hz) {
    // The Goertzel recurrence, a resonator tuned to hz and run over the left sample of each frame.
    // A window reaching past the end of the recording stops early but is still divided by the full
    // count, so it reads low.
    const double w = 2.0 * std::numbers::pi * hz / kRate;
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < count && (first + i) * 2 < stereo.size(); ++i) {
        const double s0 = stereo[(first + i) * 2] + 2.0 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const auto n = static_cast<double>(count);
    // A sine of amplitude A that fills the window with whole cycles gives A * A / 4 at any window
    // length: 12000 of 32768 is 0.366, hence about 0.034.
    return (s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2) / (n * n);
}

// A tone of `hz` for `seconds`, ending in `markerSeconds` of a second tone.
void writeTrack(const std::string& path, double seconds, double hz, double markerHz,
                double markerSeconds) {
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    const auto markerFrom = static_cast<std::size_t>((seconds - markerSeconds) * kRate);
    std::vector<std::int16_t> samples(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double f = i < markerFrom ? hz : markerHz;
        // The phase comes from the frame's index. Where the tests change the tone, both tones have
        // done whole cycles (500 and 2500 Hz at 0.9 s: 450 and 2250), so the join makes no click.
        const auto v = static_cast<std::int16_t>(std::lround(
            12000.0 * std::sin(2.0 * std::numbers::pi * f * static_cast<double>(i) / kRate)));
        samples[2 * i] = samples[2 * i + 1] = v;
    }
    test::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, samples);
}

class PlayerSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(audio.init(engine::kNullDevice, 44100));
        home = fs::temp_directory_path() /
               ("orvanta-sound-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(home);
        fs::create_directories(home);
        settings = std::make_unique<core::SettingsFile>(home / "Orvanta.ini");
        window = std::make_unique<mainwindow::TFormMain>(player, *settings);
    }
    void TearDown() override {
        // The player was given a plain pointer to the list, so it must let go of it before the
        // list is destroyed.
        player.setPlaylist(nullptr);
        list.reset();
        window.reset(); // shuts the engine down
        audio.free();
        fs::remove_all(home);
    }
    std::string file(const std::string& name) const { return (home / name).string(); }

    // The capture outlives the engine: the device thread writes into it until the engine stops.
    orvanta::testing::DeviceCapture capture;
    engine::AudioEngine audio;
    core::Playback playback{audio};
    core::Player player{playback};
    std::unique_ptr<core::SettingsFile> settings;
    fs::path home;
    std::unique_ptr<mainwindow::TFormMain> window;
    std::unique_ptr<playlist::TFormList> list;
};

TEST_F(PlayerSoundTest, AnOpenedWaveFilePlaysAndShowsItsLabels) {
    writeTrack(file("tone.wav"), 3.0, 1000.0, 1000.0, 0.0);
    ASSERT_TRUE(player.open(file("tone.wav"), false));
    capture.runFor(1000);

    EXPECT_GT(audio.channelGetPosition(playback.TempoChannel()), 0u);
    EXPECT_EQ(audio.channelIsActive(playback.OutputStream()), engine::ActiveState::Playing);
    EXPECT_EQ(window->lblTitle->text(), QStringLiteral("tone.wav"));
    EXPECT_EQ(window->lblfreq->text(), QStringLiteral("采样率:44100Hz"));
    EXPECT_EQ(window->lblchans->text(), QStringLiteral("声道:立体声"));
    EXPECT_EQ(window->lblMaxTime->text(), QStringLiteral("MaxTime:0:00:03"));
    EXPECT_GT(window->SldPos->Position(), 0);
    // heard: after the 650 ms fade-in the 1 kHz tone is there at full level
    ASSERT_GT(capture.frames(), 44100u * 8 / 10);
    // The 35280 frames asserted above keep this subtraction from wrapping. The 100 ms window holds
    // 100 cycles of 1000 Hz and 150 of 1500 Hz, so neither leaks into the other's reading.
    const std::size_t at = capture.frames() - 4410;
    EXPECT_GT(tonePower(capture.samples, at, 4410, 1000.0),
              100.0 * tonePower(capture.samples, at, 4410, 1500.0));
    EXPECT_GT(window->MeterLevelLeft, 60); // the meters follow the sound
}

TEST_F(PlayerSoundTest, APlaylistPlaysThroughInOrderWithEveryEndingHeardAndLoops) {
    // All six are multiples of 100 Hz, so a 441-frame window holds whole cycles of each and a body
    // tone adds almost nothing to a marker's reading.
    const double body[3] = {500.0, 700.0, 900.0};
    const double marker[3] = {2500.0, 3100.0, 3700.0};
    std::vector<std::string> tracks;
    for (int k = 0; k < 3; ++k) {
        tracks.push_back(file("track" + std::to_string(k + 1) + ".wav"));
        writeTrack(tracks.back(), 1.0, body[k], marker[k], 0.1);
    }
    list = std::make_unique<playlist::TFormList>(player, *settings, home, [](const QString&) {});
    player.setPlaylist(list.get());
    list->AddChosenFiles(tracks);
    window->muListLoopClick();
    list->SelectRow(0);
    list->ListBox1DblClick();

    // Only changes of name are noted. The fourth start needs the list loop: it is the first track
    // again after the third.
    std::vector<std::string> started{playback.CurrentFileName};
    capture.runFor(8000, [&] {
        if (playback.CurrentFileName != started.back())
            started.push_back(playback.CurrentFileName);
        return started.size() == 4;
    });
    ASSERT_EQ(started.size(), 4u);
    EXPECT_EQ(started, (std::vector<std::string>{tracks[0], tracks[1], tracks[2], tracks[0]}));

    // Each track's last 100 ms (its marker tone) is in the recording, in 10 ms windows where the
    // marker stands out: at least 9 of the 10 windows it lasts.
    for (int k = 0; k < 3; ++k) {
        std::size_t windows = 0;
        for (std::size_t at = 0; at + 441 <= capture.frames(); at += 441) {
            const double m = tonePower(capture.samples, at, 441, marker[k]);
            const double b = tonePower(capture.samples, at, 441, body[k]);
            // The floor of 1e-4 keeps near-silence from counting; the factor of 4 in power is
            // twice the amplitude. The windows are not aligned with the tracks, so a marker of ten
            // window lengths may fill only nine whole ones.
            if (m > 1e-4 && m > 4.0 * b)
                ++windows;
        }
        EXPECT_GE(windows, 9u) << "track " << k + 1;
    }
}

TEST_F(PlayerSoundTest, ASeekIsHeardWithinATenthOfASecondWithALongBuffer) {
    audio.setOption(engine::Option::PlaybackBuffer, 2000);
    // 500 Hz for the first five seconds, 1500 Hz after
    writeTrack(file("halves.wav"), 10.0, 500.0, 1500.0, 5.0);
    ASSERT_TRUE(player.open(file("halves.wav"), false));
    capture.runFor(1200);
    ASSERT_GT(capture.frames(), 0u);

    window->SldPosStartTracking();
    window->SldPos->setPosition(6000);
    const std::size_t seekAt = capture.frames();
    window->SldPosStopTracking();
    capture.runFor(600);

    // Stays at the end of the recording if the tone is not found. Windows are 10 ms apart, so
    // passing means that one of the first ten (starting 0 to 90 ms after the seek) already has the
    // new tone.
    std::size_t heardAt = capture.frames();
    for (std::size_t at = seekAt; at + 441 <= capture.frames(); at += 441) {
        if (tonePower(capture.samples, at, 441, 1500.0) >
            4.0 * tonePower(capture.samples, at, 441, 500.0)) {
            heardAt = at;
            break;
        }
    }
    ASSERT_LT(heardAt, capture.frames()) << "the new place was never heard";
    EXPECT_LT(static_cast<double>(heardAt - seekAt) / kRate, 0.1);
}

} // namespace
