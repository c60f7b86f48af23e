// The playing side with its real threads: the update thread calling the procedures, the null
// device pacing the mixer, and the UI-thread calls racing both.
#include "Signal.h"
#include "Sources.h"

#include "engine/EngineOptions.h"
#include "engine/output/NullDevice.h"
#include "engine/output/OutputSystem.h"
#include "engine/output/OutputSystemProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace orvanta::engine;
using namespace orvanta::test;
using namespace std::chrono_literals;

namespace {

class RunningOutput : public ::testing::Test {
protected:
    void SetUp() override {
        options.updatePeriodMs = 10;
        ASSERT_TRUE(system.start(kNullDevice, 44100));
    }

    // Waits (with a generous limit) until the condition holds.
    template <typename Condition> bool eventually(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    EngineOptions options;
    OutputSystem system{options};
};

TEST_F(RunningOutput, StartsOnceReportsTheDeviceAndStopFreesEveryStream) {
    EXPECT_TRUE(system.isStarted());
    EXPECT_FALSE(system.start(kNullDevice, 44100)); // already running
    EngineInfo info;
    ASSERT_TRUE(system.info(info));
    EXPECT_EQ(info.deviceRate, 44100u);
    EXPECT_GE(info.soundSystemVersion, 8u);
    EXPECT_EQ(info.deviceName, "null");

    TestSource tone;
    const Handle h = system.createStream(44100, 2, 0, &TestSource::proc, &tone);
    ASSERT_TRUE(system.play(h, false));
    ASSERT_TRUE(eventually([&] { return system.position(h) > 0; }));
    system.stop();
    EXPECT_FALSE(system.isStarted());
    EXPECT_FALSE(system.info(info));
    EXPECT_FALSE(system.ownsStream(h));
    const auto calls = tone.calls.load();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(tone.calls.load(), calls);           // no procedure runs after stop()
    EXPECT_TRUE(system.start(kNullDevice, 48000)); // and it can start again
}

TEST(OutputStart, DefaultDeviceIsTheNullDeviceWhenTheEnvironmentAsks) {
    setenv("ORVANTA_AUDIO", "null", 1); // as the test environment and CI machines have it
    EngineOptions options;
    OutputSystem system(options);
    ASSERT_TRUE(system.start(kDefaultDevice, 0)); // 0: the usual 44.1 kHz
    EngineInfo info;
    ASSERT_TRUE(system.info(info));
    EXPECT_EQ(info.deviceName, "null");
    EXPECT_EQ(info.deviceRate, 44100u);
    EXPECT_EQ(options.deviceRate.load(), 44100u);
    EXPECT_FALSE(OutputSystem(options).start(7, 44100)); // no such device
}

TEST_F(RunningOutput, UpdateThreadKeepsTheBufferFullAndPlayedBytesAdvance) {
    TestSource tone;
    options.playbackBufferMs = 200;
    const Handle h = system.createStream(44100, 2, 0, &TestSource::proc, &tone);
    EXPECT_EQ(system.isActive(h), ActiveState::Stopped);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(tone.calls.load(), 0u); // a stream that does not play is not asked
    ASSERT_TRUE(system.play(h, false));
    EXPECT_EQ(system.isActive(h), ActiveState::Playing);
    ASSERT_TRUE(eventually([&] { return system.position(h) >= 44100u * 4 / 10; }));
    // what the procedure made is what was heard plus at most one buffer (200 ms)
    const std::uint64_t made = tone.frame.load() * 4;
    const std::uint64_t heard = system.position(h);
    EXPECT_LE(heard, made);
    EXPECT_LE(made - heard, 44100u * 4 * 2 / 10 + 4096);
}

TEST_F(RunningOutput, ShortProcedureIsAskedAgainEveryPeriod) {
    TestSource lazy;
    lazy.maxFrames = 1;
    const Handle h = system.createStream(44100, 2, 0, &TestSource::proc, &lazy);
    system.play(h, false);
    ASSERT_TRUE(eventually([&] { return lazy.calls.load() >= 10; }));
    // still active: playing, or stalled while it waits for more, never stopped
    EXPECT_NE(system.isActive(h), ActiveState::Stopped);
    EXPECT_NE(system.isActive(h), ActiveState::Paused);
}

TEST_F(RunningOutput, FreeReturnsOnlyWhenTheProcedureIsNotRunningAndItIsNeverCalledAgain) {
    struct Slow {
        TestSource source;
        std::atomic<bool> inside{false};
        static std::uint32_t proc(Handle h, void* buffer, std::uint32_t length, void* user) {
            auto& self = *static_cast<Slow*>(user);
            self.inside.store(true);
            std::this_thread::sleep_for(3ms); // widen the window a free can land in
            const auto got = TestSource::proc(h, buffer, std::min(length, 400u), &self.source);
            self.inside.store(false);
            return got;
        }
    };
    for (int round = 0; round < 5; ++round) {
        Slow slow;
        const Handle h = system.createStream(44100, 2, 0, &Slow::proc, &slow);
        system.play(h, false);
        ASSERT_TRUE(eventually([&] { return slow.inside.load(); }));
        ASSERT_TRUE(system.freeStream(h));
        EXPECT_FALSE(slow.inside.load());
        const auto calls = slow.source.calls.load();
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(slow.source.calls.load(), calls);
        // `slow` goes out of scope here: a late call would touch freed stack memory
    }
}

TEST_F(RunningOutput, ControlsFromTheUiThreadRaceTheMixerSafely) {
    TestSource tones[3];
    Handle handles[3];
    for (int i = 0; i < 3; ++i) {
        handles[i] = system.createStream(44100, 2, 0, &TestSource::proc, &tones[i]);
        system.play(handles[i], false);
    }
    float value = 0.0f;
    for (int step = 0; step < 200; ++step) {
        const Handle h = handles[step % 3];
        system.slideAttribute(h, Attribute::Frequency, 22050.0f + 100.0f * static_cast<float>(step),
                              20);
        system.slideAttribute(h, Attribute::Volume, static_cast<float>(step % 10) / 10.0f, 15);
        system.getAttribute(h, Attribute::Volume, value);
        system.isSliding(h, Attribute::Frequency);
        if (step % 7 == 0)
            system.flush(h);
        if (step % 11 == 0)
            system.pause(h);
        if (step % 13 == 0)
            system.play(h, step % 26 == 0);
        std::this_thread::sleep_for(500us);
    }
    // slides end on their exact targets however they were interleaved
    ASSERT_TRUE(eventually([&] { return !system.isSliding(handles[2], Attribute::Volume); }));
    ASSERT_TRUE(system.getAttribute(handles[2], Attribute::Volume, value));
    EXPECT_EQ(value, (197 % 10) / 10.0f);
    for (Handle h : handles)
        EXPECT_TRUE(system.freeStream(h));
}

} // namespace

namespace {

// While nothing plays the device rests (its clock stands still) and the update thread asks no
// procedure; play and a slide wake it at once.
TEST_F(RunningOutput, TheOutputRestsWhileNothingPlaysAndWakesForPlayAndForSlides) {
    using orvanta::engine::output::OutputSystemProbe;
    TestSource tone;
    const Handle h = system.createStream(44100, 2, 0, &TestSource::proc, &tone);
    ASSERT_TRUE(system.play(h, false));
    ASSERT_TRUE(eventually([&] { return system.position(h) > 0; }));
    ASSERT_TRUE(system.pause(h));

    auto clockStandsStill = [&] {
        const std::uint64_t before = OutputSystemProbe::clock(system);
        std::this_thread::sleep_for(100ms);
        return OutputSystemProbe::clock(system) == before;
    };
    ASSERT_TRUE(eventually(clockStandsStill)) << "the device never rested";

    // Play: the stream goes on where it was.
    const std::uint64_t heard = system.position(h);
    ASSERT_TRUE(system.play(h, false));
    ASSERT_TRUE(eventually([&] { return system.position(h) > heard + 4410 * 4; }));
    ASSERT_TRUE(system.pause(h));
    ASSERT_TRUE(eventually(clockStandsStill));

    // A fade started on the paused stream still reaches its end: the device runs for it.
    ASSERT_TRUE(system.slideAttribute(h, Attribute::Volume, 0.25f, 50));
    ASSERT_TRUE(eventually([&] { return !system.isSliding(h, Attribute::Volume); }));
    float volume = 0.0f;
    ASSERT_TRUE(system.getAttribute(h, Attribute::Volume, volume));
    EXPECT_EQ(volume, 0.25f);
    EXPECT_TRUE(system.freeStream(h));
}

} // namespace
