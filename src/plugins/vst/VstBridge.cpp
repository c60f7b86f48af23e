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

void reserveFrames(std::vector<std::vector<float>>& arrays, std::size_t count) {
    if (arrays.size() < count)
        arrays.resize(count);
    for (std::vector<float>& a : arrays)
        a.reserve(kReservedFrames);
}

void sizeFrames(std::vector<std::vector<float>>& arrays, std::size_t count, std::size_t frames) {
    if (arrays.size() < count)
        arrays.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        arrays[i].resize(frames);
}
} // namespace

VstBridge::VstBridge() : uiThread_(std::this_thread::get_id()) {
    buffers_.reserve(kMaxChannels);
    outputs_.reserve(kMaxChannels);
    inputPointers_.reserve(kMaxChannels);
    outputPointers_.reserve(kMaxChannels);
}

void VstBridge::Attach(TVstPlugIn& plugIn) {
    Close();
    plugIn_ = &plugIn;
    const int inputs = plugIn.numInputs();
    const int outputs = plugIn.numOutputs();
    const auto wanted = static_cast<std::size_t>(std::clamp<VstInt32>(
        std::max({2, inputs, outputs}), 2, static_cast<VstInt32>(kMaxChannels)));
    reserveFrames(buffers_, std::max(wanted, kReservedChannels));
    reserveFrames(outputs_, std::max(wanted, kReservedChannels));
    silence_.reserve(kReservedFrames);
    inputPointers_.resize(kMaxChannels);
    outputPointers_.resize(kMaxChannels);
    // A one-channel plug-in runs once per channel of the sound it will get.
    triedInstances_ = 1;
    if (MainInputs(inputs, outputs) == 1) {
        triedInstances_ = lastChannels_.load(std::memory_order_relaxed);
        plugIn.SetInstanceCount(triedInstances_);
    }
    wantedInstances_.store(0);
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

void VstBridge::Sync() {
    const int instances = wantedInstances_.exchange(0);
    // Asked once for each count: a plug-in that refuses more instances is not asked every tick.
    if (instances <= triedInstances_ || !enter(true))
        return;
    triedInstances_ = instances;
    plugIn_->SetInstanceCount(instances);
    leave();
}

void VstBridge::ProcessBlock(int channels, std::int16_t* block, std::int32_t bytes, bool mayWait,
                             int rate) noexcept {
    // More channels than we keep arrays for is no block a source delivers: it passes untouched.
    if (channels <= 0 || channels > static_cast<int>(kMaxChannels) || !block || bytes <= 0)
        return;
    if (!enter(mayWait))
        return;
    run(channels, block, bytes, rate);
    leave();
}

void VstBridge::run(int channels, std::int16_t* block, std::int32_t bytes, int blockRate) noexcept {
    TVstPlugIn& plugIn = *plugIn_;
    const int frames = bytes / (2 * channels);
    if (frames <= 0)
        return;
    lastChannels_.store(channels, std::memory_order_relaxed);
    const float rate = blockRate > 0 ? static_cast<float>(blockRate)
                       : rate_       ? rate_(rateContext_)
                                     : 44100.0f;
    // A new track's first block: the engine reads a whole buffer ahead when a stream starts, so
    // leaving the change to the UI thread would pass that half second unprocessed.
    if (rate > 0.0f && rate != plugIn.SampleRate())
        plugIn.SetSampleRate(rate);
    plugIn.SetBlockSizeAndSampleRate(frames, rate);

    const int inputs = plugIn.numInputs();
    const int outputs = plugIn.numOutputs();
    // A plug-in claiming more channels than we keep arrays for would read past our pointer list.
    const bool callable = inputs >= 1 && outputs >= 0 && inputs <= static_cast<int>(kMaxChannels) &&
                          outputs <= static_cast<int>(kMaxChannels);
    const auto count = static_cast<std::size_t>(channels);
    const auto n = static_cast<std::size_t>(frames);
    sizeFrames(buffers_, count, n);

    for (int c = 0; c < channels; ++c) {
        float* out = buffers_[static_cast<std::size_t>(c)].data();
        const std::int16_t* in = block + c;
        for (int f = 0; f < frames; ++f, in += channels)
            out[f] = SampleToFloat(*in);
    }

    if (VstEnabled.load(std::memory_order_relaxed) != 0 && callable) {
        if (!callPlugIn(channels, frames, inputs, outputs))
            return; // the block stays as it came; the next block calls the plug-in again
    }

    for (int c = 0; c < channels; ++c) {
        const float* in = buffers_[static_cast<std::size_t>(c)].data();
        std::int16_t* out = block + c;
        for (int f = 0; f < frames; ++f, out += channels)
            *out = FloatToSample(in[f]);
    }
}

bool VstBridge::callPlugIn(int channels, int frames, int inputs, int outputs) noexcept {
    TVstPlugIn& plugIn = *plugIn_;
    const auto n = static_cast<std::size_t>(frames);
    const int main = MainInputs(inputs, outputs);
    const bool perChannel = main == 1;
    const int instances = plugIn.InstanceCount();
    if (perChannel && instances < channels)
        wantedInstances_.store(channels, std::memory_order_relaxed);
    const int fed = perChannel ? channels : std::min(main, channels);

    sizeFrames(outputs_, static_cast<std::size_t>(std::max(outputs, 1)), n);
    for (int o = 0; o < outputs; ++o)
        outputPointers_[static_cast<std::size_t>(o)] = outputs_[static_cast<std::size_t>(o)].data();
    if (main > channels)
        silence_.assign(n, 0.0f);
    auto channel = [&](int c) { return buffers_[static_cast<std::size_t>(c)].data(); };
    auto keep = [&](int c, int o) {
        std::copy_n(outputs_[static_cast<std::size_t>(o)].data(), n, channel(c));
    };

    platform::PluginFpEnvironment fp;
    return platform::GuardedCall([&] {
        if (perChannel) {
            for (int c = 0; c < channels; ++c) {
                AEffect* effect = c < instances ? plugIn.Instance(c) : nullptr;
                if (!effect) {
                    // No instance of its own: the first channel's result.
                    if (outputs > 0)
                        std::copy_n(channel(0), n, channel(c));
                    continue;
                }
                // The main input and every side-chain input hear this channel.
                for (int i = 0; i < inputs; ++i)
                    inputPointers_[static_cast<std::size_t>(i)] = channel(c);
                if (effect->processReplacing)
                    effect->processReplacing(effect, inputPointers_.data(), outputPointers_.data(),
                                             frames);
                if (outputs > 0)
                    keep(c, 0);
            }
            return;
        }
        AEffect* effect = plugIn.Effect();
        if (!effect || !effect->processReplacing)
            return;
        for (int i = 0; i < inputs; ++i)
            inputPointers_[static_cast<std::size_t>(i)] =
                i < main ? (i < channels ? channel(i) : silence_.data())
                         : channel((i - main) % fed);
        effect->processReplacing(effect, inputPointers_.data(), outputPointers_.data(), frames);
        for (int c = 0; c < fed && outputs > 0; ++c)
            keep(c, c < outputs ? c : 0);
    });
}

} // namespace orvanta::vst
