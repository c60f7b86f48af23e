// Stop against a module that asks the host from inside every ModifySamples call, with the real
// engine playing on the null device: the stop waits for a running call, the module's questions
// are answered meanwhile, and no library is quit or unloaded under a running call.
#include "DspTestSupport.h"

#include "core/Playback.h"
#include "engine/AudioEngine.h"
#include "engine/decode/AudioFixtures.h"
#include "engine/output/NullDevice.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cstring>
#include <thread>

using namespace orvanta;
namespace fs = std::filesystem;

namespace {

TEST(DspStopTest, TwoHundredStartsAndStopsUnderAnAskingModuleNeverHangOrUnloadARunningOne) {
    TestDspBoard& board = test::dspBoard();
    board.reset();
    board.modifyMicroseconds = 200; // a call long enough for stops to land inside it

    engine::output::NullDevice::setSpeed(8.0);
    engine::AudioEngine audio;
    ASSERT_TRUE(audio.init(engine::kNullDevice, 44100));
    audio.setOption(engine::Option::UpdatePeriod, 5);
    {
        core::Playback playback(audio);
        const fs::path folder = test::freshFolder("plugins");
        fs::copy_file(test::testDspLibrary("asker"), folder / "dsp_asker.so");
        test::PageHarness h(playback, test::freshFolder("home"));
        h.page->ScanDspDirectory(QString::fromStdString(folder.string()));
        h.selectRow(0);
        h.CheckBox1->setChecked(true);

        const std::string track = (folder / "tone.wav").string();
        test::writeSound(track, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                         test::sine(44100 * 60, 2, 44100, 440.0));
        ASSERT_TRUE(playback.OpenSource(track, false));
        ASSERT_TRUE(audio.channelPlay(playback.OutputStream(), false));

        int heard = 0;
        for (int round = 0; round < 200; ++round) {
            h.Button3->click();
            ASSERT_TRUE(h.page->DspStarted());
            // Every other round stops as soon as the module has been called; the rest at once,
            // whatever the audio thread is doing then.
            if (round % 2 == 0) {
                const int before = board.modifies.load();
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (board.modifies.load() == before &&
                       std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                heard += board.modifies.load() != before;
            }
            h.Button4->click();
            ASSERT_FALSE(h.page->DspStarted());
            ASSERT_EQ(board.inModify.load(), 0) << "stop returned while a call ran";
        }
        audio.channelStop(playback.OutputStream());
        // The stream goes before the stage it runs: once freed, its procedure is not called again.
        playback.CloseSource();

        EXPECT_EQ(heard, 100) << "the module ran in every round that waited for it";
        EXPECT_EQ(board.inits.load(), 200);
        EXPECT_EQ(board.quits.load(), 200);
        EXPECT_EQ(board.quitDuringModify.load(), 0);
        EXPECT_EQ(board.unloadDuringModify.load(), 0);
        EXPECT_EQ(board.loads.load(), board.unloads.load() + 1) << "mapped once started";
        EXPECT_GT(board.queries.load(), 0);
        EXPECT_EQ(board.playingAnswer.load(), 1) << "asked while playing";
        EXPECT_EQ(board.titleLength.load(), static_cast<int>(std::strlen("tone.wav")));
    }
    audio.free();
    engine::output::NullDevice::setSpeed(1.0);
}

} // namespace
