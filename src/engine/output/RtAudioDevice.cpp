#include "engine/output/RtAudioDevice.h"

#include <rtaudio/RtAudio.h>

#include <pthread.h>

#include <atomic>
#include <cstdlib>

namespace orvanta::engine::output {

namespace {
// About 12 ms at 44.1 kHz: short enough that a seek or a slide is heard at once.
constexpr unsigned int kBufferFrames = 512;

std::atomic<std::uint64_t> gDeviceErrors{0};

// The default output, or the first device that can play when the default cannot (RtAudio's
// PulseAudio list may put a monitor source first).
unsigned int outputDevice(RtAudio& audio) {
    const unsigned int preferred = audio.getDefaultOutputDevice();
    if (preferred < audio.getDeviceCount() && audio.getDeviceInfo(preferred).outputChannels > 0)
        return preferred;
    for (unsigned int i = 0; i < audio.getDeviceCount(); ++i) {
        if (audio.getDeviceInfo(i).outputChannels > 0)
            return i;
    }
    return preferred;
}

void onRtAudioError(RtAudioError::Type type, const std::string&) {
    // Warnings (an underrun, a device busy at probe time) do not mean the device is gone.
    if (type != RtAudioError::WARNING && type != RtAudioError::DEBUG_WARNING)
        gDeviceErrors.fetch_add(1, std::memory_order_acq_rel);
}
} // namespace

RtAudioDevice::RtAudioDevice(Mixer& mixer, int onlyApi) : mixer_(mixer), onlyApi_(onlyApi) {}

RtAudioDevice::~RtAudioDevice() {
    stop();
}

int RtAudioDevice::callback(void* output, void*, unsigned int frames, double, unsigned int,
                            void* self) noexcept {
    auto& device = *static_cast<RtAudioDevice*>(self);
    if (!device.named_) {
        // once, so a profiler or /proc tells this thread from the others
        pthread_setname_np(pthread_self(), "orvanta-device");
        device.named_ = true;
    }
    device.mixer_.mix(static_cast<float*>(output), frames);
    device.watchPacing(frames);
    return 0;
}

void RtAudioDevice::watchPacing(unsigned int frames) noexcept {
    const auto now = std::chrono::steady_clock::now();
    if (restartWatch_.exchange(false, std::memory_order_acq_rel)) {
        // woken from a rest: the server fills its buffer again first, as at the start
        windowFrames_ = 0;
        windowsSeen_ = 0;
    }
    if (windowFrames_ == 0)
        windowStart_ = now;
    windowFrames_ += frames;
    const double elapsed = std::chrono::duration<double>(now - windowStart_).count();
    if (elapsed < 0.25)
        return;
    // The first second may hold the server's prefill of its whole buffer; it does not count.
    if (windowsSeen_ >= 4 && static_cast<double>(windowFrames_) > 3.0 * elapsed * mixer_.rate())
        runaway_.store(true, std::memory_order_release);
    ++windowsSeen_;
    windowFrames_ = 0;
}

bool RtAudioDevice::openWith(int api) {
    try {
        auto audio = std::make_unique<RtAudio>(static_cast<RtAudio::Api>(api));
        audio->showWarnings(false);
        if (audio->getDeviceCount() == 0)
            return false;
        RtAudio::StreamParameters parameters;
        parameters.deviceId = outputDevice(*audio);
        parameters.nChannels = Mixer::kChannels;
        RtAudio::StreamOptions options;
        options.streamName = "Orvanta";
        unsigned int frames = kBufferFrames;
        errorsAtStart_ = gDeviceErrors.load(std::memory_order_acquire);
        audio->openStream(&parameters, nullptr, RTAUDIO_FLOAT32, mixer_.rate(), &frames,
                          &RtAudioDevice::callback, this, &options, &onRtAudioError);
        if (!audio->isStreamOpen())
            return false;
        audio->startStream();
        if (!audio->isStreamRunning()) {
            audio->closeStream();
            return false;
        }
        const long latency = audio->getStreamLatency() + static_cast<long>(frames);
        latencyMs_ = static_cast<std::uint32_t>(latency * 1000 / mixer_.rate());
        name_ = RtAudio::getApiName(audio->getCurrentApi()) + ": " +
                audio->getDeviceInfo(parameters.deviceId).name;
        audio_ = std::move(audio);
        return true;
    } catch (const RtAudioError&) {
        return false;
    }
}

bool RtAudioDevice::start() {
    if (audio_)
        return true;
    // RtAudio 5 opens its PulseAudio stream without buffer sizes, and PulseAudio's default is two
    // seconds: a pause, a seek or a fade would be heard that late. libpulse reads the wanted
    // latency from this variable for such streams; a value the user set stays.
    setenv("PULSE_LATENCY_MSEC", "40", 0);
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    for (RtAudio::Api api : {RtAudio::LINUX_PULSE, RtAudio::LINUX_ALSA}) {
        if (onlyApi_ != kAnyApi && api != onlyApi_)
            continue;
        for (RtAudio::Api have : compiled) {
            if (have == api && openWith(api)) {
                api_ = api;
                return true;
            }
        }
    }
    return false;
}

void RtAudioDevice::stop() {
    if (!audio_)
        return;
    try {
        if (audio_->isStreamRunning())
            audio_->abortStream();
        if (audio_->isStreamOpen())
            audio_->closeStream();
    } catch (const RtAudioError&) {
        // a device that is already gone cannot be closed more than it is
    }
    audio_.reset();
    api_ = kAnyApi;
}

void RtAudioDevice::rest() {
    if (!audio_)
        return;
    // Resting starts only after a while of silence, so nothing audible is cut: the stream is
    // stopped at once rather than drained. The callback thread then sleeps inside RtAudio.
    try {
        if (audio_->isStreamRunning())
            audio_->abortStream();
    } catch (const RtAudioError&) {
        lost_.store(true, std::memory_order_release);
    }
}

void RtAudioDevice::wake() {
    if (!audio_)
        return;
    restartWatch_.store(true, std::memory_order_release);
    try {
        if (!audio_->isStreamRunning())
            audio_->startStream();
        if (!audio_->isStreamRunning())
            lost_.store(true, std::memory_order_release);
    } catch (const RtAudioError&) {
        lost_.store(true, std::memory_order_release);
    }
}

bool RtAudioDevice::failed() const noexcept {
    return audio_ &&
           (gDeviceErrors.load(std::memory_order_acquire) != errorsAtStart_ ||
            runaway_.load(std::memory_order_acquire) || lost_.load(std::memory_order_acquire));
}

} // namespace orvanta::engine::output
