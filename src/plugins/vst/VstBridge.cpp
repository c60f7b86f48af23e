#include "plugins/vst/VstBridge.h"

#include "platform/ForeignCall.h"
#include "plugins/vst/VstHostComponent.h"
#include "plugins/vst/VstMath.h"

#include <algorithm>

namespace orvanta::vst {

namespace {
// Room reserved at Attach: export blocks reach 2500 stereo frames, playback blocks 1152.
constexpr std::size_t kReservedFrames = 4096;
constexpr std::size_t kReservedChannels = 8;
} // namespace

VstBridge::VstBridge() : uiThread_(std::this_thread::get_id()) {
    buffers_.reserve(kMaxChannels);
    pointers_.reserve(kMaxChannels);
}

void VstBridge::Attach(TVstPlugIn& plugIn) {
    Close();
    plugIn_ = &plugIn;
    const auto wanted = static_cast<std::size_t>(
        std::clamp<VstInt32>(std::max({2, plugIn.numInputs(), plugIn.numOutputs()}), 2,
                             static_cast<VstInt32>(kMaxChannels)));
    if (buffers_.size() < std::max(wanted, kReservedChannels))
        buffers_.resize(std::max(wanted, kReservedChannels));
    for (std::vector<float>& channel : buffers_)
        channel.reserve(kReservedFrames);
    pointers_.resize(buffers_.size());
    gate_.fetch_or(kOpen, std::memory_order_release);
}

void VstBridge::Close() {
    gate_.fetch_and(~kOpen, std::memory_order_acq_rel);
    // A block that entered before the gate shut finishes; no later one gets in.
    while (gate_.load(std::memory_order_acquire) & kBusy)
        std::this_thread::yield();
}

bool VstBridge::enter(bool mayWait) noexcept {
    unsigned expected = kOpen;
    for (;;) {
        if (gate_.compare_exchange_weak(expected, kOpen | kBusy, std::memory_order_acquire,
                                        std::memory_order_relaxed))
            return true;
        if (!(expected & kOpen))
            return false;
        if (expected & kBusy) {
            if (!mayWait && std::this_thread::get_id() != uiThread_)
                return false; // never wait on the audio thread: this block passes unchanged
            std::this_thread::yield();
        }
        expected = kOpen;
    }
}

void VstBridge::ProcessBlock(int channels, std::int16_t* block, std::int32_t bytes,
                             bool mayWait) noexcept {
    // More channels than we keep arrays for is no block a source delivers: it passes untouched.
    if (channels <= 0 || channels > static_cast<int>(kMaxChannels) || !block || bytes <= 0)
        return;
    if (!enter(mayWait))
        return;
    run(channels, block, bytes);
    gate_.fetch_and(~kBusy, std::memory_order_release);
}

void VstBridge::run(int channels, std::int16_t* block, std::int32_t bytes) noexcept {
    TVstPlugIn& plugIn = *plugIn_;
    const int frames = bytes / (2 * channels);
    if (frames <= 0)
        return;
    const float rate = rate_ ? rate_(rateContext_) : 44100.0f;
    plugIn.SetBlockSizeAndSampleRate(frames, rate);

    const int k = std::max({channels, plugIn.numInputs(), plugIn.numOutputs()});
    // A plug-in claiming more channels than we keep arrays for would read past our pointer list.
    const bool callable = k <= static_cast<int>(kMaxChannels);
    const auto count = static_cast<std::size_t>(std::min(k, static_cast<int>(kMaxChannels)));
    if (buffers_.size() < count)
        buffers_.resize(count);
    pointers_.resize(std::max(pointers_.size(), count));
    for (std::size_t c = 0; c < count; ++c) {
        buffers_[c].resize(static_cast<std::size_t>(frames));
        pointers_[c] = buffers_[c].data();
    }

    for (int c = 0; c < channels; ++c) {
        float* out = buffers_[static_cast<std::size_t>(c)].data();
        const std::int16_t* in = block + c;
        for (int f = 0; f < frames; ++f, in += channels)
            out[f] = SampleToFloat(*in);
    }

    if (VstEnabled.load(std::memory_order_relaxed) != 0 && callable) {
        AEffect* effect = plugIn.Effect();
        bool ok = true;
        if (effect) {
            float** arrays = pointers_.data();
            platform::PluginFpEnvironment fp;
            ok = platform::GuardedCall([&] {
                if (effect->processReplacing)
                    effect->processReplacing(effect, arrays, arrays, frames);
            });
        }
        if (!ok)
            return; // the block stays as it came; the next block calls the plug-in again
    }

    for (int c = 0; c < channels; ++c) {
        const float* in = buffers_[static_cast<std::size_t>(c)].data();
        std::int16_t* out = block + c;
        for (int f = 0; f < frames; ++f, out += channels)
            *out = FloatToSample(in[f]);
    }
}

} // namespace orvanta::vst
