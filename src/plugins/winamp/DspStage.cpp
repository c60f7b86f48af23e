#include "plugins/winamp/DspStage.h"

#include "core/Playback.h"

#include <algorithm>
#include <cstring>
#include <semaphore>
#include <thread>
#include <vector>

namespace orvanta::winamp {

// What the module's thread shares with the stage. The thread keeps it alive itself, so a module
// that comes back after it was given up writes into memory that is still its own.
struct DspStage::Worker {
    std::binary_semaphore request{0};
    std::binary_semaphore done{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> abandoned{false};
    // The job, written before request and read after done.
    ModifyFn modify = nullptr;
    void* context = nullptr;
    int module = 0;
    int frames = 0;
    int channels = 2;
    int rate = 44100;
    int answer = kLeaveBlock;
    // As large as any block the playback or a render hands over.
    std::vector<std::int16_t> samples =
        std::vector<std::int16_t>(core::WorkBlockBytes / sizeof(std::int16_t));
    std::thread thread;

    static void run(const std::shared_ptr<Worker>& self) {
        Worker& w = *self;
        for (;;) {
            w.request.acquire();
            if (w.stop.load(std::memory_order_acquire) ||
                w.abandoned.load(std::memory_order_acquire))
                return;
            try {
                w.answer = w.modify(w.context, w.module, w.samples.data(), w.frames, 16, w.channels,
                                    w.rate);
            } catch (...) {
                w.answer = kFaulted;
            }
            if (w.abandoned.load(std::memory_order_acquire))
                return; // came back too late: nobody waits for it any more
            w.done.release();
        }
    }
};

DspStage::DspStage() {
    startWorker();
}

DspStage::~DspStage() {
    stopWorker();
}

void DspStage::startWorker() {
    worker_ = std::make_shared<Worker>();
    worker_->thread = std::thread(&Worker::run, worker_);
}

void DspStage::stopWorker() {
    if (!worker_)
        return;
    if (worker_->abandoned.load(std::memory_order_acquire)) {
        worker_->thread.detach(); // still inside the module, which may never return
    } else {
        worker_->stop.store(true, std::memory_order_release);
        worker_->request.release();
        worker_->thread.join();
    }
    worker_.reset();
}

bool DspStage::wait() const {
    // A call inside gives up on its own after kMaxWait, so this ends too.
    while (busy_.load(std::memory_order_seq_cst))
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    return !abandoned();
}

void DspStage::resume() {
    if (!abandoned())
        return;
    stopWorker();
    startWorker();
    abandoned_.store(false, std::memory_order_release);
}

void DspStage::noteAnswer(const core::StageBlock& block, int frames) noexcept {
    // A module may hold sound back for a while (a delay filling up), but one that has kept
    // everything for seconds is not going to give it: the reader would race through the whole
    // track for nothing. The stage goes off as after a fault.
    if (frames > 0 || block.frames == 0) {
        swallowedFrames_ = 0;
        return;
    }
    swallowedFrames_ += block.frames;
    if (swallowedFrames_ > static_cast<std::int64_t>(kMaxSwallowedSeconds) * block.rate) {
        swallowedFrames_ = 0;
        Switch.store(false, std::memory_order_relaxed);
    }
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
    Worker* w = worker_.get();
    const auto room = static_cast<int>(w->samples.size()) / std::max(block.channels, 1);
    const int capacity = std::min(block.capacityFrames, room);
    if (modify && !abandoned() && block.frames <= capacity &&
        Switch.load(std::memory_order_seq_cst)) {
        const auto count = static_cast<std::size_t>(block.frames) * block.channels;
        std::memcpy(w->samples.data(), block.samples, count * sizeof(std::int16_t));
        w->modify = modify;
        w->context = context_.load(std::memory_order_relaxed);
        w->module = ModuleIndex.load(std::memory_order_relaxed);
        w->frames = block.frames;
        w->channels = block.channels;
        w->rate = block.rate;
        w->request.release();
        if (!w->done.try_acquire_for(kMaxWait)) {
            w->abandoned.store(true, std::memory_order_release);
            abandoned_.store(true, std::memory_order_release);
            Switch.store(false, std::memory_order_relaxed);
        } else if (w->answer == kFaulted) {
            Switch.store(false, std::memory_order_relaxed);
        } else if (w->answer >= 0 && w->answer <= capacity) {
            noteAnswer(block, w->answer);
            block.frames = w->answer;
            std::memcpy(block.samples, w->samples.data(),
                        static_cast<std::size_t>(w->answer) * block.channels *
                            sizeof(std::int16_t));
        }
    }
    busy_.store(false, std::memory_order_release);
}

} // namespace orvanta::winamp
