/*
 * Blocks of 16-bit samples are run in place through a sorted list of slots, each holding a
 * callback or an owned effect. process() walks the list and keeps the block in one form at a time,
 * the caller's integers or the float buffer wet_, converting only where the next slot needs the
 * other. Slot gains carry effect fades from one block to the next, and started_ decides whether a
 * change needs a fade.
 */
#include "engine/decode/ProcessingChain.h"

#include <algorithm>
#include <cmath>

namespace orvanta::engine {

// Zero channels count as one, and the fade has at least one frame because runEffect() divides by
// it. At 44100 Hz it is 352 frames.
ProcessingChain::ProcessingChain(std::uint32_t rate, std::uint32_t channels)
    : channels_(channels == 0 ? 1 : channels),
      fadeFrames_(std::max<std::size_t>(1, static_cast<std::size_t>(rate) * 8 / 1000)) {}

void ProcessingChain::insert(Slot slot) {
    slot.order = nextOrder_++;
    // after every slot of the same or a higher priority: equal priorities keep their order
    auto at = std::find_if(slots_.begin(), slots_.end(),
                           [&](const Slot& s) { return s.priority < slot.priority; });
    // With priorities 5, 3, 1 in the list, a new 3 lands between 3 and 1.
    slots_.insert(at, std::move(slot));
}

void ProcessingChain::addDsp(Handle handle, DspProc proc, void* user, int priority) {
    Slot slot;
    slot.handle = handle;
    slot.priority = priority;
    slot.proc = proc;
    slot.user = user;
    insert(std::move(slot));
}

void ProcessingChain::addEffect(Handle handle, std::unique_ptr<Effect> effect, int priority) {
    Slot slot;
    slot.handle = handle;
    slot.priority = priority;
    slot.effect = std::move(effect);
    // Before the first block no dry sound has been heard, so the effect starts fully wet; later it
    // starts at 0 and climbs.
    slot.gain = started_ ? 0.0f : 1.0f;
    slot.target = 1.0f;
    insert(std::move(slot));
}

bool ProcessingChain::removeDsp(Handle handle) {
    auto it = std::find_if(slots_.begin(), slots_.end(),
                           [&](const Slot& s) { return s.handle == handle && s.proc; });
    if (it == slots_.end())
        return false;
    slots_.erase(it);
    return true;
}

// A slot already fading out has target 0 and no longer matches, so a second removal of the same
// handle returns false.
bool ProcessingChain::removeEffect(Handle handle) {
    auto it = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) {
        return s.handle == handle && s.effect && s.target > 0.0f;
    });
    if (it == slots_.end())
        return false;
    if (!started_)
        slots_.erase(it); // nothing has been heard yet: nothing to fade
    else
        it->target = 0.0f;
    return true;
}

Effect* ProcessingChain::effect(Handle handle) {
    for (Slot& s : slots_) {
        if (s.handle == handle && s.effect && s.target > 0.0f)
            return s.effect.get();
    }
    return nullptr;
}

const Effect* ProcessingChain::effect(Handle handle) const {
    return const_cast<ProcessingChain*>(this)->effect(handle);
}

void ProcessingChain::toFloat(const std::int16_t* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        wet_[i] = static_cast<float>(samples[i]) * (1.0f / 32768.0f);
}

// Sums inside the chain can pass full scale: they stop at the rails instead of wrapping round,
// and a NaN from a broken callback becomes silence rather than whatever the conversion makes of it.
void ProcessingChain::toInt(std::int16_t* samples, std::size_t count) const {
    for (std::size_t i = 0; i < count; ++i) {
        const float scaled = wet_[i] * 32768.0f;
        const float v = std::isnan(scaled) ? 0.0f : std::clamp(scaled, -32768.0f, 32767.0f);
        samples[i] = static_cast<std::int16_t>(std::lrint(v));
    }
}

void ProcessingChain::runEffect(Slot& slot, std::size_t frames) {
    const std::size_t count = frames * channels_;
    // Only a gain settled at 1 skips the mix; otherwise the input must be saved first, as the
    // effect works in place on wet_.
    const bool fading = slot.gain != slot.target || slot.gain != 1.0f;
    if (!fading) {
        slot.effect->process(wet_.data(), frames);
        return;
    }
    std::copy_n(wet_.data(), count, dry_.data());
    slot.effect->process(wet_.data(), frames);
    const float step = 1.0f / static_cast<float>(fadeFrames_);
    float gain = slot.gain;
    for (std::size_t f = 0; f < frames; ++f) {
        // The gain moves once per frame, so all channels of a frame share it. min and max stop it
        // exactly on the target, which the exact comparisons here and in process() rely on. A fade
        // longer than the block resumes from slot.gain.
        if (gain < slot.target)
            gain = std::min(slot.target, gain + step);
        else if (gain > slot.target)
            gain = std::max(slot.target, gain - step);
        for (std::size_t c = 0; c < channels_; ++c) {
            const std::size_t i = f * channels_ + c;
            wet_[i] = dry_[i] + gain * (wet_[i] - dry_[i]);
        }
    }
    slot.gain = gain;
}

void ProcessingChain::process(Handle channel, std::int16_t* samples, std::size_t frames,
                              bool floatDsp) {
    // Set even when the list is empty, so an effect added in mid-play still fades in.
    started_ = true;
    if (slots_.empty() || frames == 0)
        return;
    const std::size_t count = frames * channels_;
    if (wet_.size() < count) {
        wet_.resize(count);
        dry_.resize(count);
    }
    bool inFloat = false;
    for (Slot& slot : slots_) {
        const bool wantsFloat = slot.effect || floatDsp;
        if (wantsFloat && !inFloat) {
            toFloat(samples, count);
            inFloat = true;
        } else if (!wantsFloat && inFloat) {
            toInt(samples, count);
            inFloat = false;
        }
        if (slot.effect) {
            runEffect(slot, frames);
        } else if (inFloat) {
            // Callbacks get a length in bytes: 512 stereo frames are 4096 bytes as floats, 2048 as
            // 16-bit samples.
            slot.proc(slot.handle, channel, wet_.data(),
                      static_cast<std::uint32_t>(count * sizeof(float)), slot.user);
        } else {
            slot.proc(slot.handle, channel, samples,
                      static_cast<std::uint32_t>(count * sizeof(std::int16_t)), slot.user);
        }
    }
    // Faded slots are erased only after the loop, since erasing inside it would shift the slots
    // being walked.
    if (inFloat)
        toInt(samples, count);
    // effects whose fade-out has run are gone now
    std::erase_if(slots_,
                  [](const Slot& s) { return s.effect && s.target == 0.0f && s.gain == 0.0f; });
}

} // namespace orvanta::engine
