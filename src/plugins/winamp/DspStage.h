#pragma once
// The Winamp DSP module as an output stage: while its switch is on, each block goes through the
// started module's ModifySamples. The module may grow or shrink the block; an answer below 0 or
// beyond the block's room cannot be what the module really left there (it would have written
// past the block), so the block then keeps the size it had, and nothing is ever read from
// outside the buffers.
//
// Stopping: the UI thread clears Switch, then wait() returns once no call runs (the stage marks
// the call and reads the switch again, both sequentially consistent: either the stage sees the
// switch off, or wait() sees the call). It sleeps in short steps instead of taking a lock the
// stage holds, so a module that asks the host something from inside the call still gets its
// answer (answers come on the asking thread). Never call wait() from the stage itself.
//
// One caller is inside at a time (the module has one state): a caller whose block may wait (an
// offline render) waits for the other to leave; the playback's thread never waits, and its block
// then passes unchanged.
//
// Threading: process() on the thread that makes the sound; everything else on the UI thread.

#include "core/OutputStage.h"

#include <atomic>
#include <cstdint>

namespace orvanta::winamp {

class DspStage final : public core::OutputStage {
public:
    // The module's call: returns the frames now in the block, or -1 to leave it as it came (the
    // module faulted, which also clears the switch).
    using ModifyFn = int (*)(void* context, int module, std::int16_t* block, int frames, int bits,
                             int channels, int rate);

    std::atomic<bool> Switch{false};
    std::atomic<int> ModuleIndex{0};

    // Installs the module's call; only while Switch is off and after wait() has returned.
    void setModule(ModifyFn modify, void* context) {
        context_.store(context, std::memory_order_relaxed);
        modify_.store(modify, std::memory_order_release);
    }
    void wait() const;

    void process(core::StageBlock& block) noexcept override;

private:
    std::atomic<ModifyFn> modify_{nullptr};
    std::atomic<void*> context_{nullptr};
    std::atomic<bool> busy_{false};
};

} // namespace orvanta::winamp
