#pragma once
// Listens to what the engine really plays. With a PulseAudio server (scripts/run-tests starts one
// with a null sink and exports PULSE_SERVER) the engine plays through the default device and the
// test records the sink's monitor with parec, holding a lock so no other sound test plays then.
// Without a server the engine plays on the null device and the test reads the mixed blocks from the
// device's capture hook. Each test prints which of the two it used.

#include "engine/output/NullDevice.h"
#include "engine/output/SpscRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvanta::test {

class SoundCheck {
public:
    SoundCheck();
    ~SoundCheck();
    SoundCheck(const SoundCheck&) = delete;
    SoundCheck& operator=(const SoundCheck&) = delete;

    bool throughPulse() const { return pulse_; }
    // The device to start the engine on.
    int device() const { return pulse_ ? -1 : 0; }
    // Starts recording (before the engine plays).
    void startRecording();
    // Stops recording and returns what was heard, interleaved stereo at 44.1 kHz (waiting a
    // while at most for the server to deliver what was played).
    std::vector<float> stopRecording();
    // Frames recorded so far (what had been heard a recording latency ago).
    std::size_t recordedFrames();

private:
    void readPulse();

    bool pulse_ = false;
    std::string sink_;
    int lock_ = -1;
    std::chrono::steady_clock::time_point started_;
    int recorder_ = -1; // parec's process id
    int pipe_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<float> heard_;
    std::atomic<bool> reading_{false};
    std::unique_ptr<engine::output::SpscRing<float>> capture_;
};

} // namespace orvanta::test
