#pragma once
// A single-producer/single-consumer ring of plain values, lock-free and wait-free.
//
// Threading: exactly one producer thread calls the producer members and exactly one consumer
// thread calls the consumer members; writeMark() may be read from any thread. Nothing allocates
// after construction. The indices only grow (64 bits never wrap in practice), so "full" and
// "empty" need no spare slot.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace orvanta::engine::output {

template <typename T> class SpscRing {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    explicit SpscRing(std::size_t capacity) : buffer_(capacity) {}

    std::size_t capacity() const noexcept { return buffer_.size(); }

    // --- producer -----------------------------------------------------------------------------
    std::size_t writable() const noexcept {
        const std::uint64_t used =
            write_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire);
        return capacity() - static_cast<std::size_t>(used);
    }

    // The free room as up to two contiguous pieces; fill them in order, then commit().
    struct Piece {
        T* data;
        std::size_t size;
    };
    void freePieces(Piece& first, Piece& second) noexcept {
        const std::size_t room = writable();
        const std::size_t at = index(write_.load(std::memory_order_relaxed));
        const std::size_t head = std::min(room, capacity() - at);
        first = {buffer_.data() + at, head};
        second = {buffer_.data(), room - head};
    }
    void commit(std::size_t count) noexcept {
        write_.store(write_.load(std::memory_order_relaxed) + count, std::memory_order_release);
    }

    std::size_t write(const T* source, std::size_t count) noexcept {
        Piece a{}, b{};
        freePieces(a, b);
        count = std::min(count, a.size + b.size);
        const std::size_t head = std::min(count, a.size);
        copy(a.data, source, head);
        copy(b.data, source + head, count - head);
        commit(count);
        return count;
    }

    // --- consumer -----------------------------------------------------------------------------
    std::size_t readable() const noexcept {
        return static_cast<std::size_t>(write_.load(std::memory_order_acquire) -
                                        read_.load(std::memory_order_relaxed));
    }

    std::size_t read(T* destination, std::size_t count) noexcept {
        count = std::min(count, readable());
        const std::uint64_t r = read_.load(std::memory_order_relaxed);
        const std::size_t at = index(r);
        const std::size_t head = std::min(count, capacity() - at);
        copy(destination, buffer_.data() + at, head);
        copy(destination + head, buffer_.data(), count - head);
        read_.store(r + count, std::memory_order_release);
        return count;
    }

    std::uint64_t readMark() const noexcept { return read_.load(std::memory_order_relaxed); }

    // Drops everything written before `mark` (a value of writeMark()) that is still unread.
    // Returns how many values were dropped.
    std::size_t discardUpTo(std::uint64_t mark) noexcept {
        const std::uint64_t r = read_.load(std::memory_order_relaxed);
        const std::uint64_t w = write_.load(std::memory_order_acquire);
        const std::uint64_t to = std::min(mark, w);
        if (to <= r)
            return 0;
        read_.store(to, std::memory_order_release);
        return static_cast<std::size_t>(to - r);
    }

    // --- any thread ---------------------------------------------------------------------------
    std::uint64_t writeMark() const noexcept { return write_.load(std::memory_order_acquire); }

private:
    std::size_t index(std::uint64_t position) const noexcept {
        return static_cast<std::size_t>(position % capacity());
    }
    static void copy(T* to, const T* from, std::size_t count) noexcept {
        if (count != 0)
            std::memcpy(to, from, count * sizeof(T));
    }

    std::vector<T> buffer_;
    // Apart, so the producer's and the consumer's stores do not fight over one cache line.
    alignas(64) std::atomic<std::uint64_t> write_{0};
    alignas(64) std::atomic<std::uint64_t> read_{0};
};

} // namespace orvanta::engine::output
