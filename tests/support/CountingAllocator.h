#pragma once
// Counts the heap allocations a thread makes, for tests that the audio path allocates nothing at
// steady state. A program that links CountingAllocator.cpp has operator new replaced (and, in
// builds without sanitizers, malloc, calloc and realloc too, for C libraries): while tCounting is
// set on a thread, every allocation of that thread adds one to gAllocations.

#include <atomic>
#include <cstdint>

namespace orvanta::test {
extern thread_local bool tCounting;
extern std::atomic<std::uint64_t> gAllocations;
} // namespace orvanta::test
