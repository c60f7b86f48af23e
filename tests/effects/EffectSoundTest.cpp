// The effect manager with the real engine, played through a sound server's null sink when
// scripts/run-tests has started one (else the null device): each effect switched on from the window
// leaves its own mark in what was heard.
#include "core/Player.h"
#include "core/SettingsFile.h"
#include "effects/UnitEffects.h"
#include "engine/AudioEngine.h"
#include "mainwindow/UnitMain.h"
#include "ui/Slider.h"

#include "engine/decode/AudioFixtures.h"
#include "engine/output/Signal.h"
#include "engine/output/SoundCheck.h"

#include <QApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <numbers>

namespace fs = std::filesystem;
using namespace orvanta;
using namespace orvanta::test;

namespace {

constexpr double kRate = 44100.0;

std::size_t frames(double seconds) {
    return static_cast<std::size_t>(seconds * kRate);
}

// A stereo track: `left` and `right` give each channel's sample (-1..1) at a time in seconds.
void writeTrack(const std::string& path, double seconds, const std::function<double(double)>& left,
                const std::function<double(double)>& right) {
    std::vector<std::int16_t> samples(frames(seconds) * 2);
    for (std::size_t i = 0; i < samples.size() / 2; ++i) {
        const double t = static_cast<double>(i) / kRate;
        samples[2 * i] = static_cast<std::int16_t>(std::lround(left(t) * 32767.0));
        samples[2 * i + 1] = static_cast<std::int16_t>(std::lround(right(t) * 32767.0));
    }
    writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, samples);
}

std::function<double(double)> tone(double hz, double level) {
    return [=](double t) { return level * std::sin(2.0 * std::numbers::pi * hz * t); };
}

// A tone burst of `length` seconds starting at each of `starts`, silence elsewhere.
std::function<double(double)> bursts(std::vector<double> starts, double length, double hz,
                                     double level) {
    return [=](double t) {
        for (double s : starts)
            if (t >= s && t < s + length)
                return level * std::sin(2.0 * std::numbers::pi * hz * (t - s));
        return 0.0;
    };
}

double silence(double) {
    return 0.0;
}

// The RMS level of each 10 ms window of one channel.
std::vector<double> windowLevels(const std::vector<float>& x) {
    std::vector<double> out;
    for (std::size_t at = 0; at + 441 <= x.size(); at += 441)
        out.push_back(rmsOf(slice(x, at, 441)));
    return out;
}

class EffectSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        audio.setOption(engine::Option::UpdatePeriod, 24);
        ASSERT_TRUE(audio.init(check.device(), 44100));
        home = fs::temp_directory_path() /
               ("orvanta-effect-sound-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(home);
        fs::create_directories(home);
    }
    void TearDown() override {
        effects.reset();
        main.reset(); // shuts the engine down
        audio.free();
        fs::remove_all(home);
    }
    // The two windows as the program makes them.
    void create() {
        settings = std::make_unique<core::SettingsFile>(home / "Orvanta.ini");
        main = std::make_unique<mainwindow::TFormMain>(player, *settings);
        effects = std::make_unique<effects::TFormEffect>(player, *settings);
    }
    std::string file(const std::string& name) const { return (home / name).string(); }

    // Opens and plays a track as the player does, runs the program for `ms` (calling `at` once
    // `atMs` have passed) and returns what was heard.
    std::vector<float> play(const std::string& path, int ms, int atMs = -1,
                            const std::function<void()>& at = nullptr) {
        check.startRecording();
        EXPECT_TRUE(player.open(path, false));
        QElapsedTimer clock;
        clock.start();
        bool done = false;
        while (clock.elapsed() < ms) {
            if (at && !done && clock.elapsed() >= atMs) {
                at();
                done = true;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return check.stopRecording();
    }

    SoundCheck check; // before the engine: it picks the device
    engine::AudioEngine audio;
    core::Playback playback{audio};
    core::Player player{playback};
    std::unique_ptr<core::SettingsFile> settings;
    fs::path home;
    std::unique_ptr<mainwindow::TFormMain> main;
    std::unique_ptr<effects::TFormEffect> effects;
};

} // namespace

