#pragma once
// One stage of the output path after the effect chain: the VST plug-in, the Winamp DSP module and
// the peak meter are each one. A stage gets the block of 16-bit interleaved samples as it leaves
// the stages before it and may change it in place; a stage that may change the block's length
// (the DSP module) sets `frames`, within `capacityFrames`.
//
// Threading: process() runs on the thread that makes the sound: the engine's update thread for
// playback, the exporting or rendering thread offline. It must not allocate, lock, or wait for
// the UI thread, and it never throws (a stage that catches a plug-in's fault switches itself off).

#include <cstdint>

namespace orvanta::core {

struct StageBlock {
    std::int16_t* samples = nullptr;
    int frames = 0;         // frames in the block now
    int capacityFrames = 0; // frames the buffer has room for
    int channels = 2;
    int rate = 44100; // of the samples, in Hz
    // The caller may wait for a stage that another caller is using (an export or an offline
    // render); the playback's update thread never may, and its block then passes unchanged.
    bool mayWait = false;
};

class OutputStage {
public:
    virtual ~OutputStage() = default;
    virtual void process(StageBlock& block) noexcept = 0;
};

} // namespace orvanta::core
