#pragma once
// Options shared by the engine's parts. Written by the UI thread through Engine::setOption, read
// by the update thread and (for the rate) the device thread: all atomics.

#include <atomic>
#include <cstdint>

namespace orvanta::engine {

struct EngineOptions {
    std::atomic<std::uint32_t> playbackBufferMs{500}; // used by streams created afterwards
    std::atomic<std::uint32_t> updatePeriodMs{100};
    std::atomic<bool> floatDsp{false};
    std::atomic<std::uint32_t> outputAheadMs{0};
    std::atomic<std::uint32_t> deviceRate{44100}; // set by init(); modules at rate 0 use it
};

} // namespace orvanta::engine
