// The passage loop heard: the real engine on the null device plays a rising tone, the loop is set
// with the loop key where the listener is, and the captured sound is measured cycle by cycle.
#include "core/Player.h"
#include "core/SpeedTrainer.h"
#include "engine/AudioEngine.h"

#include "engine/decode/AudioFixtures.h"
#include "support/DeviceCapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>

namespace fs = std::filesystem;
using namespace orvanta;

namespace {

constexpr double kRate = 44100.0;
constexpr double kAmplitude = 0.4;
// The tone rises by this much a second from kBaseHz, so where it is tells when in the track.
constexpr double kBaseHz = 300.0, kRisePerSecond = 100.0;

double toneHz(double seconds) {
    return kBaseHz + kRisePerSecond * seconds;
}

void writeRisingTone(const std::string& path, double seconds) {
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    std::vector<std::int16_t> samples(frames * 2);
    double phase = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const auto v =
            static_cast<std::int16_t>(std::lround(32767.0 * kAmplitude * std::sin(phase)));
        samples[2 * i] = samples[2 * i + 1] = v;
        phase += 2.0 * std::numbers::pi * toneHz(static_cast<double>(i) / kRate) / kRate;
    }
    test::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, samples);
}

// One cycle of the captured tone: where it starts (frames, interpolated) and its frequency.
struct Cycle {
    double at;
    double hz;
};

std::vector<Cycle> cycles(const std::vector<float>& x, std::size_t from) {
    std::vector<Cycle> out;
    double last = -1.0;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double crossing =
                static_cast<double>(i - 1) + x[i - 1] / static_cast<double>(x[i - 1] - x[i]);
            if (last >= 0.0)
                out.push_back({last, kRate / (crossing - last)});
            last = crossing;
        }
    }
    return out;
}

// Where the tone jumps against its run by more than `jump` Hz within 25 ms (the wrap's
// cross-fade and the tempo stage's splices spread a wrap over a few cycles); jumps closer than
// 50 ms are one wrap.
std::vector<double> wrapPlaces(const std::vector<Cycle>& c, double jump, bool falling) {
    std::vector<double> wraps;
    std::size_t back = 0;
    for (std::size_t i = 1; i < c.size(); ++i) {
        while (c[i].at - c[back].at > 0.025 * kRate)
            ++back;
        const double change = c[i].hz - c[back].hz;
        if ((falling ? change > jump : -change > jump) &&
            (wraps.empty() || c[i].at - wraps.back() > 0.05 * kRate))
            wraps.push_back(c[i].at);
    }
    return wraps;
}

struct LoopFigures {
    int wraps = 0;
    double longestSilenceMs = 0.0;
    double largestWrapStep = 0.0; // the largest sample-to-sample step near a wrap
    double largestOwnStep = 0.0;  // and elsewhere: the tone's own
    int cyclesOutside = 0;        // cycles away from the wraps outside the passage's pitch
    double lowHz = 0.0, highHz = 0.0;
};

// Measures the sound from `from` on, for a passage whose tone runs between lowHz and highHz;
// `falling` when it is heard backwards (the wrap jumps up).
LoopFigures measure(const std::vector<float>& x, std::size_t from, double lowHz, double highHz,
                    bool falling) {
    LoopFigures f;
    f.lowHz = lowHz;
    f.highHz = highHz;
    const std::vector<Cycle> c = cycles(x, from);
    const double jump = (highHz - lowHz) / 2.0;
    const std::vector<double> wrapsAt = wrapPlaces(c, jump, falling);
    f.wraps = static_cast<int>(wrapsAt.size());
    // the wrap's cross-fade, the tempo stage's splices and a cycle either side
    const double nearWrap = 0.03 * kRate;
    auto isNearWrap = [&](double at) {
        return std::any_of(wrapsAt.begin(), wrapsAt.end(),
                           [&](double w) { return std::abs(at - w) < nearWrap; });
    };
    const double tolerance = 0.03;
    for (const Cycle& cycle : c)
        if (!isNearWrap(cycle.at) &&
            (cycle.hz < lowHz * (1 - tolerance) || cycle.hz > highHz * (1 + tolerance))) {
            ++f.cyclesOutside;
        }
    for (std::size_t i = from + 1; i < x.size(); ++i) {
        const double step = std::abs(static_cast<double>(x[i]) - x[i - 1]);
        double& into = isNearWrap(static_cast<double>(i)) ? f.largestWrapStep : f.largestOwnStep;
        into = std::max(into, step);
    }
    std::size_t quiet = 0, longest = 0;
    for (std::size_t i = from; i < x.size(); ++i) {
        quiet = std::abs(x[i]) < 0.01f ? quiet + 1 : 0;
        longest = std::max(longest, quiet);
    }
    f.longestSilenceMs = 1000.0 * static_cast<double>(longest) / kRate;
    return f;
}

class LoopSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(audio.init(engine::kNullDevice, 44100));
        dir = fs::temp_directory_path() /
              ("orvanta-loop-sound-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(dir);
        track = (dir / "rising.wav").string();
        writeRisingTone(track, 12.0);
    }
    void TearDown() override {
        player.shutdown();
        audio.free();
        fs::remove_all(dir);
    }
    // Presses the loop key when the listener hears `a`, and again at `b`.
    void loopWithKey(double a, double b) {
        player.seek(a - 0.5);
        capture.runFor(8000, [&] { return player.heardPosition() >= a; });
        player.markLoop();
        capture.runFor(8000, [&] { return player.heardPosition() >= b; });
        player.markLoop();
        ASSERT_EQ(player.loopStage(), core::Player::LoopStage::Looping);
    }
    // The passage's pitch as heard, with the pitch change of the effect settings.
    std::pair<double, double> passageHz() const {
        const double factor = std::pow(2.0, core::PitchSemitones(player.effects()) / 12.0);
        return {toneHz(player.loopStart()) * factor, toneHz(player.loopEnd()) * factor};
    }
    // Long enough to hear `passes` passes of the loop at the player's tempo.
    int passesMs(double passes) const {
        const double pass =
            (player.loopEnd() - player.loopStart()) / (1.0 + player.effects().tempo / 100.0);
        return static_cast<int>(passes * pass * 1000.0) + 200;
    }
    void report(const char* name, const LoopFigures& f) {
        std::printf("[ figures ] %s: %d wraps, longest silence %.2f ms, largest step at a wrap "
                    "%.4f (the tone's own %.4f), %d cycles outside %.0f..%.0f Hz\n",
                    name, f.wraps, f.longestSilenceMs, f.largestWrapStep, f.largestOwnStep,
                    f.cyclesOutside, f.lowHz, f.highHz);
    }
    void expectSeamless(const LoopFigures& f, int wraps) {
        EXPECT_GE(f.wraps, wraps);
        EXPECT_LT(f.longestSilenceMs, 5.0);
        EXPECT_LE(f.largestWrapStep, f.largestOwnStep * 1.05);
        EXPECT_EQ(f.cyclesOutside, 0);
    }

    orvanta::testing::DeviceCapture capture;
    engine::AudioEngine audio;
    core::Playback playback{audio};
    core::Player player{playback};
    fs::path dir;
    std::string track;
};

TEST_F(LoopSoundTest, APassageSetWithTheKeyWrapsWithoutAGapOrAClick) {
    ASSERT_TRUE(player.open(track, false));
    loopWithKey(3.0, 4.0);
    // what was buffered before B was set is out after a moment; then three passes and a half
    capture.runFor(300);
    const std::size_t from = capture.frames();
    capture.runFor(passesMs(3.5));
    const auto [low, high] = passageHz();
    const LoopFigures f = measure(capture.left(), from, low, high, false);
    report("forward", f);
    expectSeamless(f, 3);
}

TEST_F(LoopSoundTest, ItWrapsTheSameSlowedDownAndRaisedAndBackwards) {
    core::EffectSettings effects;
    effects.tempo = -30;
    effects.pitch = 3;
    player.setEffects(effects);
    ASSERT_TRUE(player.open(track, false));
    loopWithKey(3.0, 4.0);
    capture.runFor(300);
    std::size_t from = capture.frames();
    capture.runFor(passesMs(3.5)); // a pass lasts 1/0.7 of its length now
    auto [low, high] = passageHz();
    const LoopFigures slow = measure(capture.left(), from, low, high, false);
    report("tempo -30 %, pitch +3", slow);
    expectSeamless(slow, 3);

    player.setReversed(true);
    capture.runFor(300);
    from = capture.frames();
    capture.runFor(passesMs(3.5));
    const LoopFigures back = measure(capture.left(), from, low, high, true);
    report("tempo -30 %, pitch +3, backwards", back);
    expectSeamless(back, 3);
}

