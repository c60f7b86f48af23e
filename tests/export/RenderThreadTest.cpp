// A render on its own thread while the player plays the same track through a DSP stage: the two
// share the stage one at a time, the render gets every block through it, and the playback never
// waits for the render.
#include "export/RenderJob.h"

#include "core/Player.h"
#include "engine/AudioEngine.h"
#include "engine/decode/AudioFixtures.h"
#include "plugins/winamp/DspStage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>

using namespace orvanta;

namespace {

// A module that halves every sample and counts its calls.
std::atomic<int> calls{0};

int halve(void*, int, std::int16_t* block, int frames, int, int channels, int) {
    ++calls;
    for (int i = 0; i < frames * channels; ++i)
        block[i] = static_cast<std::int16_t>(block[i] / 2);
    return frames;
}

TEST(RenderThread, ARenderSharesTheDspStageWithThePlayingTrack) {
    engine::AudioEngine audio;
    ASSERT_TRUE(audio.init(engine::kNullDevice, 44100));
    test::TempDir dir;
    const std::string track = dir.file("tone.wav");
    test::writeSound(track, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                     test::sine(44100 * 30, 2, 44100, 440.0, 0.8));
    core::Playback playback(audio);
    core::Player player(playback);
    winamp::DspStage stage;
    stage.setModule(&halve, nullptr);
    stage.Switch = true;
    playback.setStage(core::StageSlot::Dsp, &stage);
    ASSERT_TRUE(player.open(track, false));

    exporting::RenderRequest request;
    request.source = track;
    request.target = dir.file("halved.flac");
    request.dsp = &stage;
    exporting::RenderJob job(audio, request);
    job.start();
    QElapsedTimer clock;
    clock.start();
    while (!job.finished() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(job.finished());
    EXPECT_TRUE(job.succeeded()) << job.error();
    // The render alone makes 30 s in blocks of 1152 frames; the playback's blocks come on top.
    EXPECT_GT(calls.load(), 30 * 44100 / 1152 + 1) << "the playback went through the stage too";

    // Every block of the file went through the module: the tone at 0.8 is at 0.4.
    SF_INFO info{};
    SNDFILE* file = sf_open(request.target.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    EXPECT_EQ(info.frames, 30 * 44100);
    const auto peak = *std::max_element(samples.begin(), samples.end());
    EXPECT_NEAR(peak, 0.4 * 32767, 0.01 * 32767);

    stage.Switch = false;
    stage.wait();
    player.close();
    audio.free();
}

} // namespace
