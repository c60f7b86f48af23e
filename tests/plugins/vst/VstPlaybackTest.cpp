// The host window with the test plug-in in the real pipeline: the engine's update thread passes
// every block through the plug-in while the window loads and closes it again and again. No block
// may reach the plug-in after it was closed (run under ThreadSanitizer too).
#include "TestVst.h"
#include "plugins/vst/UnitVST.h"

#include "engine/AudioEngine.h"
#include "engine/decode/AudioFixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using namespace orvanta;
using namespace orvanta::vst;
using namespace orvanta::vst::testing;

// Loads and closes the plug-in 200 times while another thread sends audio through it. Each round
// waits for a block to arrive before closing, so every close meets a running pipeline and not an
// idle one. The plug-in keeps the counts itself, as atomics, because the audio thread writes them
// while this thread reads them.
TEST(VstPlayback, ClosingWhileThePipelineProcessesNeverTouchesAClosedPlugIn) {
    const fs::path home =
        fs::temp_directory_path() / ("orvanta-vst-play-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left, so the settings file
    // starts out absent.
    fs::remove_all(home);
    fs::create_directories(home);
    const std::string track = (home / "tone.wav").string();
    orvanta::test::writeSound(track, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                              orvanta::test::sine(44100 * 30, 2, 44100, 440.0, 0.3));

    // Declared outside the block so that it is destroyed after the window, the host and the
    // engine, which can still call into the plug-in while they are taken down.
    TestVst plugIn(ORVANTA_TEST_VST);
    {
        engine::AudioEngine audio;
        ASSERT_TRUE(audio.init(engine::kNullDevice, 44100));
        core::Playback playback(audio);
        core::SettingsFile settings(home / "Orvanta.ini");
        TVstHost host;
        VstBridge bridge;
        // Declared last, so it is destroyed first, while the host, bridge, playback and settings
        // it was given still exist.
        TForm4 window(host, bridge, playback, settings, home);
        ASSERT_TRUE(playback.OpenSource(track, false));
        audio.channelPlay(playback.OutputStream(), false);

        for (int i = 0; i < 200; ++i) {
            window.LoadFVst(plugIn.path());
            // The count is compared with its value just after loading, so blocks from earlier
            // rounds cannot satisfy the wait.
            const int before = plugIn->blocks.load();
            QElapsedTimer clock;
            clock.start();
            // Events are handled while waiting, so the window's Qt work goes on. The limit of 5000
            // ms turns a stalled pipeline into a failed assert instead of an endless loop.
            while (plugIn->blocks.load() == before && clock.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            ASSERT_GT(plugIn->blocks.load(), before) << "the pipeline stopped calling the plug-in";
            window.VSTUnClick();
            // By the time VSTUnClick returns, the plug-in must be closed and no thread may still
            // be inside it. A close that only asked for the stop and returned early would fail
            // here.
            ASSERT_FALSE(plugIn->open.load());
            ASSERT_EQ(plugIn->inside.load(), 0);
        }
        // A little more playing with the plug-in closed.
        QElapsedTimer clock;
        clock.start();
        // Gives a late block 100 ms to show up before the count of blocks sent to a closed plug-in
        // is read.
        while (clock.elapsed() < 100)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_EQ(plugIn->blocksWhileClosed.load(), 0);
        // The source is closed while the engine is still running; the engine is freed only after
        // that.
        playback.CloseSource();
        audio.free();
    }
    fs::remove_all(home);
}

// The plug-in hears the track's rate: told while it is switched off when it is loaded during a
// 48 kHz track, and told again (off and on around it) when a 22.05 kHz track follows.
TEST(VstPlayback, ThePlugInIsToldTheRateOfThePlayingTrack) {
    const fs::path home =
        fs::temp_directory_path() / ("orvanta-vst-rate-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    const std::string track48 = (home / "tone48.wav").string();
    const std::string track22 = (home / "tone22.wav").string();
    orvanta::test::writeSound(track48, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2,
                              orvanta::test::sine(48000 * 5, 2, 48000, 440.0, 0.3));
    orvanta::test::writeSound(track22, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 2,
                              orvanta::test::sine(22050 * 5, 2, 22050, 440.0, 0.3));
    // Collects the rates in the order they were sent, from effSetSampleRate only. The opcode that
    // sets block size and rate together is checked on its own at the end.
    auto told = [](const TestVst& plugIn) {
        std::vector<float> rates;
        for (const TestVstCall& c : plugIn.Calls())
            if (c.opcode == effSetSampleRate)
                rates.push_back(c.opt);
        return rates;
    };
    // Gives up quietly after 5 seconds, so callers check the awaited condition again with an
    // expectation.
    auto playUntil = [](const std::function<bool()>& done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };

    TestVst plugIn(ORVANTA_TEST_VST);
    {
        engine::AudioEngine audio;
        ASSERT_TRUE(audio.init(engine::kNullDevice, 44100));
        core::Playback playback(audio);
        core::SettingsFile settings(home / "Orvanta.ini");
        TVstHost host;
        VstBridge bridge;
        TForm4 window(host, bridge, playback, settings, home);
        ASSERT_TRUE(playback.OpenSource(track48, false));
        window.LoadFVst(plugIn.path());
        // The engine was started at 44100 and the track has 48000, so this value can only come
        // from the track. It is told at loading, before playback starts.
        EXPECT_EQ(told(plugIn), std::vector<float>{48000.0f});
        EXPECT_EQ(plugIn->askedRate, 48000.0f) << "audioMasterGetSampleRate";

        audio.channelPlay(playback.OutputStream(), false);
        playUntil([&] { return plugIn->blocks.load() > 5; });
        EXPECT_GT(plugIn->blocks.load(), 5);
        EXPECT_EQ(told(plugIn), std::vector<float>{48000.0f}) << "told once";

        playback.CloseSource();
        ASSERT_TRUE(playback.OpenSource(track22, false));
        // Cleared after the new source is opened and before it plays. The single 22050 expected
        // below must therefore be told once playback starts, not during OpenSource.
        plugIn.Forget();
        const int before = plugIn->blocks.load();
        audio.channelPlay(playback.OutputStream(), false);
        // More than before + 5 means at least six new blocks, enough to show that audio flows
        // again after the plug-in was switched off and on.
        playUntil([&] { return plugIn->blocks.load() > before + 5; });
        EXPECT_EQ(told(plugIn), std::vector<float>{22050.0f});
        EXPECT_EQ(plugIn->askedRate, 22050.0f);
        EXPECT_GT(plugIn->blocks.load(), before + 5);
        for (const TestVstCall& c : plugIn.Calls()) {
            // This opcode carries a rate as well; a 48000 here would mean the plug-in was prepared
            // for the new track at the old rate.
            if (c.opcode == effSetBlockSizeAndSampleRate) {
                EXPECT_EQ(c.opt, 22050.0f) << "no block at the old rate";
            }
        }
        playback.CloseSource();
        audio.free();
    }
    fs::remove_all(home);
}
