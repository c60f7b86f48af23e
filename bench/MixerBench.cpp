// The mixer as the device thread runs it: one stereo 44.1 kHz stream whose rate slides up and
// down all the time, mixed in 512-frame device blocks. Reports frames per second and the share
// of one core that real-time playback needs.
#include "engine/EngineOptions.h"
#include "engine/output/OutputSystem.h"
#include "engine/output/OutputSystemProbe.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using namespace orvanta::engine;
using orvanta::engine::output::OutputSystemProbe;

std::uint32_t silenceProc(Handle, void* buffer, std::uint32_t length, void*) {
    std::memset(buffer, 0, length);
    return length;
}

void BM_MixerOneStreamWithRateSlide(benchmark::State& state) {
    EngineOptions options;
    OutputSystem system(options);
    OutputSystemProbe::startManual(system, 44100);
    const Handle h = system.createStream(44100, 2, 0, &silenceProc, nullptr);
    system.play(h, false);
    constexpr std::size_t kFrames = 512;
    std::vector<float> out(kFrames * 2);
    std::size_t blocks = 0;
    for (auto _ : state) {
        if (blocks % 64 == 0) {
            state.PauseTiming();
            // a new slide every 0.75 s of sound, between 0.9x and 1.1x
            system.slideAttribute(h, Attribute::Frequency, (blocks / 64) % 2 ? 39690.0f : 48510.0f,
                                  700);
            OutputSystemProbe::refill(system);
            state.ResumeTiming();
        } else if (blocks % 8 == 0) {
            state.PauseTiming();
            OutputSystemProbe::refill(system); // the update thread's part is not measured
            state.ResumeTiming();
        }
        OutputSystemProbe::mix(system, out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
        ++blocks;
    }
    const double frames = static_cast<double>(state.iterations()) * kFrames;
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    // share of a core real time needs = 100 * 44100 / (frames mixed per second)
    state.counters["core %"] = benchmark::Counter(
        frames / (44100.0 * 100.0), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MixerOneStreamWithRateSlide)->Unit(benchmark::kMicrosecond);

} // namespace
