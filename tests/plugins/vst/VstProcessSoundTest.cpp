// A Windows plug-in under Wine in the real pipeline: the playing sound goes through it and is
// heard (the sound server's recording; the null device when no server runs). The test effect
// halves the sound (a gain of 2 × 0.25).
#include "plugins/vst/RemoteEffect.h"
#include "plugins/vst/UnitVST.h"

#include "engine/AudioEngine.h"
#include "engine/decode/AudioFixtures.h"
#include "engine/output/SoundCheck.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace orvanta;
using namespace orvanta::vst;

namespace {

// Holds what a playing plug-in needs, from the real engine to the window. Initialisers run in
// order of declaration: home comes before settings, whose file lies in it, and form comes after
// everything its constructor is given.
class WindowsPlugInSound : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(home);
        fs::create_directories(home / "data");
        // Must be set before the first DLL load, so that Wine's data lands in the folder that
        // TearDown removes.
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    }
    void TearDown() override {
        // The order matters: the window goes while the host, bridge and playback it works with
        // still exist, the source is closed before the engine is freed, and Wine ends after the
        // plug-ins are cleared and before its folder is deleted.
        form.reset();
        playback.CloseSource();
        audio.free();
        host.VstPlugIns().Clear();
        RemoteEffect::EndWine();
        fs::remove_all(home);
    }
    // Plays a second of tone and gives the RMS of the left channel's loud part.
    double playTone(orvanta::test::SoundCheck& sound) {
        const std::string track = (home / "tone.wav").string();
        std::vector<std::int16_t> samples = orvanta::test::sine(44100, 2, 44100, 440.0, 0.4);
        orvanta::test::writeSound(track, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, samples);
        EXPECT_TRUE(playback.OpenSource(track, false));
        sound.startRecording();
        audio.channelPlay(playback.OutputStream(), false);
        QElapsedTimer clock;
        clock.start();
        // The tone lasts one second; the other 500 ms leave room for the output to start and run
        // dry. Events are handled meanwhile, so queued Qt work is not held up.
        while (clock.elapsed() < 1500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const std::vector<float> heard = sound.stopRecording();
        playback.CloseSource();
        double sum = 0;
        std::size_t n = 0;
        // Steps of 2 pick the left samples out of interleaved stereo. The 0.01 threshold drops the
        // silence around the tone, whose length varies and would pull the RMS down.
        for (std::size_t i = 0; i < heard.size(); i += 2)
            if (std::fabs(heard[i]) > 0.01f) {
                sum += static_cast<double>(heard[i]) * heard[i];
                ++n;
            }
        return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
    }

    fs::path home = fs::temp_directory_path() / ("orvanta-dll-sound-" + std::to_string(::getpid()));
    engine::AudioEngine audio;
    core::Playback playback{audio};
    core::SettingsFile settings{home / "Orvanta.ini"};
    TVstHost host;
    VstBridge bridge;
    std::unique_ptr<TForm4> form;
};

} // namespace

TEST_F(WindowsPlugInSound, TheDllProcessesThePlayingSound) {
    const fs::path dll = fs::path(ORVANTA_PROCESS_TEST_DLL_DIR) / "process_test_vst.dll";
    if (!fs::exists(dll))
        GTEST_SKIP() << "the Windows test plug-in is not built (mingw-w64)";
    orvanta::test::SoundCheck sound;
    ASSERT_TRUE(audio.init(sound.device(), 44100));
    form = std::make_unique<TForm4>(host, bridge, playback, settings, home);
    form->ShowError = [](const QString& text) { ADD_FAILURE() << text.toStdString(); };
    form->LoadFVst(dll.string());
    ASSERT_EQ(form->VstLoaded, -1);
    form->FirstPlugIn()->SetParameter(0, 0.25f);
    const double halved = playTone(sound);
    form->VSTEnaClick(); // off: the sound as it is
    const double plain = playTone(sound);
    std::printf("RMS through the DLL %.4f, without %.4f\n", halved, plain);
    // A failed host program lets the sound pass unchanged, which would give a ratio near 1.
    EXPECT_FALSE(form->FirstPlugIn()->HostFailed());
    ASSERT_GT(plain, 0.1);
    // The ratio cancels the output's own level, which is the same in both recordings. Anything
    // from 0.45 to 0.55 passes.
    EXPECT_NEAR(halved / plain, 0.5, 0.05);
}
