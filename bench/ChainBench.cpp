// The whole decoding chain as the player reads it: an MP3 through the decoder, the reverse stage
// (forward), the tempo stage at +20 %, and the equaliser, phaser, echo and reverb, read in
// 4608-byte blocks. The counter "x_realtime" is how many times faster than real time that runs.
// BM_EveryEffect adds everything the effect manager can switch on at once.
#include "core/EffectSettings.h"
#include "engine/AudioEngine.h"

#include <benchmark/benchmark.h>
#include <lame/lame.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <vector>

using namespace orvanta::engine;

namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 60.0;

// One minute of a chord with a moving melody, encoded at 128 kbit/s.
std::string makeMp3() {
    const std::string path =
        (std::filesystem::temp_directory_path() / "orvanta-chain.mp3").string();
    if (std::filesystem::exists(path))
        return path;
    lame_t lame = lame_init();
    lame_set_in_samplerate(lame, kRate);
    lame_set_num_channels(lame, 2);
    lame_set_brate(lame, 128);
    lame_init_params(lame);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::vector<short> left(1152), right(1152);
    std::vector<unsigned char> mp3(8192);
    const auto total = static_cast<std::size_t>(kSeconds * kRate);
    for (std::size_t at = 0; at < total; at += 1152) {
        for (std::size_t i = 0; i < 1152; ++i) {
            const double t = static_cast<double>(at + i) / kRate;
            const double f = 220.0 * std::pow(2.0, std::floor(std::fmod(t * 2, 8)) / 12);
            const double v = 0.25 * std::sin(2 * std::numbers::pi * f * t) +
                             0.15 * std::sin(2 * std::numbers::pi * 1.5 * f * t);
            left[i] = static_cast<short>(v * 32767);
            right[i] = static_cast<short>(v * 30000);
        }
        const int n = lame_encode_buffer(lame, left.data(), right.data(), 1152, mp3.data(),
                                         static_cast<int>(mp3.size()));
        std::fwrite(mp3.data(), 1, static_cast<std::size_t>(n), out);
    }
    const int n = lame_encode_flush(lame, mp3.data(), static_cast<int>(mp3.size()));
    std::fwrite(mp3.data(), 1, static_cast<std::size_t>(n), out);
    std::fclose(out);
    lame_close(lame);
    return path;
}

constexpr float kCentres[15] = {40,   63,   100,  160,  250,   400,   630,  1000,
                                1600, 2500, 4000, 6300, 10000, 14000, 16000};

// Reads the chain to its end and frees it; returns the seconds of sound read.
double readToEnd(AudioEngine& engine, Handle tempo) {
    std::vector<std::uint8_t> block(4608);
    std::uint64_t bytes = 0;
    for (std::int32_t got; (got = engine.channelGetData(tempo, block.data(), 4608)) > 0;)
        bytes += static_cast<std::uint64_t>(got);
    engine.streamFree(tempo);
    return static_cast<double>(bytes) / (kRate * 4.0);
}

Handle openChain(AudioEngine& engine, const std::string& file) {
    const Handle decoder =
        engine.streamCreateFile(file, 0, 0, flags::DecoderFlags & ~flags::SampleLoop);
    const Handle reverse = engine.reverseCreate(decoder, 2.0f, flags::StageFlags);
    engine.channelSetAttribute(reverse, Attribute::ReverseDirection, kDirectionForward);
    return engine.tempoCreate(reverse, flags::StageFlags);
}

} // namespace

static void BM_WholeChain(benchmark::State& state) {
    const std::string file = makeMp3();
    AudioEngine engine;
    engine.setOption(Option::FloatDsp, 1);
    double audioSeconds = 0;
    for (auto _ : state) {
        const Handle tempo = openChain(engine, file);
        engine.channelSetAttribute(tempo, Attribute::Tempo, static_cast<float>(state.range(0)));
        const int effects = static_cast<int>(state.range(1));
        const Handle eq = effects & 1 ? engine.channelSetFx(tempo, EffectType::PeakEq, 0) : 0;
        for (int band = 0; band < 15; ++band)
            engine.fxSetParameters(eq, PeakEqParams{band, 2.5f, 0.0f, kCentres[band],
                                                    static_cast<float>(band % 5 - 2) * 3, -1});
        if (effects & 2)
            engine.channelSetFx(tempo, EffectType::Phaser, 1);
        if (effects & 4)
            engine.channelSetFx(tempo, EffectType::Echo, 0);
        if (effects & 8)
            engine.channelSetFx(tempo, EffectType::Reverb, 0);
        audioSeconds += readToEnd(engine, tempo);
    }
    state.counters["x_realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}
// Args: tempo percent, effects (1 equaliser, 2 phaser, 4 echo, 8 reverb). The first line is the
// player's whole chain; the others show where the time goes.
BENCHMARK(BM_WholeChain)
    ->Args({20, 15})
    ->Args({0, 0})
    ->Args({20, 0})
    ->Args({20, 1})
    ->Args({20, 2})
    ->Args({20, 4})
    ->Args({20, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Every switch of the effect manager on, in the order and with the priorities the window uses:
// rotation, echo and flanger (the program's own callbacks), all fifteen bands away from 0 dB,
// reverb, advanced echo, tempo +20 %, pitch +3 and the phaser.
static void BM_EveryEffect(benchmark::State& state) {
    const std::string file = makeMp3();
    AudioEngine engine;
    engine.setOption(Option::FloatDsp, 1);
    // The settings the effect manager makes, put on the chain the way the player puts them.
    orvanta::core::EffectSettings settings;
    settings.rotation = settings.echo = settings.flanger = true;
    settings.equaliser = true;
    for (int band = 0; band < 15; ++band)
        settings.bandGains[static_cast<std::size_t>(band)] =
            band % 2 ? band % 7 + 1 : -(band % 5 + 1);
    settings.reverb = settings.advancedEcho = settings.phaser = true;
    settings.tempo = 20;
    settings.pitch = 3;
    orvanta::core::ChannelEffects effects(engine);
    double audioSeconds = 0;
    for (auto _ : state) {
        const Handle tempo = openChain(engine, file);
        effects.apply(tempo, settings);
        audioSeconds += readToEnd(engine, tempo);
    }
    state.counters["x_realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EveryEffect)->Unit(benchmark::kMillisecond)->UseRealTime();
