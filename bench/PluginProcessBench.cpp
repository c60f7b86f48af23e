// What running a plug-in in a process of its own costs per playback block (1152 stereo frames,
// 26.1 ms of sound): the same small effect in the player's process, in the native plug-in host
// program and, as a Windows DLL, in the Windows build under Wine; and the hall reverb of
// dragonfly-reverb-vst in the process and in the native host program. Blocks come every 10 ms, as
// the playback's thread asks for them (not back to back), and each is timed alone: the median and
// the 99th percentile are the counters "median_us" and "p99_us".
#include "plugins/vst/RemoteEffect.h"
#include "plugins/vst/VstBridge.h"
#include "plugins/vst/VstHostComponent.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

using namespace orvanta::vst;
using Clock = std::chrono::steady_clock;

namespace {

const std::filesystem::path kFixtures = ORVANTA_BENCH_PLUGIN_DIR;
const char* const kReverb = "/usr/lib/lxvst/DragonflyHallReverb-vst.so";

void run(benchmark::State& state, const std::filesystem::path& plugIn, bool separate) {
    if (!std::filesystem::exists(plugIn)) {
        state.SkipWithError("the plug-in is not built or not installed");
        return;
    }
    // Wine's prefix of this run, made by the first load (not timed).
    static const std::filesystem::path data =
        std::filesystem::temp_directory_path() / "orvanta-bench-wine-data";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    SeparateProcess.store(separate);
    TVstHost host;
    TVstPlugIn& item = host.VstPlugIns().Add();
    item.DLLFileName = plugIn.string();
    item.setActive(true);
    item.SetParameter(0, 0.5f);
    VstBridge bridge;
    bridge.VstEnabled = -1;
    bridge.Attach(item);
    std::vector<std::int16_t> block(2304);
    // ORVANTA_BENCH_GAP_MS=0 gives back-to-back blocks: the cost without the wake-ups' delay.
    const char* gapText = std::getenv("ORVANTA_BENCH_GAP_MS");
    const std::chrono::milliseconds gap(gapText ? std::atoi(gapText) : 10);
    std::vector<double> times;
    times.reserve(4096);
    for (auto _ : state) {
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] =
                static_cast<std::int16_t>(8000.0 * std::sin(0.0627 * static_cast<double>(i / 2)));
        const auto start = Clock::now();
        bridge.ProcessBlock(2, block.data(), 4608, false, 44100);
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(took);
        times.push_back(took * 1e6);
        benchmark::DoNotOptimize(block.data());
        std::this_thread::sleep_for(gap);
    }
    bridge.Close();
    if (item.HostFailed())
        state.SkipWithError("the plug-in's process failed");
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        state.counters["median_us"] = times[times.size() / 2];
        state.counters["p99_us"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    }
    SeparateProcess.store(false);
}

void BM_SmallEffectInProcess(benchmark::State& state) {
    run(state, kFixtures / "orvanta_process_test_vst.so", false);
}
void BM_SmallEffectNativeHostProgram(benchmark::State& state) {
    run(state, kFixtures / "orvanta_process_test_vst.so", true);
}
void BM_SmallEffectWineHostProgram(benchmark::State& state) {
    run(state, kFixtures / "process_test_vst.dll", false);
}
void BM_HallReverbInProcess(benchmark::State& state) {
    run(state, kReverb, false);
}
void BM_HallReverbNativeHostProgram(benchmark::State& state) {
    run(state, kReverb, true);
}

// Loading the Windows test effect: the first time in a new Wine prefix (Wine makes it), then
// with the prefix there (the Wine server ended in between, as after a restart of the player).
void BM_WindowsPlugInStart(benchmark::State& state) {
    const std::filesystem::path dll = kFixtures / "process_test_vst.dll";
    if (!std::filesystem::exists(dll)) {
        state.SkipWithError("the Windows test effect is not built");
        return;
    }
    const std::filesystem::path data =
        std::filesystem::temp_directory_path() / "orvanta-bench-wine-start";
    std::filesystem::remove_all(data);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    std::vector<double> later;
    double first = 0;
    for (auto _ : state) {
        TVstHost host;
        TVstPlugIn& item = host.VstPlugIns().Add();
        item.DLLFileName = dll.string();
        const auto start = Clock::now();
        item.setActive(true);
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(took);
        if (first == 0)
            first = took;
        else
            later.push_back(took);
    }
    std::sort(later.begin(), later.end());
    state.counters["first_s"] = first;
    if (!later.empty())
        state.counters["later_s"] = later[later.size() / 2];
    std::filesystem::remove_all(data);
}

} // namespace

BENCHMARK(BM_WindowsPlugInStart)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallEffectInProcess)
    ->UseManualTime()
    ->Iterations(1000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmallEffectNativeHostProgram)
    ->UseManualTime()
    ->Iterations(1000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmallEffectWineHostProgram)
    ->UseManualTime()
    ->Iterations(1000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HallReverbInProcess)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HallReverbNativeHostProgram)
    ->UseManualTime()
    ->Iterations(500)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
