// Counts the heap allocations made while the mixer runs (what the device thread does) with a
// stream playing through slides of rate and volume. Any allocation there can stall the sound
// card, so the expected count is zero. operator new is replaced for this program; in builds
// without sanitizers malloc is counted too (libsamplerate is C).
#include "ManualOutput.h"
#include "Sources.h"

#include "support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace orvanta::engine;
using namespace orvanta::test;

TEST(DeviceThread, MixingWithSlidesAllocatesNothing) {
    // the counter itself must see an allocation, or a zero below would prove nothing
    tCounting = true;
    auto probe = std::make_unique<int>(1);
    tCounting = false;
    ASSERT_GE(gAllocations.exchange(0), 1u); // 2 where malloc is counted as well
    ManualOutput out;
    TestSource tone, noise;
    noise.kind = TestSource::Kind::Noise;
    noise.channels = 1;
    const Handle a = out.system.createStream(44100, 2, 0, &TestSource::proc, &tone);
    const Handle b = out.system.createStream(22050, 1, 0, &TestSource::proc, &noise);
    out.system.play(a, false);
    out.system.play(b, false);

    // The update pass runs on its own thread, as in the engine; only this thread, the device
    // thread of the test, counts.
    std::atomic<bool> done{false};
    std::thread updater([&] {
        while (!done.load()) {
            orvanta::engine::output::OutputSystemProbe::refill(out.system);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<float> block(512 * 2);
    auto mixFor = [&](int blocks) {
        for (int i = 0; i < blocks; ++i) {
            tCounting = true;
            orvanta::engine::output::OutputSystemProbe::mix(out.system, block.data(), 512);
            tCounting = false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
    mixFor(20);
    out.system.slideAttribute(a, Attribute::Frequency, 100.0f, 300);    // down to the stretch
    out.system.slideAttribute(b, Attribute::Frequency, 100000.0f, 300); // and up to the top
    out.system.slideAttribute(a, Attribute::Volume, 0.1f, 200);
    mixFor(40);
    out.system.flush(b);
    out.system.pause(a);
    mixFor(5);
    out.system.play(a, true);
    out.system.slideAttribute(a, Attribute::Frequency, 44100.0f, 100);
    mixFor(40);
    done.store(true);
    updater.join();

    EXPECT_EQ(gAllocations.load(), 0u);
    EXPECT_GT(out.system.position(b), 0u);
}
