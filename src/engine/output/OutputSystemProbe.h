#pragma once
// Test hook: drives an OutputSystem by hand, with no device thread and no update thread, so a
// test can mix exactly the frames it wants, faster than real time and deterministically.
//
// Threading: the calling thread plays both parts: refill() is the update thread's pass and mix()
// is one device callback. Use either this or a real start(), not both.

#include "engine/output/OutputSystem.h"

#include <cstddef>
#include <cstdint>

namespace orvanta::engine::output {

class OutputSystemProbe {
public:
    // Starts the system on a device that never runs by itself.
    static bool startManual(OutputSystem& system, std::uint32_t rate);
    // One pass of the update thread: every playing stream's procedure fills its ring.
    static void refill(OutputSystem& system);
    // One device callback: `frames` stereo float frames into `out`.
    static void mix(OutputSystem& system, float* out, std::size_t frames);
    // Device frames mixed so far.
    static std::uint64_t clock(const OutputSystem& system);
};

} // namespace orvanta::engine::output
