// The replaced allocation functions behind CountingAllocator.h. Linked into a test program as a
// source of its own, so they replace the library's for that program only.
#include "support/CountingAllocator.h"

#include <cstdlib>
#include <new>

// The replaced operator new takes its memory from malloc, so freeing it with free is the match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace orvanta::test {
thread_local bool tCounting = false;
std::atomic<std::uint64_t> gAllocations{0};
} // namespace orvanta::test

namespace {
void noteAllocation() {
    if (orvanta::test::tCounting)
        orvanta::test::gAllocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

void* operator new(std::size_t size) {
    noteAllocation();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* malloc(std::size_t size) {
    noteAllocation();
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
    noteAllocation();
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* p, std::size_t size) {
    noteAllocation();
    return __libc_realloc(p, size);
}
#endif
