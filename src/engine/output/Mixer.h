#pragma once
// Sums the playing user streams into the device's stereo float frames and clips them.
//
// The device thread finds the streams through a fixed table of atomic pointers, so adding and
// removing a stream never needs a lock there. A stream taken out of the table may still be in use
// by a mix that had already started; waitUntilUnused() waits (on the UI thread) for that mix to
// end, watching an epoch counter that the device thread bumps before and after each mix.
//
// Threading: mix() on the device thread only (never allocates, locks, logs or waits); add(),
// remove() and waitUntilUnused() on the UI thread; clock() and rate() on any thread.

#include "engine/output/UserStream.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace orvanta::engine::output {

class Mixer {
public:
    static constexpr std::size_t kMaxStreams = 64;
    static constexpr std::uint32_t kChannels = 2;

    explicit Mixer(std::uint32_t rate) : rate_(rate) {}

    std::uint32_t rate() const noexcept { return rate_; }
    // Device frames mixed so far; the time base of every slide.
    std::uint64_t clock() const noexcept { return clock_.load(std::memory_order_acquire); }
    // How often a playing stream's ring ran dry (its procedure was late, or had no more).
    std::uint64_t starved() const noexcept { return starved_.load(std::memory_order_relaxed); }

    bool add(UserStream* stream) noexcept;
    void remove(UserStream* stream) noexcept;
    // True once no mix can still be using a stream removed before the call; false after
    // `timeout` (a device thread that is stuck must not hang the caller).
    bool waitUntilUnused(std::chrono::milliseconds timeout) const noexcept;

    void mix(float* out, std::size_t frames) noexcept;

private:
    const std::uint32_t rate_;
    std::array<std::atomic<UserStream*>, kMaxStreams> slots_{};
    std::atomic<std::uint64_t> epoch_{0}; // odd while a mix runs
    std::atomic<std::uint64_t> clock_{0};
    std::atomic<std::uint64_t> starved_{0};
};

} // namespace orvanta::engine::output