TEST_F(EffectSoundTest, AnEqualiserBandRaisesItsCentreByItsGain) {
    create();
    writeTrack(file("tone.wav"), 8.0, tone(1000.0, 0.1), tone(1000.0, 0.1));
    effects->CheckBox2->setChecked(true); // flat
    // at 2.5 s the 1 kHz band goes to +12 dB
    const std::vector<float> heard =
        play(file("tone.wav"), 5000, 2500, [&] { effects->sldEq[7]->setPosition(27); });
    const std::vector<float> left = channel(heard, 0);
    const std::size_t onset = findSound(left, 0.001f);
    ASSERT_LT(onset + frames(4.0), left.size());
    const double flat = rmsOf(wholeCycles(slice(left, onset + frames(1.2), frames(0.5))));
    const double raised = rmsOf(wholeCycles(slice(left, left.size() - frames(0.8), frames(0.5))));
    ASSERT_GT(flat, 0.03);
    std::printf("[ the 1 kHz band at +12 dB: heard %+.2f dB ]\n", decibels(raised / flat));
    EXPECT_NEAR(decibels(raised / flat), 12.0, 1.0);
}

// With the longest playback buffer a band moved while the music plays is heard within a tenth of
// a second: what was buffered with the old gain is made again from where the listener is.
TEST_F(EffectSoundTest, ABandMovedWhilePlayingIsHeardWithinATenthOfASecondWithALongBuffer) {
    audio.setOption(engine::Option::PlaybackBuffer, 2000);
    create();
    writeTrack(file("tone.wav"), 8.0, tone(1000.0, 0.1), tone(1000.0, 0.1));
    effects->CheckBox2->setChecked(true); // flat
    std::size_t calledAt = 0;
    const std::vector<float> heard = play(file("tone.wav"), 3300, 2500, [&] {
        // timed against a fresh piece of the recording, which arrives in pieces
        const std::size_t before = check.recordedFrames();
        QElapsedTimer wait;
        wait.start();
        while (check.recordedFrames() == before && wait.elapsed() < 500) {
        }
        calledAt = check.recordedFrames();
        effects->sldEq[7]->setPosition(27); // the 1 kHz band to +12 dB
    });
    const std::vector<double> levels = windowLevels(channel(heard, 0));
    const std::size_t called = calledAt / 441;
    ASSERT_GT(called, 60u);
    ASSERT_LT(called + 40, levels.size());
    const double flat = levels[called - 30];
    ASSERT_GT(flat, 0.03);
    std::size_t raisedAt = called - 20;
    while (raisedAt < levels.size() && levels[raisedAt] < flat * std::pow(10.0, 9.0 / 20.0))
        ++raisedAt;
    ASSERT_LT(raisedAt, levels.size()) << "the band was never heard raised";
    ASSERT_GE(raisedAt + 1, called) << "the band rose before it was moved";
    const double delay = static_cast<double>((raisedAt - std::min(raisedAt, called)) * 441) / kRate;
    std::printf("[ the raised band was heard %.0f ms after the move ]\n", delay * 1000.0);
    EXPECT_LT(delay, 0.1);
}

TEST_F(EffectSoundTest, TempoPlus20PercentShortensWhatIsHeardTo1Over1Point2) {
    create();
    effects->sldspeed->setPosition(65); // +20 %
    // two bursts five seconds apart
    writeTrack(file("bursts.wav"), 6.5, bursts({0.8, 5.8}, 0.08, 1000.0, 0.5),
               bursts({0.8, 5.8}, 0.08, 1000.0, 0.5));
    const std::vector<float> heard = play(file("bursts.wav"), 6500);
    const std::vector<float> left = channel(heard, 0);
    const std::size_t first = findSound(left, 0.05f);
    ASSERT_LT(first, left.size());
    const std::size_t second = findSound(left, 0.05f, first + frames(0.5));
    ASSERT_LT(second, left.size()) << "the second burst was not heard";
    const double seconds = static_cast<double>(second - first) / kRate;
    std::printf("[ 5 s at +20 %% tempo: heard %.4f s ]\n", seconds);
    EXPECT_NEAR(seconds, 5.0 / 1.2, 5.0 / 1.2 * 0.02);
}

TEST_F(EffectSoundTest, PitchPlus12DoublesATonesFrequency) {
    create();
    effects->sldPitch->setPosition(42); // +12 semitones
    writeTrack(file("tone.wav"), 4.0, tone(440.0, 0.3), tone(440.0, 0.3));
    const std::vector<float> heard = play(file("tone.wav"), 2500);
    const std::vector<float> left = channel(heard, 0);
    const std::size_t onset = findSound(left, 0.001f);
    ASSERT_LT(onset + frames(1.8), left.size());
    const double hz = frequencyOf(slice(left, onset + frames(0.8), frames(1.0)), kRate);
    std::printf("[ 440 Hz at +12 semitones: heard %.2f Hz ]\n", hz);
    EXPECT_NEAR(hz, 880.0, 8.8);
}

