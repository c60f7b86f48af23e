// End to end: the engine plays user streams to a real sound server (or the null device) and the
// test listens to what came out.
#include "Signal.h"
#include "SoundCheck.h"
#include "Sources.h"

#include "engine/AudioEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

using namespace orvanta::engine;
using namespace orvanta::test;
using namespace std::chrono_literals;

namespace {

class Sound : public ::testing::Test {
protected:
    void SetUp() override {
        engine.setOption(Option::UpdatePeriod, 24); // as the player sets it
        ASSERT_TRUE(engine.init(check.device(), 44100));
        EngineInfo info;
        ASSERT_TRUE(engine.getInfo(info));
        std::printf("[ playing on %s, %u ms of device latency ]\n", info.deviceName.c_str(),
                    info.latencyMs);
    }
    void TearDown() override { engine.free(); }

    Handle play(TestSource& source) {
        const Handle h = engine.streamCreate(44100, 2, 0, &TestSource::proc, &source);
        EXPECT_NE(h, 0u);
        EXPECT_TRUE(engine.channelPlay(h, false));
        return h;
    }

    // The heard sound from `skip` seconds after it began, `seconds` long (left channel).
    static std::vector<float> steadyPart(const std::vector<float>& heard, double skip,
                                         double seconds) {
        const auto left = channel(heard, 0);
        const std::size_t onset = findSound(left, 0.01f);
        return slice(left, onset + static_cast<std::size_t>(skip * 44100),
                     static_cast<std::size_t>(seconds * 44100));
    }

