// The 18 ms position timer formats a time on every tick; this keeps an eye on its cost.
#include "core/TimeText.h"

#include <benchmark/benchmark.h>

static void BM_FormatTime(benchmark::State& state) {
    std::int32_t ms = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvanta::core::FormatTime("h:mm:ss.d", ms));
        ms += 18;
    }
}
BENCHMARK(BM_FormatTime);

static void BM_TimerBarTexts(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(orvanta::core::TimerBarTexts(280.0));
}
BENCHMARK(BM_TimerBarTexts);