TEST_F(LoopSoundTest, TheTrainerMakesEachStepOfPassesShorter) {
    ASSERT_TRUE(player.open(track, false));
    player.setLoop(3.0, 3.6);
    player.seek(3.0);
    core::SpeedTrainer trainer(player);
    // from the start, so the first passes at 70 % are in the recording whole
    capture.drain();
    const std::size_t from = capture.frames();
    trainer.start({70, 15, 2, 100});
    // 2 passes at 70 %, 2 at 85 %, then 100 %: 0.86 s, 0.71 s and 0.6 s each
    capture.runFor(5500);
    const auto [low, high] = passageHz();
    const std::vector<double> wraps =
        wrapPlaces(cycles(capture.left(), from), (high - low) / 2, false);
    ASSERT_GE(wraps.size(), 6u);
    std::vector<double> passes;
    for (std::size_t i = 1; i < wraps.size(); ++i)
        passes.push_back((wraps[i] - wraps[i - 1]) / kRate);
    // A step of speed that lands just after a wrap can replay the passage's last few hundredths
    // of a second (seen once in a few runs): such a sliver is no pass of its own.
    std::erase_if(passes, [](double p) { return p < 0.2; });
    for (double p : passes)
        std::printf("[ figures ] trainer pass %.3f s\n", p);
    // each pass is the passage's length over the speed it was heard at; a pass heard while the
    // speed changed lies between two speeds
    auto isPassAt = [&](double seconds, int percent) {
        return std::abs(seconds - 0.6 * 100.0 / percent) < 0.03;
    };
    EXPECT_TRUE(isPassAt(passes.front(), 70)) << passes.front();
    EXPECT_TRUE(isPassAt(passes.back(), 100)) << passes.back();
    EXPECT_TRUE(
        std::any_of(passes.begin(), passes.end(), [&](double p) { return isPassAt(p, 85); }));
    EXPECT_EQ(trainer.speed(), 100);
    EXPECT_EQ(player.effects().tempo, 0);
}

// Fine pitch: +50 cents and a reference A4 of 432 Hz, heard on a 440 Hz tone.
TEST_F(LoopSoundTest, CentsAndTheReferencePitchMoveTheToneByTheirAmount) {
    const std::string a440 = (dir / "a440.wav").string();
    {
        const auto frames = static_cast<std::size_t>(6 * kRate);
        std::vector<std::int16_t> samples(frames * 2);
        for (std::size_t i = 0; i < frames; ++i)
            samples[2 * i] = samples[2 * i + 1] = static_cast<std::int16_t>(
                std::lround(13000.0 * std::sin(2.0 * std::numbers::pi * 440.0 *
                                               static_cast<double>(i) / kRate)));
        test::writeSound(a440, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, samples);
    }
    struct Case {
        int cents, reference;
        double hz;
    };
    for (const Case& want : {Case{50, 440, 452.9}, Case{0, 432, 432.0}}) {
        core::EffectSettings effects;
        effects.cents = want.cents;
        effects.referencePitch = want.reference;
        player.setEffects(effects);
        ASSERT_TRUE(player.open(a440, false));
        capture.runFor(1200);
        const std::size_t from = capture.frames();
        capture.runFor(1500);
        const std::vector<Cycle> c = cycles(capture.left(), from);
        ASSERT_GT(c.size(), 200u);
        // over whole cycles: the first crossing to the last
        const double hz = static_cast<double>(c.size() - 1) * kRate / (c.back().at - c.front().at);
        std::printf("[ figures ] cents %d, A4 %d Hz: heard %.2f Hz\n", want.cents, want.reference,
                    hz);
        EXPECT_NEAR(hz, want.hz, 0.5);
    }
}

} // namespace
