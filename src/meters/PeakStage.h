#pragma once
// The peak stage of the output path and the meter arithmetic.
//
// PeakStage runs on the engine's update thread for every block the output procedure reads; it is
// the only writer of the two peaks, which the UI thread reads (atomics, so each read sees a whole
// value). The UI thread says through setMeasuring() whether anything shows the peaks; while
// nothing does, the stage leaves them alone and only does to the block what it always does (an
// atomic switch, no lock). MeterBarHeight and MeterDbText run on the UI thread.

#include "core/OutputStage.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace orvanta::meters {

struct Peaks {
    std::atomic<float> left{0.0f};
    std::atomic<float> right{0.0f};
};

class PeakStage final : public core::OutputStage {
public:
    explicit PeakStage(Peaks& peaks) : peaks_(peaks) {}

    // As an output stage: the whole block as it reaches the meter.
    void process(core::StageBlock& block) noexcept override {
        process(block.channels, block.samples, block.frames * block.channels * 2);
    }

    // Measures a decaying absolute peak of channels 0 and 1 of an interleaved 16-bit block and
    // writes the block back after a float round trip. `channels` is at least 2.
    void process(int channels, std::int16_t* block, std::int32_t bytes) noexcept;

    // Makes room for blocks of up to this many frames per channel, so that process() need not
    // allocate on the audio thread for blocks of the usual size.
    void reserve(int channels, std::size_t frames);

    // Whether the peaks are read (a meter can be seen). Turned off, the peaks fall to 0, so a
    // meter shown again starts from the sound of the moment instead of an old peak.
    void setMeasuring(bool measuring) noexcept;
    bool measuring() const noexcept { return measuring_.load(std::memory_order_relaxed); }

private:
    Peaks& peaks_;
    std::atomic<bool> measuring_{true};
    std::vector<std::vector<float>> work_; // per channel, kept between blocks
};

enum class MeterChannel { Left, Right };

int MeterBarHeight(float peak, int base, int scale);
std::string MeterDbText(float peak);

} // namespace orvanta::meters
