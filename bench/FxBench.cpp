// Throughput of each engine effect kernel on stereo 44.1 kHz floats, in the 1152-frame blocks the
// player's reads bring, with the settings the player uses.
#include "engine/fx/Effect.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using namespace orvanta::engine;

constexpr std::size_t kFrames = 1152;

// The effect works in place on one block, so each pass takes the output of the pass before as its
// input; the sine is only the first input.
void runKernel(benchmark::State& state, Effect& effect) {
    std::vector<float> block(kFrames * 2);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<float>(0.3 * std::sin(static_cast<double>(i) * 0.05));
    for (auto _ : state) {
        effect.process(block.data(), kFrames);
        benchmark::DoNotOptimize(block.data());
    }
    const double frames = static_cast<double>(state.iterations()) * kFrames;
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    // Seconds of sound handled per second of run time: 441000 frames in a second give 10. The
    // 44100 must match the rate each effect is created with.
    state.counters["x realtime"] =
        benchmark::Counter(frames / 44100.0, benchmark::Counter::kIsRate);
}

void BM_PeakEq15Bands(benchmark::State& state) {
    auto eq = createEffect(EffectType::PeakEq, 44100, 2);
    const float centres[15] = {40,   63,   100,  160,  250,   400,   630,  1000,
                               1600, 2500, 4000, 6300, 10000, 14000, 16000};
    // The fifth value climbs from -3 to +3 in steps of 1 and starts again every seven bands: band
    // 0 gets -3, band 6 gets +3, band 7 gets -3 again.
    for (int b = 0; b < 15; ++b)
        eq->setParameters(
            PeakEqParams{b, 2.5f, 0.0f, centres[b], static_cast<float>(b % 7) - 3.0f, -1});
    runKernel(state, *eq);
}
BENCHMARK(BM_PeakEq15Bands);

// No parameters are set here or in the two below, so these effects run as createEffect hands them
// over.
void BM_Phaser(benchmark::State& state) {
    auto phaser = createEffect(EffectType::Phaser, 44100, 2);
    runKernel(state, *phaser);
}
BENCHMARK(BM_Phaser);

void BM_Echo(benchmark::State& state) {
    auto echo = createEffect(EffectType::Echo, 44100, 2);
    runKernel(state, *echo);
}
BENCHMARK(BM_Echo);

void BM_Reverb(benchmark::State& state) {
    auto reverb = createEffect(EffectType::Reverb, 44100, 2);
    runKernel(state, *reverb);
}
BENCHMARK(BM_Reverb);

} // namespace
