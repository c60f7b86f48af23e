#pragma once
// The null output: no sound card, the mixer paced by a clock on a thread of its own, in real
// time (or faster, for tests). Chosen by device 0, or by ORVANTA_AUDIO=null for the default.
//
// Threading: as OutputDevice. The pacing thread is this device's device thread; it only waits
// between blocks, never inside one. The test hooks are process-wide atomics, read when a null
// device starts (speed) or before each block (capture).

#include "engine/output/Mixer.h"
#include "engine/output/OutputDevice.h"
#include "engine/output/SpscRing.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace orvanta::engine::output {

class NullDevice final : public OutputDevice {
public:
    static constexpr std::uint32_t kBlockMs = 10;

    explicit NullDevice(Mixer& mixer);
    ~NullDevice() override;

    bool start() override;
    void stop() override;
    void rest() override;
    void wake() override;
    std::string name() const override { return "null"; }
    std::uint32_t latencyMs() const override { return kBlockMs; }
    bool failed() const noexcept override { return false; }

    // Test hooks. speed: how many times faster than real time null devices started from now on
    // run (1 by default). capture: a ring the device thread copies every mixed block into
    // (interleaved stereo floats; blocks that do not fit are dropped); nullptr to stop.
    static void setSpeed(double speed) noexcept;
    static void setCapture(SpscRing<float>* ring) noexcept;

private:
    void run() noexcept;

    Mixer& mixer_;
    std::vector<float> block_;
    std::atomic<bool> running_{false};
    std::mutex restMutex_;
    std::condition_variable restWake_;
    std::atomic<bool> resting_{false}; // written under restMutex_, read between blocks
    bool restingNow_ = false;          // under restMutex_: the thread has seen it, mixes no more
    std::thread thread_;
    double speed_ = 1.0;
};

} // namespace orvanta::engine::output
