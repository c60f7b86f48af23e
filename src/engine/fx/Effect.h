#pragma once
// An engine effect kernel (equaliser, phaser, echo, reverb) as a decoding channel runs it.
//
// Threading: process() and reset() run on the thread that reads the channel, under the channel's
// lock, and never allocate; setParameters()/getParameters() are called under the same lock from
// the UI thread. A kernel is created for one sample rate and channel count.

#include "engine/EngineTypes.h"

#include <cstddef>
#include <memory>

namespace orvanta::engine {

class Effect {
public:
    virtual ~Effect() = default;
    virtual EffectType type() const = 0;
    // Transforms `frames` interleaved frames of 32-bit floats (full scale 1.0) in place.
    virtual void process(float* samples, std::size_t frames) noexcept = 0;
    // False when the record is of another effect's type or out of range (nothing changes then).
    virtual bool setParameters(const EffectParams& params) = 0;
    virtual bool getParameters(EffectParams& params) const = 0;
    // Forgets the history (delay lines, filter states), e.g. after a seek.
    virtual void reset() noexcept = 0;
};

// A new kernel of the type with its default parameters, or nullptr for an unknown type.
std::unique_ptr<Effect> createEffect(EffectType type, std::uint32_t sampleRate,
                                     std::uint32_t channels);

} // namespace orvanta::engine
