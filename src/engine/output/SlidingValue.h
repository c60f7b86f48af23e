#pragma once
// An attribute value that may be moving linearly from one value to another over a span of
// device frames. The device thread reads it per sample without locks; the UI thread starts slides.
//
// Threading: set()/slide() come from one writer at a time (callers serialise them). valueAt(),
// isSlidingAt() and tryLoad() may run on any thread at the same moment and never block. The
// record is published as a sequence lock whose fields are all atomics, so a reader that meets a
// half-written record sees it (the sequence changed) and keeps what it had.

#include <atomic>
#include <cstdint>

namespace orvanta::engine::output {

class SlidingValue {
public:
    struct Snapshot {
        float from = 0.0f;
        float to = 0.0f;
        std::uint64_t start = 0;  // device frame where the slide begins
        std::uint64_t length = 0; // frames; 0 for a plain value

        float at(std::uint64_t frame) const noexcept {
            if (length == 0 || frame >= start + length)
                return to; // exactly the target once the slide has ended
            if (frame <= start)
                return from;
            const double t = static_cast<double>(frame - start) / static_cast<double>(length);
            return static_cast<float>(from + (static_cast<double>(to) - from) * t);
        }
        bool slidingAt(std::uint64_t frame) const noexcept {
            return length != 0 && frame < start + length;
        }
    };

    explicit SlidingValue(float initial) noexcept { publish({initial, initial, 0, 0}); }

    void set(float value) noexcept { publish({value, value, 0, 0}); }

    // Moves from the value heard at `now` to `target` over `length` frames.
    void slide(float target, std::uint64_t now, std::uint64_t length) noexcept {
        if (length == 0) {
            set(target);
            return;
        }
        publish({valueAt(now), target, now, length});
    }

    // One attempt; false while a write is in progress (the caller keeps its last snapshot).
    bool tryLoad(Snapshot& out) const noexcept {
        const std::uint32_t before = sequence_.load(std::memory_order_acquire);
        if (before & 1u)
            return false;
        Snapshot s;
        s.from = from_.load(std::memory_order_relaxed);
        s.to = to_.load(std::memory_order_relaxed);
        s.start = start_.load(std::memory_order_relaxed);
        s.length = length_.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (sequence_.load(std::memory_order_relaxed) != before)
            return false;
        out = s;
        return true;
    }

    // For the UI thread: retries until it reads a whole record (a writer holds it for
    // nanoseconds).
    Snapshot load() const noexcept {
        Snapshot s;
        while (!tryLoad(s)) {
        }
        return s;
    }

    float valueAt(std::uint64_t frame) const noexcept { return load().at(frame); }
    bool isSlidingAt(std::uint64_t frame) const noexcept { return load().slidingAt(frame); }

private:
    void publish(const Snapshot& s) noexcept {
        const std::uint32_t seq = sequence_.load(std::memory_order_relaxed);
        sequence_.store(seq + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        from_.store(s.from, std::memory_order_relaxed);
        to_.store(s.to, std::memory_order_relaxed);
        start_.store(s.start, std::memory_order_relaxed);
        length_.store(s.length, std::memory_order_relaxed);
        sequence_.store(seq + 2, std::memory_order_release);
    }

    std::atomic<std::uint32_t> sequence_{0};
    std::atomic<float> from_{0.0f};
    std::atomic<float> to_{0.0f};
    std::atomic<std::uint64_t> start_{0};
    std::atomic<std::uint64_t> length_{0};
};

} // namespace orvanta::engine::output
