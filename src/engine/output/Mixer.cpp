/*
 * Streams are claimed into and cleared from a table of atomic slots while the device thread walks
 * it. Each mix sums the playing streams over silence, clips the total and advances the clock by
 * the frames made. Before a stream is destroyed, remove() must come first and waitUntilUnused()
 * second, or a mix may still hold its pointer.
 */
#include "engine/output/Mixer.h"

#include <algorithm>
#include <thread>

namespace orvanta::engine::output {

bool Mixer::add(UserStream* stream) noexcept {
    for (auto& slot : slots_) {
        UserStream* empty = nullptr;
        if (slot.compare_exchange_strong(empty, stream, std::memory_order_seq_cst))
            return true;
    }
    return false;
}

void Mixer::remove(UserStream* stream) noexcept {
    for (auto& slot : slots_) {
        UserStream* expected = stream;
        slot.compare_exchange_strong(expected, nullptr, std::memory_order_seq_cst);
    }
}

bool Mixer::waitUntilUnused(std::chrono::milliseconds timeout) const noexcept {
    // Both this load and the device thread's epoch bump are sequentially consistent with the
    // slot stores: an even epoch read after the removal means any later mix sees the empty
    // slot.
    const std::uint64_t seen = epoch_.load(std::memory_order_seq_cst);
    if ((seen & 1u) == 0)
        return true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Any change will do, even to another odd value: with 7 seen, 9 means a newer mix, which
    // started after the removal.
    while (epoch_.load(std::memory_order_seq_cst) == seen) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void Mixer::mix(float* out, std::size_t frames) noexcept {
    epoch_.fetch_add(1, std::memory_order_seq_cst);
    std::fill(out, out + frames * kChannels, 0.0f);
    const std::uint64_t now = clock_.load(std::memory_order_relaxed);
    for (auto& slot : slots_) {
        UserStream* stream = slot.load(std::memory_order_seq_cst);
        if (stream && stream->state() == ActiveState::Playing && stream->mixInto(out, frames, now))
            starved_.fetch_add(1, std::memory_order_relaxed);
    }
    for (std::size_t i = 0; i < frames * kChannels; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
    // Stored only after the loop, so all streams in a block slide from the same `now`.
    clock_.store(now + frames, std::memory_order_release);
    epoch_.fetch_add(1, std::memory_order_seq_cst);
}

} // namespace orvanta::engine::output
