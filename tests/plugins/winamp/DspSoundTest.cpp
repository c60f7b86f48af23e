// Our own widener, started from the page, heard through the sound server: the side of a stereo
// tone grows by what its width says, and after "关闭插件" the sound is as before.
#include "DspTestSupport.h"

#include "core/Playback.h"
#include "engine/AudioEngine.h"
#include "engine/decode/AudioFixtures.h"
#include "engine/output/SoundCheck.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

using namespace orvanta;
namespace fs = std::filesystem;

namespace {

// Side over mid, in dB, of the last `seconds` of a stereo recording.
double sideOverMidDb(const std::vector<float>& heard, double seconds) {
    const std::size_t frames = heard.size() / 2;
    const auto want = static_cast<std::size_t>(seconds * 44100);
    const std::size_t first = frames > want ? frames - want : 0;
    double mid = 0, side = 0;
    for (std::size_t i = first; i < frames; ++i) {
        const double l = heard[2 * i], r = heard[2 * i + 1];
        mid += (l + r) * (l + r) / 4;
        side += (l - r) * (l - r) / 4;
    }
    return mid > 0 ? 10.0 * std::log10(side / mid) : -999.0;
}

TEST(DspSoundTest, TheWidenerStartedFromThePageIsHeardAndStopGivesTheSoundBack) {
    test::SoundCheck check;
    engine::AudioEngine audio;
    audio.setOption(engine::Option::UpdatePeriod, 24);
    ASSERT_TRUE(audio.init(check.device(), 44100));
    {
        core::Playback playback(audio);
        // the build's own Plugins folder, as a portable copy has it
        test::PageHarness h(playback, fs::path(ORVANTA_PLUGINS_DIR).parent_path());
        const int row = h.rowOf(QStringLiteral("dsp_orvanta.so"));
        ASSERT_GE(row, 0);
        h.selectRow(row);
        h.ComboBox1->setCurrentIndex(0); // the widener
        h.CheckBox1->setChecked(true);

        // 440 Hz, left at twice the right's level: mid 0.1875, side 0.0625 (side -9.5 dB)
        const fs::path folder = test::freshFolder("sound");
        const std::string track = (folder / "wide.wav").string();
        std::vector<std::int16_t> samples(44100 * 20 * 2);
        for (std::size_t i = 0; i < samples.size() / 2; ++i) {
            const double v =
                std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / 44100.0);
            samples[2 * i] = static_cast<std::int16_t>(std::lround(8192.0 * v));
            samples[2 * i + 1] = static_cast<std::int16_t>(std::lround(4096.0 * v));
        }
        test::writeSound(track, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, samples);
        ASSERT_TRUE(playback.OpenSource(track, false));
        ASSERT_TRUE(audio.channelPlay(playback.OutputStream(), false));

        const auto listen = [&] {
            // what was buffered before the change has played out after a second
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            check.startRecording();
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            return sideOverMidDb(check.stopRecording(), 0.8);
        };
        const double plain = listen();
        h.Button3->click();
        ASSERT_TRUE(h.page->DspStarted());
        const double widened = listen();
        h.Button4->click();
        const double after = listen();
        audio.channelStop(playback.OutputStream());

        std::printf("[ side over mid: %.2f dB plain, %.2f dB widened, %.2f dB after stop ]\n",
                    plain, widened, after);
        EXPECT_NEAR(plain, -9.54, 0.5);
        EXPECT_NEAR(widened - plain, 6.02, 0.5) << "width 200 % doubles the side";
        EXPECT_NEAR(after, plain, 0.5);
    }
    audio.free();
}

} // namespace
