// Controls of the running track are heard at once, whatever the playback buffer holds: the player
// with the real engine, heard through the PulseAudio null sink when scripts/run-tests has started
// one (else on the null device).
#include "core/Player.h"
#include "core/SettingsFile.h"
#include "engine/AudioEngine.h"
#include "mainwindow/UnitMain.h"

#include "engine/decode/AudioFixtures.h"
#include "engine/output/SoundCheck.h"
#include "support/ZeroCrossings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

namespace fs = std::filesystem;
using namespace orvanta;

namespace {

constexpr double kRate = 44100.0;
// The rising tone: its frequency tells where in the track the sound comes from.
constexpr double kStartHz = 400.0;
constexpr double kRiseHzPerSecond = 300.0;

double trackSecondsOf(double hz) {
    return (hz - kStartHz) / kRiseHzPerSecond;
}

void writeRisingTone(const std::string& path, double seconds) {
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    std::vector<std::int16_t> samples(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double phase =
            2.0 * std::numbers::pi * (kStartHz * t + kRiseHzPerSecond / 2.0 * t * t);
        samples[2 * i] = samples[2 * i + 1] =
            static_cast<std::int16_t>(std::lround(12000.0 * std::sin(phase)));
    }
    test::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, samples);
}

// A steady 500 Hz tone at 12000 of 32767 in both channels.
void writeSteadyTone(const std::string& path, double seconds) {
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    std::vector<std::int16_t> samples(frames * 2);
    for (std::size_t i = 0; i < frames; ++i)
        samples[2 * i] = samples[2 * i + 1] = static_cast<std::int16_t>(std::lround(
            12000.0 * std::sin(2.0 * std::numbers::pi * 500.0 * static_cast<double>(i) / kRate)));
    test::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, samples);
}

