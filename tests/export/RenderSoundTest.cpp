// What a render writes is what the player plays: the same track with the same settings, played
// through the sound server (or the null device) and recorded, and rendered offline, agree sample
// for sample once aligned.
#include "export/RenderJob.h"

#include "core/Player.h"
#include "engine/AudioEngine.h"
#include "engine/decode/AudioFixtures.h"
#include "engine/output/SoundCheck.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <numbers>

using namespace orvanta;

namespace {

// A chord with a moving part, so tempo and pitch have something to change everywhere.
std::vector<std::int16_t> music(std::size_t frames) {
    std::vector<std::int16_t> out(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 44100.0;
        const double l = 0.25 * std::sin(2 * std::numbers::pi * 220 * t) +
                         0.15 * std::sin(2 * std::numbers::pi * (330 + 40 * std::sin(3 * t)) * t);
        const double r = 0.25 * std::sin(2 * std::numbers::pi * 277 * t) +
                         0.1 * std::sin(2 * std::numbers::pi * 523 * t);
        out[2 * i] = static_cast<std::int16_t>(l * 32767);
        out[2 * i + 1] = static_cast<std::int16_t>(r * 32767);
    }
    return out;
}

// The normalised correlation of `a` (from `at`) with `b`, over `count` stereo frames.
double correlation(const std::vector<float>& a, std::size_t at, const std::vector<float>& b,
                   std::size_t from, std::size_t count) {
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < count * 2; ++i) {
        const double x = a[2 * at + i], y = b[2 * from + i];
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

TEST(RenderSound, TheRenderedFileIsWhatThePlayerPlays) {
    test::SoundCheck check; // before the engine: it picks the device
    engine::AudioEngine audio;
    ASSERT_TRUE(audio.init(check.device(), 44100));
    test::TempDir dir;
    const std::string track = dir.file("music.wav");
    test::writeSound(track, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, music(44100 * 8));
    core::Playback playback(audio);
    core::Player player(playback);
    core::EffectSettings effects;
    effects.tempo = -20;
    effects.pitch = 3;
    effects.echo = true;
    effects.equaliser = true;
    effects.bandGains[6] = 6;
    player.setEffects(effects);

    // Rendered offline.
    exporting::RenderRequest request;
    request.source = track;
    request.effects = effects;
    request.target = dir.file("rendered.wav");
    exporting::RenderJob job(audio, request);
    ASSERT_TRUE(job.run()) << job.error();
    std::vector<float> rendered;
    {
        SF_INFO info{};
        SNDFILE* file = sf_open(request.target.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        rendered.resize(static_cast<std::size_t>(info.frames) * 2);
        sf_readf_float(file, rendered.data(), info.frames);
        sf_close(file);
    }

    // Played and recorded.
    check.startRecording();
    ASSERT_TRUE(player.open(track, false));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const std::vector<float> heard = check.stopRecording();
    player.close();
    audio.free();

    // Past the fade-in (650 ms) the recording is the rendered file from some offset on: find the
    // offset on a 0.5 s window, then compare two seconds.
    std::size_t onset = 0;
    while (onset < heard.size() / 2 && std::abs(heard[2 * onset]) < 1e-3f)
        ++onset;
    const std::size_t at = onset + 44100; // a second in
    ASSERT_LT(at + 2 * 44100, heard.size() / 2) << "too little was heard";
    std::size_t best = 0;
    double bestCorrelation = -1;
    for (std::size_t from = 0; from + 44100 / 2 < rendered.size() / 2 && from < 2 * 44100; ++from) {
        const double c = correlation(heard, at, rendered, from, 2205);
        if (c > bestCorrelation) {
            bestCorrelation = c;
            best = from;
        }
    }
    const double agreement = correlation(heard, at, rendered, best, 2 * 44100);
    std::printf("[ rendered and played: correlation %.5f over 2 s, at offset %zu frames, %s ]\n",
                agreement, best, check.throughPulse() ? "through the sound server" : "null device");
    EXPECT_GT(agreement, 0.999);
}

} // namespace
