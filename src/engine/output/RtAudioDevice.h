#pragma once
// A real sound device through RtAudio: PulseAudio (and PipeWire behind it) first, ALSA second.
// RtAudio's callback thread is the device thread: it only calls Mixer::mix.
//
// RtAudio reports errors through a callback without a user pointer; without that callback it
// would throw from its own thread and end the program when the device goes away. The callback
// counts errors process-wide, and a device compares the count with the one it started with.
//
// Threading: as OutputDevice.

#include "engine/output/Mixer.h"
#include "engine/output/OutputDevice.h"

#include <atomic>
#include <chrono>
#include <memory>

class RtAudio;

namespace orvanta::engine::output {

class RtAudioDevice final : public OutputDevice {
public:
    static constexpr int kAnyApi = -1;
    // `onlyApi` (an RtAudio::Api value) limits start() to that back end.
    explicit RtAudioDevice(Mixer& mixer, int onlyApi = kAnyApi);
    ~RtAudioDevice() override;

    bool start() override;
    void stop() override;
    void rest() override;
    void wake() override;
    std::string name() const override { return name_; }
    std::uint32_t latencyMs() const override { return latencyMs_; }
    bool failed() const noexcept override;
    // The RtAudio::Api value of the open back end, kAnyApi while none is open.
    int api() const noexcept { return api_; }

private:
    static int callback(void* output, void* input, unsigned int frames, double time,
                        unsigned int status, void* self) noexcept;
    bool openWith(int api);

    Mixer& mixer_;
    const int onlyApi_;
    int api_ = kAnyApi;
    std::unique_ptr<RtAudio> audio_;
    std::string name_;
    std::uint32_t latencyMs_ = 0;
    std::uint64_t errorsAtStart_ = 0;

    // Device thread only: a back end whose server has gone away may call back as fast as it
    // can instead of failing (RtAudio's PulseAudio back end only warns). Far more frames than
    // real time over a quarter of a second (after the first second) mark the device as failed.
    void watchPacing(unsigned int frames) noexcept;
    std::chrono::steady_clock::time_point windowStart_{};
    std::uint64_t windowFrames_ = 0;
    int windowsSeen_ = 0;
    std::atomic<bool> runaway_{false};
    std::atomic<bool> restartWatch_{false}; // set by wake(): the pacing watch starts afresh
    std::atomic<bool> lost_{false};         // the stream could not be started again
    bool named_ = false;                    // device thread: its name is set
};

} // namespace orvanta::engine::output
