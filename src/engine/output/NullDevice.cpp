/*
 * A thread mixes one block, offers it to the capture ring, then sleeps until the next block is
 * due. The running and resting flags steer it between blocks, and one mutex and condition variable
 * carry both the request to rest and the thread's answer. The mixer must outlive the device, which
 * keeps a reference to it.
 */
#include "engine/output/NullDevice.h"

#include <pthread.h>

#include <chrono>

namespace orvanta::engine::output {

namespace {
std::atomic<double> gSpeed{1.0};
std::atomic<SpscRing<float>*> gCapture{nullptr};
} // namespace

void NullDevice::setSpeed(double speed) noexcept {
    // A NaN fails the comparison too and becomes 1, so the period is never divided by zero.
    gSpeed.store(speed > 0.0 ? speed : 1.0);
}

void NullDevice::setCapture(SpscRing<float>* ring) noexcept {
    gCapture.store(ring);
}

// At 44100 Hz this gives 441 frames, or 882 floats. A fraction of a frame is cut off: 22050 Hz
// gives 220.
NullDevice::NullDevice(Mixer& mixer)
    : mixer_(mixer),
      block_(static_cast<std::size_t>(mixer.rate()) * kBlockMs / 1000 * Mixer::kChannels) {}

NullDevice::~NullDevice() {
    stop();
}

bool NullDevice::start() {
    if (running_.load())
        return true;
    speed_ = gSpeed.load();
    running_.store(true);
    thread_ = std::thread([this] { run(); });
    return true;
}

void NullDevice::stop() {
    {
        // Changing the flags under the lock keeps the thread from missing the notify between
        // testing its condition and falling asleep.
        std::lock_guard lock(restMutex_);
        running_.store(false);
        resting_.store(false);
    }
    restWake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void NullDevice::rest() {
    std::unique_lock lock(restMutex_);
    if (!running_.load())
        return;
    resting_.store(true);
    // The thread looks at the flag only after a mix, so this can take about one block period.
    restWake_.wait(lock, [this] { return restingNow_ || !running_.load(); });
}

void NullDevice::wake() {
    {
        std::lock_guard lock(restMutex_);
        resting_.store(false);
    }
    restWake_.notify_all();
}

void NullDevice::run() noexcept {
    pthread_setname_np(pthread_self(), "orvanta-device");
    using Clock = std::chrono::steady_clock;
    const std::size_t frames = block_.size() / Mixer::kChannels;
    // Taken from the whole frames in the block, not from kBlockMs, so rounding does not alter the
    // pace. At speed 4, 441 frames at 44100 Hz last 2.5 ms.
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(frames) / mixer_.rate() / speed_));
    // Blocks are due on a fixed grid from the start, so the pace does not drift with the time
    // the mix itself takes.
    auto due = Clock::now();
    while (running_.load(std::memory_order_acquire)) {
        mixer_.mix(block_.data(), frames);
        if (SpscRing<float>* capture = gCapture.load(std::memory_order_acquire)) {
            // A block goes in whole or not at all, so left and right stay in step and a slow
            // reader never delays the mix.
            if (capture->writable() >= block_.size())
                capture->write(block_.data(), block_.size());
        }
        due += period;
        if (resting_.load(std::memory_order_acquire)) {
            std::unique_lock lock(restMutex_);
            restingNow_ = true;
            restWake_.notify_all();
            restWake_.wait(lock, [this] { return !resting_.load() || !running_.load(); });
            restingNow_ = false;
            due = Clock::now(); // a fresh grid from the moment it was woken
            continue;
        }
        std::this_thread::sleep_until(due);
    }
}

} // namespace orvanta::engine::output
