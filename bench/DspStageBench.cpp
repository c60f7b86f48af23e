// One 4608-byte stereo block through a module of our own DSP library, as the output procedure's
// stage calls it: the foreign-call guard, the plug-ins' floating-point environment and the
// module's loop. A block is 26 ms of sound.
#include "plugins/winamp/LWADSP.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

void moduleBlock(benchmark::State& state) {
    orvanta::winamp::TDspLoader loader;
    if (!loader.LoadDspLibrary(ORVANTA_BENCH_DSP_LIBRARY, nullptr)) {
        state.SkipWithError("dsp_orvanta.so did not load");
        return;
    }
    const int module = static_cast<int>(state.range(0));
    loader.InitDspModule(module);
    std::vector<short> tone(1152 * 2), block(tone.size());
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<short>(20000.0 * std::sin(0.0627 * static_cast<double>(i / 2)) *
                                     (i % 2 ? 0.5 : 1.0));
    for (auto _ : state) {
        block = tone;
        bool faulted = false;
        benchmark::DoNotOptimize(
            loader.ModifyDspSamples(module, block.data(), 1152, 16, 2, 44100, faulted));
        benchmark::ClobberMemory();
    }
    state.SetLabel(module == 0 ? "widener" : "limiter");
}
BENCHMARK(moduleBlock)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
