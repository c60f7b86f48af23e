// Counts the heap allocations the bridge makes once blocks of one size flow through it: the
// bridge runs on the playback thread, where an allocation can stall the sound, so the expected
// count is zero. operator new and malloc are replaced for this program.
#include "TestVst.h"
#include "plugins/vst/VstBridge.h"
#include "plugins/vst/VstHostComponent.h"

#include "support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <atomic>

using orvanta::test::gAllocations;
using orvanta::test::tCounting;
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
