#pragma once
// The Winamp DSP module as an output stage: while its switch is on, each block goes through the
// started module's ModifySamples. The module may grow or shrink the block; an answer below 0 or
// beyond the block's room cannot be what the module really left there (it would have written
// past the block), so the block then keeps the size it had, and nothing is ever read from
// outside the buffers. A module that answers 0 frames to two seconds of sound in a row keeps
// everything it is given and is switched off like one that faults.
//
// The module's call runs on a thread of the stage's own, on a copy of the block, and the caller
// waits for it at most kMaxWait. A module that has not answered by then is given up for the
// run: the stage is off and stays off (abandoned() is true) until resume(), the block passes
// unchanged, and the thread is left to the module, with a buffer nobody else uses, so whatever
// it does later touches nothing of ours. Neither the sound nor the program's end then waits for
// it.
//
// Stopping: the UI thread clears Switch, then wait() returns once no call runs (the stage marks
// the call and reads the switch again, both sequentially consistent: either the stage sees the
// switch off, or wait() sees the call). It sleeps in short steps instead of taking a lock the
// stage holds, so a module that asks the host something from inside the call still gets its
// answer (answers come on the asking thread). Never call wait() from the stage itself.
//
// One caller is inside at a time (the module has one state): a caller whose block may wait (an
// offline render) waits for the other to leave; the playback's thread never waits for another
// caller, and its block then passes unchanged.
//
// Threading: process() on the thread that makes the sound; everything else on the UI thread.

#include "core/OutputStage.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace orvanta::winamp {

class DspStage final : public core::OutputStage {
public:
    // The module's call: returns the frames now in the block, kLeaveBlock to leave it as it came,
    // or kFaulted when the module faulted (the stage then switches itself off).
    using ModifyFn = int (*)(void* context, int module, std::int16_t* block, int frames, int bits,
                             int channels, int rate);
    static constexpr int kLeaveBlock = -1;
    static constexpr int kFaulted = -2;
    // The longest the sound or the UI waits for a module.
    static constexpr std::chrono::milliseconds kMaxWait{2000};
    // A module that answers 0 frames to this much sound in a row is switched off.
    static constexpr int kMaxSwallowedSeconds = 2;

    DspStage();
    ~DspStage() override;
    DspStage(const DspStage&) = delete;
    DspStage& operator=(const DspStage&) = delete;

    std::atomic<bool> Switch{false};
    std::atomic<int> ModuleIndex{0};

    // Installs the module's call; only while Switch is off and after wait() has returned.
    void setModule(ModifyFn modify, void* context) {
        context_.store(context, std::memory_order_relaxed);
        modify_.store(modify, std::memory_order_release);
    }
    // Returns once no call runs (at most about kMaxWait); false when the module was given up.
    bool wait() const;
    // A call did not come back within kMaxWait: the stage stays off.
    bool abandoned() const { return abandoned_.load(std::memory_order_acquire); }
    // After wait(), with Switch off: a fresh thread for the next module.
    void resume();

    void process(core::StageBlock& block) noexcept override;

private:
    struct Worker;
    void noteAnswer(const core::StageBlock& block, int frames) noexcept;
    void startWorker();
    void stopWorker();

    std::atomic<ModifyFn> modify_{nullptr};
    std::atomic<void*> context_{nullptr};
    std::atomic<bool> busy_{false};
    std::atomic<bool> abandoned_{false};
    std::shared_ptr<Worker> worker_;   // replaced only on the UI thread, with no call inside
    std::int64_t swallowedFrames_ = 0; // only the caller inside (busy_) touches it
};

} // namespace orvanta::winamp
