#pragma once
// The DSP callbacks and effect slots of one decoding channel, run over each block the channel
// delivers: higher priority first, equal priorities in the order they were added.
//
// DSP callbacks see 32-bit floats at full scale 1.0 when the float option is on, else the
// channel's 16-bit samples. Effects always work on floats. An effect added to or removed from a
// channel that is already playing fades its wet part in or out over a few milliseconds, so the
// change does not click; a removed effect is gone once its fade has run, within the next block.
//
// Threading: not synchronised itself; the owning channel calls every member under its lock.
// process() does not allocate once its buffers have grown to the largest block seen; adding and
// removing allocate.

#include "engine/EngineTypes.h"
#include "engine/fx/Effect.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvanta::engine {

class ProcessingChain {
public:
    ProcessingChain(std::uint32_t rate, std::uint32_t channels);

    void addDsp(Handle handle, DspProc proc, void* user, int priority);
    void addEffect(Handle handle, std::unique_ptr<Effect> effect, int priority);
    bool removeDsp(Handle handle);
    // The effect handle fails at once; its sound fades out during the next block.
    bool removeEffect(Handle handle);
    // The live effect of that handle, or nullptr (unknown, or being removed).
    Effect* effect(Handle handle);
    const Effect* effect(Handle handle) const;
    bool empty() const { return slots_.empty(); }

    // Runs the chain in place over `frames` interleaved 16-bit frames. `channel` is the handle
    // the DSP callbacks are told.
    void process(Handle channel, std::int16_t* samples, std::size_t frames, bool floatDsp);

    // Length of the fades, in frames (about 8 ms).
    std::size_t fadeFrames() const { return fadeFrames_; }

private:
    struct Slot {
        Handle handle = 0;
        int priority = 0;
        std::uint64_t order = 0;
        DspProc proc = nullptr;
        void* user = nullptr;
        std::unique_ptr<Effect> effect;
        float gain = 1.0f;   // wet share now
        float target = 1.0f; // wet share it moves to; 0 for a slot being removed
    };
    void insert(Slot slot);
    void toFloat(const std::int16_t* samples, std::size_t count);
    void toInt(std::int16_t* samples, std::size_t count) const;
    void runEffect(Slot& slot, std::size_t frames);

    std::uint32_t channels_;
    std::size_t fadeFrames_;
    std::uint64_t nextOrder_ = 0;
    bool started_ = false; // a block has gone through: later additions fade in
    std::vector<Slot> slots_;
    std::vector<float> wet_;
    std::vector<float> dry_;
};

} // namespace orvanta::engine