TEST_F(EffectSoundTest, RotationSwingsTheSoundFromSideToSideEvery2Point37Seconds) {
    create();
    effects->ckrotate->setChecked(true);
    writeTrack(file("tone.wav"), 6.0, tone(1000.0, 0.3), tone(1000.0, 0.3));
    const std::vector<float> heard = play(file("tone.wav"), 3800);
    const std::vector<double> left = windowLevels(channel(heard, 0));
    const std::vector<double> right = windowLevels(channel(heard, 1));
    // The right side's share of the level (|cos| of the phase, whatever the fade-in does) falls
    // to nothing once per turn; the left side's (|sin|) half a turn later.
    auto quietest = [&](const std::vector<double>& side, std::size_t from, std::size_t to) {
        std::size_t best = from;
        double lowest = 2.0;
        for (std::size_t w = from; w < std::min(to, side.size()); ++w) {
            const double total = std::hypot(left[w], right[w]);
            if (total < 0.003)
                continue; // not playing yet
            if (side[w] / total < lowest) {
                lowest = side[w] / total;
                best = w;
            }
        }
        return best;
    };
    std::size_t onset = 0;
    while (onset < left.size() && std::hypot(left[onset], right[onset]) < 0.003)
        ++onset;
    ASSERT_LT(onset + 340, left.size());
    // right silent at a quarter turn (0.59 s) and again at 1.25 turns (2.97 s)
    const std::size_t r1 = quietest(right, onset, onset + 150);
    const std::size_t r2 = quietest(right, onset + 200, onset + 340);
    const std::size_t l1 = quietest(left, onset + 100, onset + 250);
    const double period = std::numbers::pi / 0.00003 / kRate; // 2.374 s
    std::printf("[ rotation: right side silent %.2f s apart, left %.2f s after the right ]\n",
                static_cast<double>(r2 - r1) / 100.0, static_cast<double>(l1 - r1) / 100.0);
    EXPECT_NEAR(static_cast<double>(r2 - r1) / 100.0, period, 0.03);
    EXPECT_NEAR(static_cast<double>(l1 - r1) / 100.0, period / 2, 0.03);
}

TEST_F(EffectSoundTest, AStoredEchoActsFromTheFirstBlockOfTheFirstTrack) {
    std::ofstream(home / "Orvanta.ini") << "[FormEffect]\nckhy=1\n";
    create();
    ASSERT_TRUE(effects->ckhy->isChecked());
    // a 3 ms click on the left in the track's first block, another once the fade-in is over
    writeTrack(file("clicks.wav"), 2.0, bursts({0.005, 1.0}, 0.003, 2000.0, 0.9), silence);
    const std::vector<float> heard = play(file("clicks.wav"), 1800);
    const std::vector<float> left = channel(heard, 0);
    const std::vector<float> right = channel(heard, 1);
    const std::size_t early = findSound(left, 1e-4f);
    ASSERT_LT(early, left.size()) << "nothing was heard";
    // the first click's echo: the right side, 1200 frames (27.2 ms) later
    const std::size_t earlyEcho = findSound(right, 1e-5f);
    ASSERT_LT(earlyEcho, right.size()) << "the first click has no echo";
    EXPECT_NEAR(static_cast<double>(earlyEcho) - static_cast<double>(early), 1200.0, 10.0);

    const std::size_t late = findSound(left, 0.3f, early + frames(0.5));
    ASSERT_LT(late, left.size());
    const std::size_t lateEcho = findSound(right, 0.15f, late);
    ASSERT_LT(lateEcho, right.size());
    EXPECT_NEAR(static_cast<double>(lateEcho) - static_cast<double>(late), 1200.0, 10.0);
    std::printf("[ echo: first click's repeat after %d frames, later one's after %d frames at "
                "%.3f of its level ]\n",
                static_cast<int>(earlyEcho - early), static_cast<int>(lateEcho - late),
                peakOf(slice(right, lateEcho, 300)) / peakOf(slice(left, late, 300)));
    EXPECT_NEAR(peakOf(slice(right, lateEcho, 300)) / peakOf(slice(left, late, 300)), 0.5, 0.05);
}
