// Counts the heap allocations the bridge makes once blocks of one size flow through it: the
// bridge runs on the playback thread, where an allocation can stall the sound, so the expected
// count is zero. operator new and malloc are replaced for this program.
#include "TestVst.h"
#include "plugins/vst/VstBridge.h"
#include "plugins/vst/VstHostComponent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

// The replaced operator new takes its memory from malloc, so freeing it with free is the match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
thread_local bool tCounting = false;
std::atomic<std::uint64_t> gAllocations{0};

void noteAllocation() {
    if (tCounting)
        gAllocations.fetch_add(1, std::memory_order_relaxed);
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

using namespace orvanta::vst;
using namespace orvanta::vst::testing;

TEST(VstBridgeAllocation, BlocksOfOneShapeAllocateNothing) {
    TestVst plugIn(ORVANTA_TEST_VST);
    TVstHost host;
    TVstPlugIn& item = host.VstPlugIns().Add();
    item.DLLFileName = plugIn.path();
    item.setActive(true);
    VstBridge bridge;
    bridge.VstEnabled = -1;
    bridge.Attach(item);

    std::vector<std::int16_t> block(2304, 1000);
    // Playback blocks (stereo and six channels) and export blocks: the first of each shape may
    // grow the arrays; then nothing.
    for (auto [channels, bytes] : {std::pair{2, 4608}, std::pair{6, 4608}, std::pair{2, 4608}}) {
        bridge.ProcessBlock(channels, block.data(), bytes);
        gAllocations = 0;
        tCounting = true;
        for (int i = 0; i < 200; ++i)
            bridge.ProcessBlock(channels, block.data(), bytes);
        tCounting = false;
        EXPECT_EQ(gAllocations.load(), 0u) << channels << " channels";
    }
    bridge.Close();
}
