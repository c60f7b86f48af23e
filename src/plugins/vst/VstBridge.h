#pragma once
// The audio bridge: passes blocks of interleaved 16-bit samples through the hosted plug-in, in
// place, with one float array per channel.
//
// Threading:
//  - ProcessBlock runs on the engine's update thread (playback), on the UI thread (the WAVE
//    export) and on a rendering thread. The plug-in and the channel arrays are never used by two
//    callers at once: a caller enters the bridge through one atomic gate. When the bridge is busy
//    with another caller, the UI thread and a caller that says it may wait (a render) wait for
//    that block to leave (they need every block processed, and a block is short), while the
//    playback's thread skips: its block passes unchanged, so the audio path never waits.
//  - Attach and Close run on the UI thread. Close is a handshake: it waits until a block that is
//    inside the bridge has left it, and a block that arrives after Close never touches the
//    plug-in. The UI thread therefore waits at most one block, never a guessed time.
//  - Nothing here allocates at steady state: the arrays grow only when a block needs more frames
//    or channels than any block before (room for usual blocks is reserved at Attach), takes a
//    lock, or logs.
//  - The plug-in is told the rate of the blocks it gets, switched off and on around the change,
//    by the caller whose block first has the new rate, before that block (so on the playback's
//    thread at the start of a track of another rate: the engine reads a whole buffer ahead then,
//    which would otherwise pass unprocessed). Instances are made only on the UI thread: Sync,
//    which the window calls from its timer, makes those a one-channel plug-in needs when blocks
//    have more channels than it has instances.
//
// Channels: a plug-in's inputs beyond its outputs are side-chain inputs, which get the main
// signal (self-keyed). A plug-in with one main input runs as one instance per channel of the
// block; a channel without its own instance (the plug-in refused to make one more) gets the first
// channel's result. A plug-in with several main inputs gets the block's channels on them (silence
// on those beyond the block's channels); its outputs beyond the channels it was fed are dropped;
// channels beyond its main inputs pass unprocessed. A plug-in without outputs leaves the sound as
// it is.

#include "core/OutputStage.h"
#include "plugins/vst/VstDefinitions.h"

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace orvanta::vst {

class TVstPlugIn;

class VstBridge final : public core::OutputStage {
public:
    VstBridge(); // on the UI thread: the thread that waits instead of skipping
    VstBridge(const VstBridge&) = delete;
    VstBridge& operator=(const VstBridge&) = delete;

    // Starts passing blocks to the plug-in (which must be open). UI thread.
    void Attach(TVstPlugIn& plugIn);
    // Stops passing blocks to the plug-in; returns once no block is inside the bridge.
    void Close();
    bool Attached() const { return (gate_.load(std::memory_order_acquire) & kOpen) != 0; }

    // The sample rate told to the plug-in before every block (the playing track's rate).
    void setRateSource(float (*rate)(const void* context), const void* context) {
        rate_ = rate;
        rateContext_ = context;
    }

    // `VstEnabled`: 0 or -1. While 0 the plug-in is not called, but every block still makes the
    // float round trip.
    std::atomic<std::int32_t> VstEnabled{0};

    // Processes `bytes` bytes of interleaved 16-bit samples of `channels` channels in place. A
    // fault or an exception inside the plug-in leaves the block as it came and keeps the stage on.
    // `mayWait`: this caller waits for a block of another caller to leave (as the UI thread
    // always does) instead of passing its block unchanged. `rate`: the samples' rate; 0 asks the
    // rate source.
    void ProcessBlock(int channels, std::int16_t* block, std::int32_t bytes, bool mayWait = false,
                      int rate = 0) noexcept;

    // UI thread: makes the instances that blocks asked for. Waits for a block inside the bridge to
    // leave.
    void Sync();

    // The plug-in's main inputs: those beyond its outputs are side-chain inputs.
    static int MainInputs(int inputs, int outputs) {
        return outputs > 0 && outputs < inputs ? outputs : inputs;
    }

    // `VstActive`: the stage switch, -1 while a plug-in is loaded in the window, else 0. While 0
    // blocks pass the stage untouched.
    std::atomic<std::int32_t> VstActive{0};

    // As an output stage: the block goes through ProcessBlock while the stage is on.
    void process(core::StageBlock& block) noexcept override {
        if (VstActive.load(std::memory_order_relaxed) != 0)
            ProcessBlock(block.channels, block.samples, block.frames * block.channels * 2,
                         block.mayWait, block.rate);
    }

private:
    // The gate: kOpen while a plug-in is attached, kBusy while a block is inside.
    enum : unsigned { kOpen = 1, kBusy = 2 };
    static constexpr std::size_t kMaxChannels = 64;

    bool enter(bool mayWait) noexcept;
    void leave() noexcept { gate_.fetch_and(~kBusy, std::memory_order_release); }
    void run(int channels, std::int16_t* block, std::int32_t bytes, int rate) noexcept;
    // Calls the plug-in on the channel arrays; false when it faulted.
    bool callPlugIn(int channels, int frames, int inputs, int outputs) noexcept;

    std::atomic<unsigned> gate_{0};
    TVstPlugIn* plugIn_ = nullptr; // written only while the gate is closed
    std::thread::id uiThread_;
    float (*rate_)(const void*) = nullptr;
    const void* rateContext_ = nullptr;

    // Instances blocks asked for (0: none); see Sync.
    std::atomic<int> wantedInstances_{0};
    int triedInstances_ = 0; // UI thread: the most instances asked of the plug-in since Attach
    std::atomic<int> lastChannels_{2};

    // `VstChannelBuffers`: kept from block to block; only the caller inside the gate uses them.
    std::vector<std::vector<float>> buffers_; // one per channel of the block
    std::vector<std::vector<float>> outputs_; // the plug-in's outputs (one instance at a time)
    std::vector<float> silence_;              // inputs the block has no channel for
    std::vector<float*> inputPointers_;
    std::vector<float*> outputPointers_;
};

} // namespace orvanta::vst
