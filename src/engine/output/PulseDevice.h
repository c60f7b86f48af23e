#pragma once
// Sound through a PulseAudio server (or PipeWire's PulseAudio service) with libpulse's
// asynchronous interface. The mixer runs inside the server's request for more sound, on the one
// thread of libpulse's threaded main loop (named "orvanta-device"): each request is one call into
// the mixer, written straight into the server's memory block. Playing costs one thread waking
// about eighty times a second, where a blocking client wakes two threads for every piece the
// server asks for.
//
// The server keeps about 50 ms of sound: short enough that a control is heard at once, long
// enough against drop-outs on a busy machine, split so that the device thread may answer late
// by most of it; the device thread runs real-time where the system allows. While nobody can
// touch a control the owner may let it hold more (holdAhead): the thread then wakes a few times a
// second, and a stalled machine is ridden out.
//
// Threading: as OutputDevice. The main loop's thread is the device thread; start(), stop(),
// rest(), wake(), holdAhead() and dropAhead() take the main loop's lock, so none of them runs
// while the mixer does.

#include "engine/output/Mixer.h"
#include "engine/output/OutputDevice.h"

#include <atomic>
#include <cstddef>
#include <string>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace orvanta::engine::output {

class PulseDevice final : public OutputDevice {
public:
    explicit PulseDevice(Mixer& mixer);
    ~PulseDevice() override;
    PulseDevice(const PulseDevice&) = delete;
    PulseDevice& operator=(const PulseDevice&) = delete;

    bool start() override;
    void stop() override;
    void rest() override;
    void wake() override;
    std::string name() const override { return name_; }
    std::uint32_t latencyMs() const override { return latencyMs_; }
    bool failed() const noexcept override;
    std::uint64_t underflows() const noexcept override {
        return underflows_.load(std::memory_order_relaxed);
    }
    void holdAhead(std::uint32_t ms) override;
    void dropAhead() override;

private:
    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onWrite(pa_stream* stream, std::size_t bytes, void* self);
    static void onUnderflow(pa_stream* stream, void* self);
    void fill(std::size_t bytes);     // device thread, main loop locked
    bool connect();                   // main loop locked
    void ask(std::uint32_t targetMs); // main loop locked: the server keeps this much

    Mixer& mixer_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::string name_;
    std::uint32_t latencyMs_ = 0;
    std::uint32_t targetMs_ = 0;    // what was last asked of the server
    bool resting_ = false;          // main loop locked: requests are answered with silence
    bool prioritySet_ = false;      // device thread: it asked for the real-time class
    std::atomic<bool> lost_{false}; // the server or the stream went away
    std::atomic<std::uint64_t> underflows_{0};
};

} // namespace orvanta::engine::output
