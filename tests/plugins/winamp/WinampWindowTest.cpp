// The host window's answers, asked through the entry point plug-ins call.
#include "DspTestSupport.h"

#include "core/Playback.h"
#include "plugins/winamp/WaWinClass.h"
#include "support/FakeEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

using namespace orvanta;
using orvanta::testing::FakeEngine;
using winamp::CreateWinampWindow;
using winamp::WinampWindow;

namespace {

// The owner is declared last and so destroyed first: the windows parented to it go before the
// playback they were made over.
struct WinampWindowTest : ::testing::Test {
    FakeEngine engine;
    core::Playback playback{engine};
    QObject owner;

    // Asks through the exported entry point rather than a method of the window, as a plug-in
    // would. The query travels as the last argument, and wParam refines it.
    static std::intptr_t ask(WinampWindow* w, std::intptr_t query, std::uintptr_t wParam = 0,
                             std::uint32_t message = ORVANTA_DSP_WM_USER) {
        return orvanta_dsp_send_message(w->handle(), message, wParam, query);
    }
};

struct QueryCase {
    std::uint32_t message;
    std::intptr_t query;
    std::uintptr_t wParam;
    std::intptr_t answer;
};

TEST_F(WinampWindowTest, FixedQueriesGetTheirFixedAnswers) {
    WinampWindow* w = CreateWinampWindow(&owner, playback, "", 5, 5);
    // No track is open here, so these answers do not depend on playback. Query 126 is split
    // further by wParam: 0, 1 and 2 give 44100, 16 and 2, while 3 gives 0. Unhandled queries such
    // as -1 also answer 0.
    const QueryCase cases[] = {
        {ORVANTA_DSP_WM_USER, 0, 0, 0x5010},
        {ORVANTA_DSP_WM_USER, 124, 0, 1},
        {ORVANTA_DSP_WM_USER, 125, 0, 0},
        {ORVANTA_DSP_WM_USER, 126, 0, 44100},
        {ORVANTA_DSP_WM_USER, 126, 1, 16},
        {ORVANTA_DSP_WM_USER, 126, 2, 2},
        {ORVANTA_DSP_WM_USER, 126, 3, 0},
        {ORVANTA_DSP_WM_USER, 105, 0, 0},
        {ORVANTA_DSP_WM_USER, -1, 0, 0},
        {0x401, 0, 0, 0}, // not WM_USER: default answer
        {0x0010, 0, 0, 0},
    };
    for (const QueryCase& c : cases)
        EXPECT_EQ(ask(w, c.query, c.wParam, c.message), c.answer)
            << "message " << c.message << " query " << c.query << " wParam " << c.wParam;
}

// The answer is read from the stream at each question, not fixed when the window is made: one
// window reports 0 when stopped, 1 when playing and 3 when paused.
TEST_F(WinampWindowTest, ThePlayingStateFollowsTheOutputStream) {
    WinampWindow* w = CreateWinampWindow(&owner, playback, "", 5, 5);
    EXPECT_EQ(ask(w, 104), 0) << "no track";
    orvanta::testing::FakeTrack t;
    t.data.resize(4608);
    engine.files["a.wav"] = t;
    ASSERT_TRUE(playback.OpenSource("a.wav", false));
    EXPECT_EQ(ask(w, 104), 0) << "opened, not playing";
    engine.channelPlay(playback.OutputStream(), false);
    EXPECT_EQ(ask(w, 104), 1);
    engine.channelPause(playback.OutputStream());
    EXPECT_EQ(ask(w, 104), 3);
    engine.channelStop(playback.OutputStream());
    EXPECT_EQ(ask(w, 104), 0);
}

TEST_F(WinampWindowTest, TheTitleIsTheTracksOrWinamp510AndStaysValidWhileTheWindowLives) {
    WinampWindow* none = CreateWinampWindow(&owner, playback, "song.mp3", 194, 109);
    // The name passed in is ignored while no track is open; the second window below gets
    // "song.mp3" because a track was opened before it was made.
    EXPECT_EQ(none->title(), "Winamp 5.10") << "no track open";
    EXPECT_EQ(none->geometry(), QRect(194, 109, 25, 25));
    // The answer is a pointer carried as an integer. The text belongs to the window, so it may be
    // read only while that window lives.
    const auto* text = reinterpret_cast<const char*>(ask(none, 212));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Winamp 5.10");

    orvanta::testing::FakeTrack t;
    t.data.resize(4608);
    engine.files["a.wav"] = t;
    ASSERT_TRUE(playback.OpenSource("a.wav", false));
    WinampWindow* open = CreateWinampWindow(&owner, playback, "song.mp3", 0, 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(ask(open, 212)), "song.mp3");
    // Reads through the pointer obtained earlier, after a track was opened and a second window
    // made, so neither may move or rewrite the first window's text.
    EXPECT_STREQ(text, "Winamp 5.10") << "the first window's text is unchanged";
}

// A module's own thread keeps asking while its window goes away (a stop, the program's end): it
// gets the answer or 0, never memory that was freed, and a handle that is not ours is not used.
TEST_F(WinampWindowTest, AThreadAskingWhileTheWindowGoesAwayGetsAnAnswerOrNothing) {
    for (int round = 0; round < 20; ++round) {
        auto* w = new WinampWindow(playback, "title", QRect(), nullptr);
        OrvantaDspWindow* handle = w->handle();
        std::atomic<bool> gone{false};
        // -1 is no possible answer, so it shows if the thread never recorded its last question.
        std::atomic<int> afterwards{-1};
        std::thread module([&] {
            for (;;) {
                // The flag is read before the question is sent. If it is already set, the
                // destructor had finished before the asking began, and that answer must be 0. Read
                // afterwards, it could mark an answer given while the window still lived.
                const bool wasGone = gone.load();
                const std::intptr_t version =
                    orvanta_dsp_send_message(handle, ORVANTA_DSP_WM_USER, 0, 0);
                EXPECT_TRUE(version == 0x5010 || version == 0);
                if (wasGone) {
                    afterwards = static_cast<int>(version);
                    return;
                }
            }
        });
        // Gives the thread time to start asking, so that the deletion is likely to meet questions
        // under way.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        delete w;
        // Set only after the delete has returned; setting it earlier would let the thread record a
        // valid 0x5010 as its last answer.
        gone = true;
        module.join();
        EXPECT_EQ(afterwards.load(), 0);
    }
    // Bytes that look like a window's record but were never one.
    std::uint32_t fake[8] = {0x57415749, 0, 0, 0, 0, 0, 0, 0};
    // The entry point must not write through an unknown handle either, so a neighbouring word is
    // compared after the call.
    const std::uint32_t before = fake[1];
    EXPECT_EQ(orvanta_dsp_send_message(reinterpret_cast<OrvantaDspWindow*>(fake),
                                       ORVANTA_DSP_WM_USER, 0, 0),
              0);
    EXPECT_EQ(fake[1], before);
}

TEST_F(WinampWindowTest, ANullOrDestroyedWindowAnswersNothing) {
    EXPECT_EQ(orvanta_dsp_send_message(nullptr, ORVANTA_DSP_WM_USER, 0, 0), 0);
    // the window's memory stays ours here so the stale handle can be asked safely
    alignas(WinampWindow) unsigned char room[sizeof(WinampWindow)];
    auto* w = new (room) WinampWindow(playback, "x", QRect(), nullptr);
    OrvantaDspWindow* handle = w->handle();
    EXPECT_EQ(orvanta_dsp_send_message(handle, ORVANTA_DSP_WM_USER, 0, 0), 0x5010);
    // Ends the object without releasing its storage; placement new needs this explicit call, and
    // no delete may follow.
    w->~WinampWindow();
    EXPECT_EQ(orvanta_dsp_send_message(handle, ORVANTA_DSP_WM_USER, 0, 0), 0);
}

TEST_F(WinampWindowTest, EveryStartMakesOneMoreWindowOwnedByTheEffectManager) {
    const auto folder = test::freshFolder("plugins");
    std::filesystem::copy_file(test::testDspLibrary("pair"), folder / "dsp_a.so");
    test::PageHarness h(playback, test::freshFolder("home"));
    h.window.move(150, 120);
    h.page->ScanDspDirectory(QString::fromStdString(folder.string()));
    h.selectRow(0);
    // Counts the windows that are still children of the effect manager, whether their module runs
    // or was stopped.
    const auto windows = [&] { return h.window.findChildren<WinampWindow*>().size(); };
    EXPECT_EQ(windows(), 0);
    for (int i = 1; i <= 3; ++i) {
        h.Button3->click();
        h.Button4->click();
        // A stop does not remove its window: after the third start and stop there are three.
        EXPECT_EQ(windows(), static_cast<qsizetype>(i));
    }
    EXPECT_EQ(h.page->moduleWindow()->title(), "Winamp 5.10");
    // The module's window takes its position from the effect manager, which was moved before the
    // first start.
    EXPECT_EQ(h.page->moduleWindow()->geometry().topLeft(), QPoint(150, 120));
}

} // namespace
