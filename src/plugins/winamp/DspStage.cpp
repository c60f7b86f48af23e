#include "plugins/winamp/DspStage.h"

#include <chrono>
#include <thread>

namespace orvanta::winamp {

void DspStage::wait() const {
    while (busy_.load(std::memory_order_seq_cst))
        std::this_thread::sleep_for(std::chrono::microseconds(500));
}

void DspStage::process(core::StageBlock& block) noexcept {
    if (!Switch.load(std::memory_order_relaxed))
        return;
    // One caller at a time: the module has one state. The playback's thread passes its block
    // unchanged when a render is inside; a render waits for the playback's block to leave.
    for (bool expected = false;
         !busy_.compare_exchange_strong(expected, true, std::memory_order_seq_cst);
         expected = false) {
        if (!block.mayWait)
            return;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (!Switch.load(std::memory_order_relaxed))
            return;
    }
    const ModifyFn modify = modify_.load(std::memory_order_acquire);
    if (modify && Switch.load(std::memory_order_seq_cst)) {
        try {
            const int frames = modify(context_.load(std::memory_order_relaxed),
                                      ModuleIndex.load(std::memory_order_relaxed), block.samples,
                                      block.frames, 16, block.channels, block.rate);
            if (frames >= 0 && frames <= block.capacityFrames)
                block.frames = frames;
        } catch (...) {
            Switch.store(false, std::memory_order_relaxed);
        }
    }
    busy_.store(false, std::memory_order_release);
}

} // namespace orvanta::winamp
