// A real plug-in from the system (Debian's dragonfly-reverb-vst) in the host window, with the
// real engine: the playing sound goes through it (the sound server's recording shows a reverb
// tail after a tone stops; on the null device when no server runs), its programs fill the menu,
// and a changed parameter survives a restart through the state file. Skipped where the package
// is not installed.
#include "plugins/vst/UnitVST.h"

#include "engine/AudioEngine.h"
#include "engine/decode/AudioFixtures.h"
#include "engine/output/SoundCheck.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#if defined(__SANITIZE_ADDRESS__)
// The system's plug-in is not built by us and keeps some memory of its own from its entry point
// on; once the host releases the library that memory lies in an unmapped module, where the leak
// checker can neither name nor reach it. Leaks of this program are checked by the other suites.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}
#endif

namespace fs = std::filesystem;
using namespace orvanta;
using namespace orvanta::vst;

namespace {

const char* const kPlugIn = "/usr/lib/lxvst/DragonflyHallReverb-vst.so";

class Dragonfly : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kPlugIn))
            GTEST_SKIP() << kPlugIn << " is not installed (package dragonfly-reverb-vst)";
        fs::remove_all(home);
        fs::create_directories(home);
        bridge.setRateSource(
            [](const void* p) {
                return static_cast<float>(
                    static_cast<const core::Playback*>(p)->SourceInfo().frequency);
            },
            &playback);
    }
    void TearDown() override {
        form.reset();
        playback.CloseSource();
        audio.free();
        fs::remove_all(home);
    }
    TForm4& make() {
        form = std::make_unique<TForm4>(host, bridge, playback, settings, home);
        form->ShowError = [this](const QString& text) { errors << text; };
        QCoreApplication::processEvents();
        return *form;
    }
    // Plays half a second of tone followed by silence and returns the left channel heard.
    std::vector<float> playToneAndSilence(orvanta::test::SoundCheck& sound, int rate = 44100) {
        const std::string track = (home / "tone.wav").string();
        std::vector<std::int16_t> samples = orvanta::test::sine(rate / 2, 2, rate, 440.0, 0.4);
        samples.resize(samples.size() + static_cast<std::size_t>(rate) * 2 * 2, 0);
        orvanta::test::writeSound(track, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, samples);
        EXPECT_TRUE(playback.OpenSource(track, false));
        sound.startRecording();
        audio.channelPlay(playback.OutputStream(), false);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 2600)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const std::vector<float> heard = sound.stopRecording();
        playback.CloseSource();
        std::vector<float> left;
        for (std::size_t i = 0; i < heard.size(); i += 2)
            left.push_back(heard[i]);
        return left;
    }
    // RMS over the half second that starts 0.3 s after the tone's last loud sample.
    static double tailRms(const std::vector<float>& left) {
        std::size_t end = 0;
        for (std::size_t i = 0; i < left.size(); ++i)
            if (std::fabs(left[i]) > 0.2f)
                end = i;
        double sum = 0;
        std::size_t n = 0;
        for (std::size_t i = end + 13230; i < end + 35280 && i < left.size(); ++i, ++n)
            sum += static_cast<double>(left[i]) * left[i];
        return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
    }

    fs::path home = fs::temp_directory_path() / ("orvanta-dragonfly-" + std::to_string(::getpid()));
    engine::AudioEngine audio;
    core::Playback playback{audio};
    core::SettingsFile settings{home / "Orvanta.ini"};
    TVstHost host;
    VstBridge bridge;
    std::unique_ptr<TForm4> form;
    QStringList errors;
};

} // namespace

TEST_F(Dragonfly, TheReverbTailFollowsATone) {
    orvanta::test::SoundCheck sound;
    ASSERT_TRUE(audio.init(sound.device(), 44100));
    TForm4& w = make();
    w.LoadFVst(kPlugIn);
    ASSERT_EQ(w.VstLoaded, -1);
    const double wet = tailRms(playToneAndSilence(sound));

    w.VSTEnaClick(); // off: only the float round trip
    const double dry = tailRms(playToneAndSilence(sound));
    std::printf("tail RMS with the reverb %.5f, without %.5f\n", wet, dry);
    EXPECT_GT(wet, 0.002);
    EXPECT_LT(dry, 0.0005);
}

TEST_F(Dragonfly, TheReverbWorksInAProcessOfItsOwn) {
    orvanta::test::SoundCheck sound;
    ASSERT_TRUE(audio.init(sound.device(), 44100));
    TForm4& w = make();
    w.VSTOwnProcess->trigger(); // "在独立进程中运行插件"
    w.LoadFVst(kPlugIn);
    ASSERT_EQ(w.VstLoaded, -1);
    ASSERT_TRUE(w.FirstPlugIn()->InHostProgram());
    EXPECT_GE(w.VstProg->actions().size(), 1);
    const double wet = tailRms(playToneAndSilence(sound));
    EXPECT_FALSE(w.FirstPlugIn()->HostFailed()) << w.FirstPlugIn()->HostFailedBecauseHung();
    std::printf("tail RMS with the reverb in its own process %.5f\n", wet);
    EXPECT_GT(wet, 0.002);
    w.VSTOwnProcess->trigger();
}

TEST_F(Dragonfly, ProgramsAndStateSurviveARestart) {
    ASSERT_TRUE(audio.init(engine::kNullDevice, 44100));
    TForm4& w = make();
    w.LoadFVst(kPlugIn);
    TVstPlugIn& item = *w.FirstPlugIn();
    const QList<QAction*> programs = w.VstProg->actions();
    ASSERT_GE(programs.size(), 1);
    EXPECT_EQ(programs.size(), item.numPrograms());
    EXPECT_TRUE(programs[0]->text().startsWith(QStringLiteral("000 - ")));
    std::printf("%lld programs, the first \"%s\"\n", static_cast<long long>(programs.size()),
                programs[0]->text().toUtf8().constData());

    const float before = item.GetParameter(1);
    const float changed = before > 0.5f ? 0.25f : 0.75f;
    item.SetParameter(1, changed);
    const float set = item.GetParameter(1);
    form.reset(); // exit: the state file is written with the plug-in still open
    host.VstPlugIns().Clear();

    std::ifstream file(home / "VstPlugConfig.vpcfg", std::ios::binary);
    char head[12] = {};
    file.read(head, 12);
    EXPECT_EQ(std::string(head + 8, 4), "FPCh") << "the plug-in keeps its state as a chunk";

    TForm4& again = make();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(", ").toStdString();
    ASSERT_EQ(again.VstLoaded, -1);
    EXPECT_NEAR(again.FirstPlugIn()->GetParameter(1), set, 1e-4);
    EXPECT_NE(set, before);
}

TEST_F(Dragonfly, A48kHzTrackPlaysWithTheReverbAtItsRate) {
    orvanta::test::SoundCheck sound;
    ASSERT_TRUE(audio.init(sound.device(), 44100));
    TForm4& w = make();
    w.LoadFVst(kPlugIn);
    ASSERT_EQ(w.VstLoaded, -1);
    TVstPlugIn& item = *w.FirstPlugIn();
    EXPECT_EQ(item.SampleRate(), 44100.0f) << "no track yet";

    const double wet = tailRms(playToneAndSilence(sound, 48000));
    EXPECT_EQ(item.SampleRate(), 48000.0f);
    EXPECT_EQ(HostCallback(item.Effect(), audioMasterGetSampleRate, 0, 0, nullptr, 0.0f), 48000);
    std::printf("tail RMS of the 48 kHz track with the reverb %.5f\n", wet);
    EXPECT_GT(wet, 0.002);
}
