#include "engine/output/PulseDevice.h"

#include "engine/output/ThreadPriority.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>

namespace orvanta::engine::output {

namespace {
// What the server keeps in all (the latency a control is heard with), and the smallest piece it
// may ask for. The server gives its sink (target - 2 x piece) / 2 of that and keeps the rest
// queued for the sink; it asks once per sink block, and the device thread may answer as late as
// the queue lasts. With 5 ms pieces the sink took 20 ms blocks and the queue held 30 ms: after
// a block it was down to 10 ms, so an answer later than one block (20 ms, a busy machine's usual
// delay) was a drop-out of 60 ms (the server waits until the whole target is there again). With
// a quarter of the target, what the server itself picks, the sink works in 12.5 ms blocks, the
// queue holds 37.5 ms and the thread may be 37 ms late; it wakes eighty times a second. Every
// request costs the thread about 90 us, most of it in the kernel and in libpulse whatever the
// piece's size, so the target sets the cost of playing (0.7 % of a core here; 100 ms cost half
// that, but a moved control was then heard only after more than a tenth of a second).
constexpr std::uint32_t kTargetMs = 50;
constexpr std::size_t kFrameBytes = Mixer::kChannels * sizeof(float);

// The sink's own buffer, a quarter of the usual target, whatever is held ahead.
constexpr std::uint32_t kSinkUs = kTargetMs * 1000 / 4;

pa_buffer_attr attributesFor(std::uint32_t targetMs, const pa_sample_spec& format) {
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(targetMs * 1000, &format));
    // The piece is what keeps the sink's buffer at kSinkUs ((target - 2 x piece) / 2): holding
    // more ahead then asks for larger pieces, less often, and leaves the sink as it was. Had
    // the sink's buffer grown with the target, the sink would have wanted more at once than the
    // stream held, and the server's catching up (an underrun ended by rewinding the sink) put
    // a splice in the sound about once in ten changes.
    attributes.minreq =
        static_cast<std::uint32_t>(pa_usec_to_bytes(targetMs * 1000 / 2 - kSinkUs, &format));
    // After a drop-out the sound goes on as soon as one piece has come, not the whole target:
    // the device thread answers every request in full at once, so more follows at once.
    attributes.prebuf = attributes.minreq;
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    return attributes;
}

bool settled(pa_context_state_t state) {
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
}
bool settled(pa_stream_state_t state) {
    return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
}
} // namespace

PulseDevice::PulseDevice(Mixer& mixer) : mixer_(mixer) {}

PulseDevice::~PulseDevice() {
    stop();
}

void PulseDevice::onContextState(pa_context* context, void* self) {
    auto& device = *static_cast<PulseDevice*>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
        device.lost_.store(true, std::memory_order_release);
    pa_threaded_mainloop_signal(device.loop_, 0);
}

void PulseDevice::onStreamState(pa_stream* stream, void* self) {
    auto& device = *static_cast<PulseDevice*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        device.lost_.store(true, std::memory_order_release);
    pa_threaded_mainloop_signal(device.loop_, 0);
}

void PulseDevice::onWrite(pa_stream*, std::size_t bytes, void* self) {
    auto& device = *static_cast<PulseDevice*>(self);
    if (!device.prioritySet_) {
        // the first request is the first chance to act on the main loop's own thread
        device.prioritySet_ = true;
        RaiseToRealtime();
    }
    device.fill(bytes);
}

void PulseDevice::onUnderflow(pa_stream*, void* self) {
    // counted only: the device thread neither logs nor waits
    static_cast<PulseDevice*>(self)->underflows_.fetch_add(1, std::memory_order_relaxed);
}