    // Waits until the device has begun to play `source`: its first call fills the whole buffer,
    // so the next one means the mixer has taken sound from it.
    static bool waitUntilTaken(const TestSource& source) {
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        std::uint64_t filled = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::uint64_t now = source.frame.load();
            if (filled == 0)
                filled = now;
            else if (now > filled)
                return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    SoundCheck check;
    AudioEngine engine;
};

TEST_F(Sound, ToneIsHeardAtItsFrequencyAndLevel) {
    TestSource tone;
    check.startRecording();
    const Handle h = play(tone);
    std::this_thread::sleep_for(1200ms);
    const auto heard = check.stopRecording();
    engine.streamFree(h);
    const auto x = wholeCycles(steadyPart(heard, 0.2, 0.6));
    ASSERT_GT(x.size(), 20000u) << "too little sound was heard";
    EXPECT_NEAR(frequencyOf(x, 44100), 1000.0, 1.0);
    EXPECT_NEAR(decibels(rmsOf(x) * std::numbers::sqrt2 / tone.amplitude), 0.0, 0.5);
}

TEST_F(Sound, DoubledRateIsHeardAnOctaveHigher) {
    TestSource tone;
    check.startRecording();
    const Handle h = engine.streamCreate(44100, 2, 0, &TestSource::proc, &tone);
    ASSERT_TRUE(engine.channelSetAttribute(h, Attribute::Frequency, 88200.0f));
    ASSERT_TRUE(engine.channelPlay(h, false));
    std::this_thread::sleep_for(1200ms);
    const auto heard = check.stopRecording();
    const auto x = wholeCycles(steadyPart(heard, 0.2, 0.6));
    ASSERT_GT(x.size(), 20000u);
    EXPECT_NEAR(frequencyOf(x, 44100), 2000.0, 2.0);
    EXPECT_NEAR(decibels(rmsOf(x) * std::numbers::sqrt2 / tone.amplitude), 0.0, 0.5);
}

TEST_F(Sound, VolumeSlideToZeroIsSilentAfterwards) {
    TestSource tone;
    check.startRecording();
    const Handle h = play(tone);
    std::this_thread::sleep_for(400ms);
    ASSERT_TRUE(engine.channelSlideAttribute(h, Attribute::Volume, 0.0f, 650));
    EXPECT_TRUE(engine.channelIsSliding(h, Attribute::Volume));
    while (engine.channelIsSliding(h, Attribute::Volume))
        std::this_thread::sleep_for(5ms);
    float volume = -1.0f;
    ASSERT_TRUE(engine.channelGetAttribute(h, Attribute::Volume, volume));
    EXPECT_EQ(volume, 0.0f);
    std::this_thread::sleep_for(700ms); // longer than any device latency
    const auto heard = channel(check.stopRecording(), 0);
    EXPECT_EQ(engine.channelIsActive(h), ActiveState::Playing);
    const std::size_t onset = findSound(heard, 0.01f);
    ASSERT_LT(onset, heard.size());
    EXPECT_GT(peakOf(slice(heard, onset, 8820)), 0.45); // it did sound before
    const auto tail = slice(heard, heard.size() - 11025, 11025);
    EXPECT_LT(peakOf(tail), 1e-4); // the last quarter second
}

TEST_F(Sound, PausedStreamResumesExactlyWhereItStopped) {
    TestSource noise;
    noise.kind = TestSource::Kind::Noise;
    noise.amplitude = 0.3;
    check.startRecording();
    const Handle h = play(noise);
    // The pause must come after sound was heard, however late the device begins to take it.
    ASSERT_TRUE(waitUntilTaken(noise));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(engine.channelPause(h));
    EXPECT_EQ(engine.channelIsActive(h), ActiveState::Paused);
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(engine.channelPlay(h, false));
    // A sound server that has raised its latency after underruns on a busy machine plays all
    // this up to two seconds late: keep playing until the resumed part has surely come out.
    std::this_thread::sleep_for(2500ms);
    const auto heard = channel(check.stopRecording(), 0);

    const std::size_t onset = findSound(heard, 0.01f);
    // The pause: silence (a few steps of 16 bits at most, on a server). Noise never stays this
    // quiet for 1000 samples; a sound server that runs slow on a loaded machine may render far
    // less than the half second of wall time the pause lasted.
    const std::size_t gap = findSilence(heard, 1000, 1e-4f, onset);
    ASSERT_LT(gap, heard.size()) << "no pause was heard";
    const std::size_t resumed = findSound(heard, 1e-4f, gap);
    ASSERT_LT(resumed + 2048, heard.size()) << "the stream did not resume";
    ASSERT_GT(gap, onset + 4096);

    // where in the noise the sound was just before the pause...
    const std::size_t window = 1024;
    const std::uint64_t before = locateInNoise(heard, gap - window, 44100, window);
    ASSERT_GT(noiseCorrelation(heard, gap - window, before, window), 0.7);
    // ...and after it the noise goes on from the very next frame
    const std::uint64_t next = before + window;
    const double there = noiseCorrelation(heard, resumed, next, window);
    EXPECT_GT(there, 0.7);
    for (const int off : {-10, -2, -1, 1, 2, 10})
        EXPECT_LT(noiseCorrelation(heard, resumed, next + off, window), there - 0.3)
            << "the sound resumed " << off << " frames off";
}

// While the output holds a quarter second ahead (nobody can see the player), the sound plays on
// without a gap as the hold grows, a volume change is heard only after what is held, and a seek
// (a flush from outside the procedure) is heard at once, far sooner.
TEST_F(Sound, HoldingMoreAheadPlaysOnAndASeekIsStillHeardAtOnce) {
    if (!check.throughPulse())
        GTEST_SKIP() << "only a sound server's output can hold more ahead";
    struct Muting {
        TestSource noise;
        std::atomic<bool> muted{false};
        static std::uint32_t proc(Handle h, void* buffer, std::uint32_t length, void* user) {
            auto& self = *static_cast<Muting*>(user);
            const std::uint32_t got = TestSource::proc(h, buffer, length, &self.noise);
            if (self.muted.load())
                std::memset(buffer, 0, got);
            return got;
        }
    } source;
    source.noise.kind = TestSource::Kind::Noise;
    source.noise.amplitude = 0.3;
    check.startRecording();
    const Handle h = engine.streamCreate(44100, 2, 0, &Muting::proc, &source);
    ASSERT_TRUE(engine.channelPlay(h, false));
    ASSERT_TRUE(waitUntilTaken(source.noise));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(engine.setOption(Option::OutputAhead, 250));
    EXPECT_EQ(engine.getOption(Option::OutputAhead), 250u);
    std::this_thread::sleep_for(1500ms);

    // How long after `change` the sound falls silent, in frames of the recording.
    auto silentAfter = [this](const std::function<void()>& change) {
        const std::size_t from = check.recordedFrames();
        change();
        std::this_thread::sleep_for(900ms);
        return std::pair{from, check.recordedFrames()};
    };
    const auto [volumeFrom, volumeTo] =
        silentAfter([&] { engine.channelSetAttribute(h, Attribute::Volume, 0.0f); });
    engine.channelSetAttribute(h, Attribute::Volume, 1.0f);
    std::this_thread::sleep_for(900ms);
    const auto [seekFrom, seekTo] = silentAfter([&] {
        source.muted.store(true);
        engine.streamFlush(h);
    });
    const auto heard = channel(check.stopRecording(), 0);
    engine.streamFree(h);
    engine.setOption(Option::OutputAhead, 0);

    const std::size_t onset = findSound(heard, 0.01f);
    ASSERT_LE(seekTo, heard.size());
    // Noise is never this quiet for 64 samples: no gap from the start to the volume change.
    EXPECT_GE(findSilence(heard, 64, 1e-4f, onset + 4096), volumeFrom) << "a gap as the hold grew";
    const std::size_t volumeHeard = findSilence(heard, 256, 1e-4f, volumeFrom) - volumeFrom;
    const std::size_t seekHeard = findSilence(heard, 256, 1e-4f, seekFrom) - seekFrom;
    ASSERT_LT(volumeHeard, volumeTo - volumeFrom) << "the volume change was never heard";
    ASSERT_LT(seekHeard, seekTo - seekFrom) << "the seek was never heard";
    std::printf("[ figures ] held 250 ms ahead: a volume change heard after %.0f ms, a seek "
                "after %.0f ms\n",
                static_cast<double>(volumeHeard) * 1000.0 / 44100,
                static_cast<double>(seekHeard) * 1000.0 / 44100);
    // The volume waits for what is held (never less than 137 ms of it); the seek drops it.
    EXPECT_GT(volumeHeard, seekHeard + 2205)
        << "volume after " << volumeHeard << " frames, seek after " << seekHeard;
}

} // namespace
