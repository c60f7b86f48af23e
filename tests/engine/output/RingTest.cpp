// The single-producer/single-consumer ring between the update thread and the device thread.
#include "engine/output/SpscRing.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

using orvanta::engine::output::SpscRing;

// Checks the ring by pushing counting integers through it, so a lost, repeated or reordered value
// shows up as a mismatch with the next expected number. Two tests drive both ends from one thread,
// which makes exact counts predictable; the last runs writer and reader concurrently and checks
// only the order.
TEST(SpscRing, WrapsAroundAndKeepsOrder) {
    SpscRing<int> ring(5);
    std::vector<int> out(5);
    int next = 0, expected = 0;
    // uneven writes and reads walk the indices across the end many times
    for (int round = 0; round < 20; ++round) {
        std::vector<int> in(static_cast<std::size_t>(round % 4 + 1));
        std::iota(in.begin(), in.end(), next);
        const std::size_t written = ring.write(in.data(), in.size());
        // Advances only by what was accepted, so values a full ring refused are offered again next
        // round and the sequence has no hole.
        next += static_cast<int>(written);
        const std::size_t read = ring.read(out.data(), static_cast<std::size_t>(round % 3 + 1));
        for (std::size_t i = 0; i < read; ++i)
            ASSERT_EQ(out[i], expected++);
        ASSERT_EQ(ring.readable() + ring.writable(), ring.capacity());
    }
}

TEST(SpscRing, RefusesWhatDoesNotFitAndDiscardsUpToAMark) {
    SpscRing<int> ring(4);
    const int in[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(ring.write(in, 6), 4u);
    EXPECT_EQ(ring.writable(), 0u);
    const std::uint64_t mark = ring.writeMark();
    int out[4] = {};
    // Frees one slot in the full ring; without it the next write would be refused.
    ring.read(out, 1);
    ring.write(in + 4, 1); // written after the mark: survives the discard
    // 1 was already read, so 2, 3 and 4 go and 5 stays.
    EXPECT_EQ(ring.discardUpTo(mark), 3u);
    EXPECT_EQ(ring.discardUpTo(mark), 0u); // a stale mark drops nothing more
    ASSERT_EQ(ring.read(out, 4), 1u);
    EXPECT_EQ(out[0], 5);
}

TEST(SpscRing, ProducerAndConsumerThreadsPassEveryValueOnce) {
    SpscRing<std::uint32_t> ring(97); // a size that never divides the chunks
    constexpr std::uint32_t kCount = 200000;
    std::thread producer([&] {
        std::uint32_t next = 0;
        std::uint32_t chunk[13];
        while (next < kCount) {
            const std::uint32_t n = std::min<std::uint32_t>(13, kCount - next);
            for (std::uint32_t i = 0; i < n; ++i)
                chunk[i] = next + i;
            // A short write makes the next chunk start at the first refused value.
            next += static_cast<std::uint32_t>(ring.write(chunk, n));
            std::this_thread::yield();
        }
    });
    std::uint32_t expected = 0;
    std::uint32_t chunk[7];
    while (expected < kCount) {
        const std::size_t n = ring.read(chunk, 7);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(chunk[i], expected++);
        if (n == 0)
            std::this_thread::yield();
    }
    // The thread uses the ring by reference, so it must end before the ring is destroyed.
    producer.join();
}