void PulseDevice::fill(std::size_t bytes) {
    while (bytes >= kFrameBytes) {
        void* data = nullptr;
        std::size_t size = bytes;
        // The server's own memory block: the mixer writes where the server reads, no copy.
        if (pa_stream_begin_write(stream_, &data, &size) < 0 || data == nullptr) {
            lost_.store(true, std::memory_order_release);
            return;
        }
        size -= size % kFrameBytes;
        if (size == 0) {
            pa_stream_cancel_write(stream_);
            return;
        }
        if (resting_)
            std::memset(data, 0, size);
        else
            mixer_.mix(static_cast<float*>(data), size / kFrameBytes);
        if (pa_stream_write(stream_, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            lost_.store(true, std::memory_order_release);
            return;
        }
        bytes -= size;
    }
}

bool PulseDevice::connect() {
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Orvanta");
    if (context_ == nullptr)
        return false;
    pa_context_set_state_callback(context_, &PulseDevice::onContextState, this);
    // No server is started for us: without one the caller falls back to another output.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    while (!settled(pa_context_get_state(context_)))
        pa_threaded_mainloop_wait(loop_);
    if (pa_context_get_state(context_) != PA_CONTEXT_READY)
        return false;

    pa_sample_spec sampleFormat{};
    sampleFormat.format = PA_SAMPLE_FLOAT32NE;
    sampleFormat.rate = mixer_.rate();
    sampleFormat.channels = static_cast<std::uint8_t>(Mixer::kChannels);
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
    stream_ = pa_stream_new_with_proplist(context_, "Orvanta", &sampleFormat, nullptr, properties);
    pa_proplist_free(properties);
    if (stream_ == nullptr)
        return false;
    pa_stream_set_state_callback(stream_, &PulseDevice::onStreamState, this);
    pa_stream_set_write_callback(stream_, &PulseDevice::onWrite, this);
    pa_stream_set_underflow_callback(stream_, &PulseDevice::onUnderflow, this);

    const pa_buffer_attr attributes = attributesFor(kTargetMs, sampleFormat);
    targetMs_ = kTargetMs;
    // The latency asked for is the whole way to the speaker: the server sets its sink's buffer
    // to fit, instead of adding its own default on top.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(stream_, nullptr, &attributes, flags, nullptr, nullptr) < 0)
        return false;
    while (!settled(pa_stream_get_state(stream_)))
        pa_threaded_mainloop_wait(loop_);
    if (pa_stream_get_state(stream_) != PA_STREAM_READY)
        return false;

    if (const pa_buffer_attr* got = pa_stream_get_buffer_attr(stream_))
        latencyMs_ =
            static_cast<std::uint32_t>(pa_bytes_to_usec(got->tlength, &sampleFormat) / 1000);
    const char* sink = pa_stream_get_device_name(stream_);
    name_ = std::string("pulse: ") + (sink != nullptr ? sink : "default");
    return true;
}

bool PulseDevice::start() {
    if (loop_ != nullptr)
        return true;
    lost_.store(false, std::memory_order_release);
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr)
        return false;
    // so a profiler or /proc tells this thread from the others
    pa_threaded_mainloop_set_name(loop_, "orvanta-device");
    if (pa_threaded_mainloop_start(loop_) < 0) {
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
        return false;
    }
    pa_threaded_mainloop_lock(loop_);
    resting_ = false;
    prioritySet_ = false;
    const bool ok = connect();
    pa_threaded_mainloop_unlock(loop_);
    if (!ok) {
        stop();
        return false;
    }
    return true;
}

void PulseDevice::stop() {
    if (loop_ == nullptr)
        return;
    // After this the main loop's thread has ended: no callback, so no call into the mixer, runs.
    pa_threaded_mainloop_stop(loop_);
    if (stream_ != nullptr) {
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    if (context_ != nullptr) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
}

void PulseDevice::rest() {
    if (loop_ == nullptr)
        return;
    // Resting starts only after a while of silence: what the server still holds is dropped, and
    // a corked stream is asked for nothing, so the device thread sleeps.
    pa_threaded_mainloop_lock(loop_);
    resting_ = true;
    if (stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY) {
        if (pa_operation* op = pa_stream_cork(stream_, 1, nullptr, nullptr))
            pa_operation_unref(op);
        if (pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr))
            pa_operation_unref(op);
    }
    pa_threaded_mainloop_unlock(loop_);
}

void PulseDevice::wake() {
    if (loop_ == nullptr)
        return;
    pa_threaded_mainloop_lock(loop_);
    resting_ = false;
    if (stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY) {
        if (pa_operation* op = pa_stream_cork(stream_, 0, nullptr, nullptr))
            pa_operation_unref(op);
        else
            lost_.store(true, std::memory_order_release);
    }
    pa_threaded_mainloop_unlock(loop_);
}

void PulseDevice::ask(std::uint32_t targetMs) {
    if (targetMs == targetMs_ || stream_ == nullptr ||
        pa_stream_get_state(stream_) != PA_STREAM_READY)
        return;
    const pa_buffer_attr attributes = attributesFor(targetMs, *pa_stream_get_sample_spec(stream_));
    // A longer target is met by the server asking for more at once; a shorter one by its asking
    // for nothing until what it holds has shrunk to it.
    if (pa_operation* op = pa_stream_set_buffer_attr(stream_, &attributes, nullptr, nullptr)) {
        pa_operation_unref(op);
        targetMs_ = targetMs;
        latencyMs_ = targetMs;
    }
}

void PulseDevice::holdAhead(std::uint32_t ms) {
    if (loop_ == nullptr)
        return;
    pa_threaded_mainloop_lock(loop_);
    ask(ms == 0 ? kTargetMs : std::max(ms, kTargetMs));
    pa_threaded_mainloop_unlock(loop_);
}

void PulseDevice::dropAhead() {
    if (loop_ == nullptr)
        return;
    pa_threaded_mainloop_lock(loop_);
    ask(kTargetMs);
    // The server handles requests in order: the short target holds for what comes after.
    if (stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY)
        if (pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr))
            pa_operation_unref(op);
    pa_threaded_mainloop_unlock(loop_);
}

bool PulseDevice::failed() const noexcept {
    return lost_.load(std::memory_order_acquire);
}

} // namespace orvanta::engine::output