class PlayerControlsSound : public ::testing::Test {
protected:
    void SetUp() override {
        audio.setOption(engine::Option::PlaybackBuffer, 2000); // the longest a user would pick
        ASSERT_TRUE(audio.init(check.device(), 44100));
        home = fs::temp_directory_path() /
               ("orvanta-controls-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(home);
        fs::create_directories(home);
        settings = std::make_unique<core::SettingsFile>(home / "Orvanta.ini");
        window = std::make_unique<mainwindow::TFormMain>(player, *settings);
    }
    void TearDown() override {
        window.reset(); // shuts the engine down
        audio.free();
        fs::remove_all(home);
    }
    // The recording's length right after a fresh piece of it arrived: the call is timed
    // against the recording, which comes in pieces (a late piece would make the change seem
    // late).
    std::size_t recordedNow() {
        const std::size_t before = check.recordedFrames();
        QElapsedTimer clock;
        clock.start();
        while (check.recordedFrames() == before && clock.elapsed() < 500)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return check.recordedFrames();
    }
    void runFor(int ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    test::SoundCheck check;
    engine::AudioEngine audio;
    core::Playback playback{audio};
    core::Player player{playback};
    std::unique_ptr<core::SettingsFile> settings;
    fs::path home;
    std::unique_ptr<mainwindow::TFormMain> window;
};

TEST_F(PlayerControlsSound, ADirectionSwitchIsHeardWithinATenthOfASecondWithALongBuffer) {
    const std::string path = (home / "rising.wav").string();
    writeRisingTone(path, 10.0);
    check.startRecording();
    ASSERT_TRUE(player.open(path, false));
    runFor(2500); // past the fade-in, with the whole buffer filled ahead

    const std::size_t calledAt = recordedNow();
    window->MuFRClick();
    ASSERT_TRUE(window->MuFR->isChecked());
    runFor(1200);
    const auto heard = check.stopRecording();

    // The frequency over 10 ms windows: rising until the turn, falling after it.
    const std::size_t window10ms = 441;
    std::vector<double> hz;
    for (std::size_t at = 0; (at + window10ms) * 2 <= heard.size(); at += window10ms)
        hz.push_back(test::zeroCrossingFrequency(heard.data() + at * 2, window10ms, 2, kRate));
    // The turn: the first window from shortly before the call after which the tone falls
    // steadily for 50 ms (the window the 3 ms cross-fade lands in reads a little off).
    const std::size_t called = calledAt / window10ms;
    std::size_t turn = called > 30 ? called - 30 : 1;
    auto fallsAfter = [&](std::size_t i) {
        for (std::size_t k = i; k < i + 5; ++k)
            if (!(hz[k + 1] < hz[k] && hz[k + 1] > hz[k] - 10.0))
                return false;
        return true;
    };
    while (turn + 60 < hz.size() && !fallsAfter(turn))
        ++turn;
    ASSERT_LT(turn + 60, hz.size()) << "the tone never turned";
    ASSERT_GE(turn + 1, called) << "the sound turned before it was asked to";
    const double delay = static_cast<double>((turn - std::min(turn, called)) * window10ms) / kRate;
    std::printf("[ the turn was heard %.0f ms after the call ]\n", delay * 1000.0);
    EXPECT_LT(delay, 0.1) << "the turn was heard late";
    // It really turned: half a second after the turn the tone is from half a second earlier
    // in the track than at the turn.
    EXPECT_NEAR(trackSecondsOf(hz[turn]) - trackSecondsOf(hz[turn + 50]), 0.5, 0.05);
}

// A steady tone whose pitch is raised an octave while it plays: the octave is heard within
// 100 ms (the 2000 ms buffered ahead are made again with the new pitch).
TEST_F(PlayerControlsSound, APitchChangeIsHeardWithinATenthOfASecondWithALongBuffer) {
    const std::string path = (home / "steady.wav").string();
    writeSteadyTone(path, 8.0);
    check.startRecording();
    ASSERT_TRUE(player.open(path, false));
    runFor(2000);

    const std::size_t calledAt = recordedNow();
    ASSERT_TRUE(
        audio.channelSetAttribute(playback.TempoChannel(), engine::Attribute::TempoPitch, 12.0f));
    playback.Rebuffer();
    runFor(800);
    const auto heard = check.stopRecording();

    const std::size_t window10ms = 441;
    std::size_t octaveAt = heard.size() / 2;
    for (std::size_t at = calledAt > 4410 ? calledAt - 4410 : 0;
         (at + window10ms) * 2 <= heard.size(); at += window10ms) {
        if (std::fabs(test::zeroCrossingFrequency(heard.data() + at * 2, window10ms, 2, kRate) -
                      1000.0) < 20.0) {
            octaveAt = at;
            break;
        }
    }
    ASSERT_LT(octaveAt, heard.size() / 2) << "the octave was never heard";
    ASSERT_GE(octaveAt + window10ms, calledAt) << "the octave came before it was asked for";
    const double delay = static_cast<double>(octaveAt - std::min(octaveAt, calledAt)) / kRate;
    std::printf("[ the octave was heard %.0f ms after the call ]\n", delay * 1000.0);
    EXPECT_LT(delay, 0.1);
}

} // namespace

namespace {

// A slider dragged while a steady tone plays: the sound is made again many times, each time
// cross-faded, and never drops out or dips.
TEST_F(PlayerControlsSound, ADraggedPitchSliderNeitherDropsOutNorDips) {
    const std::string path = (home / "steady.wav").string();
    writeSteadyTone(path, 8.0);
    check.startRecording();
    ASSERT_TRUE(player.open(path, false));
    runFor(2000);
    const std::size_t dragFrom = recordedNow();
    for (int step = 1; step <= 60; ++step) { // 60 moves of a sixtieth of a semitone, 16 ms apart
        ASSERT_TRUE(audio.channelSetAttribute(playback.TempoChannel(),
                                              engine::Attribute::TempoPitch,
                                              static_cast<float>(step) / 60.0f));
        playback.Rebuffer();
        runFor(16);
    }
    runFor(300);
    const auto heard = check.stopRecording();
    // the level in 5 ms windows from the drag on: a 500 Hz tone at 12000/32768 has a peak of
    // about 0.37 in every window
    double lowest = 1.0;
    for (std::size_t at = dragFrom; (at + 221) * 2 <= heard.size(); at += 220) {
        float peak = 0.0f;
        for (std::size_t i = at; i < at + 221; ++i)
            peak = std::max(peak, std::fabs(heard[i * 2]));
        lowest = std::min(lowest, static_cast<double>(peak));
    }
    std::printf("[ lowest 5 ms peak during the drag: %.3f ]\n", lowest);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer build runs the engine several times slower than real time needs, so a
    // drop-out there says nothing of the player; the drag still runs the re-make path for the
    // checker.
    std::printf("[ not judged in a sanitizer build ]\n");
#else
    EXPECT_GT(lowest, 0.3);
#endif
}

} // namespace
