// The VST stage per playback block (4608 bytes, 1152 stereo frames = 26.1 ms of sound): the
// bridge's own cost (the float round trip with the plug-in switched off) and the whole stage
// with a real reverb from the system (dragonfly-reverb-vst), when it is installed.
#include "plugins/vst/VstBridge.h"
#include "plugins/vst/VstHostComponent.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <vector>

using namespace orvanta::vst;

namespace {

const char* const kPlugIn = "/usr/lib/lxvst/DragonflyHallReverb-vst.so";

void runBridge(benchmark::State& state, bool enabled) {
    if (!std::filesystem::exists(kPlugIn)) {
        state.SkipWithError("dragonfly-reverb-vst is not installed");
        return;
    }
    TVstHost host;
    TVstPlugIn& item = host.VstPlugIns().Add();
    item.DLLFileName = kPlugIn;
    item.setActive(true);
    VstBridge bridge;
    bridge.VstEnabled = enabled ? -1 : 0;
    bridge.Attach(item);
    std::vector<std::int16_t> block(2304);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] =
            static_cast<std::int16_t>(8000.0 * std::sin(0.0627 * static_cast<double>(i / 2)));
    for (auto _ : state) {
        bridge.ProcessBlock(2, block.data(), 4608);
        benchmark::DoNotOptimize(block.data());
    }
    bridge.Close();
    // Seconds of sound per second of work.
    state.counters["x_realtime"] = benchmark::Counter(
        1152.0 / 44100.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_BridgeRoundTripOnly(benchmark::State& state) {
    runBridge(state, false);
}
void BM_BridgeWithHallReverb(benchmark::State& state) {
    runBridge(state, true);
}

} // namespace

BENCHMARK(BM_BridgeRoundTripOnly);
BENCHMARK(BM_BridgeWithHallReverb);
BENCHMARK_MAIN();
