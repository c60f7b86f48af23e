// The main window's transport controls and what it shows of the player, against the recording
// fake engine. What the player itself decides (the end of a track, next and previous, loops) is
// tested without a window in the player's own tests.
#include "mainwindow/UnitMain.h"

#include "meters/PeakStage.h"
#include "support/FakeEngine.h"
#include "support/FakePlaylist.h"
#include "ui/PaintBox.h"
#include "ui/SeenWatch.h"
#include "ui/Slider.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace fs = std::filesystem;
using namespace orvanta::core;
using orvanta::engine::ActiveState;
using orvanta::engine::Attribute;
using orvanta::mainwindow::TFormMain;
using orvanta::testing::FakeEngine;
using orvanta::testing::FakePlaylist;
using orvanta::testing::FakeTrack;

namespace {

class TransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = fs::temp_directory_path() /
               ("orvanta-transport-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(home);
        fs::create_directories(home);
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
            engine.files[name] = track(100, 44100);
        engine.files["hi.wav"] = track(100, 48000);
        settings = std::make_unique<SettingsFile>(home / "Orvanta.ini");
        window = std::make_unique<TFormMain>(player, *settings);
        list = std::make_unique<FakePlaylist>();
        player.setPlaylist(list.get());
    }
    void TearDown() override {
        window.reset();
        fs::remove_all(home);
    }
    static FakeTrack track(double seconds, std::uint32_t rate) {
        FakeTrack t;
        t.frequency = rate;
        t.length = static_cast<std::uint64_t>(seconds * rate) * 4;
        t.data.resize(64);
        return t;
    }
    void open(const std::string& path) { ASSERT_TRUE(player.open(path, false)); }
    std::string stream() const { return std::to_string(engine.lastStream); }
    std::string tempo() const { return std::to_string(engine.lastTempo); }
    // The decoder is at the end and the output stream has played out what it held.
    void reachEnd() {
        engine.positions[engine.lastTempo] = engine.channelGetLength(engine.lastTempo);
        engine.states[engine.lastStream] = ActiveState::Stalled;
    }

    fs::path home;
    FakeEngine engine;
    Playback playback{engine};
    Player player{playback};
    std::unique_ptr<SettingsFile> settings;
    std::unique_ptr<TFormMain> window;
    std::unique_ptr<FakePlaylist> list;
};

TEST_F(TransportTest, PauseWaitsForTheFadeAndPlayResumesInPlace) {
    open("a.mp3");
    engine.slidesFinish = false;
    window->btnPlayClick(); // pause: the fade starts, the caption waits for silence
    EXPECT_TRUE(engine.called("channelSlideAttribute(" + stream() + ",2,0,650)"));
    player.tick();
    EXPECT_EQ(window->btnPlay->text(), QStringLiteral("暂停"));
    EXPECT_FALSE(engine.called("channelPause"));
    engine.attributes[{engine.lastStream, Attribute::Volume}] = 0.0f; // the fade has ended
    player.tick();
    EXPECT_EQ(window->btnPlay->text(), QStringLiteral("播放"));
    EXPECT_TRUE(engine.called("channelPause(" + stream() + ")"));

    engine.calls.clear();
    window->btnPlayClick(); // resume without restart, fading in to the volume slider
    EXPECT_EQ(engine.calls[0], "channelSetAttribute(" + stream() + ",2,0)");
    EXPECT_EQ(engine.calls[1], "channelPlay(" + stream() + ",0)");
    EXPECT_EQ(engine.calls[2], "channelSlideAttribute(" + stream() + ",2,1,650)");
    EXPECT_FALSE(engine.called("channelSetPosition"));
}

TEST_F(TransportTest, APlayRequestCancelsAPendingPauseFade) {
    open("a.mp3");
    engine.slidesFinish = false;
    window->btnPlayClick(); // pause fade pending
    window->btnPlayClick(); // play again before the fade ended
    engine.attributes[{engine.lastStream, Attribute::Volume}] = 0.0f;
    player.tick();
    EXPECT_FALSE(engine.called("channelPause"));
    EXPECT_EQ(window->btnPlay->text(), QStringLiteral("暂停"));
}

TEST_F(TransportTest, StopRewindsOnceTheFadeIsSilent) {
    open("a.mp3");
    engine.positions[engine.lastTempo] = 4000;
    window->btnStopPlayClick();
    player.tick();
    EXPECT_TRUE(engine.called("channelStop(" + stream() + ")"));
    EXPECT_EQ(engine.positions[engine.lastTempo], 0u);
    EXPECT_FALSE(player.wantsToPlay());
    EXPECT_EQ(window->btnPlay->text(), QStringLiteral("播放"));
}

TEST_F(TransportTest, CommandsWithoutATrackDoNothing) {
    window->btnPlayClick();
    window->btnStopPlayClick();
    window->muClosemClick();
    window->MuFRClick();
    EXPECT_FALSE(engine.called("channelPlay"));
    EXPECT_FALSE(engine.called("channelStop"));
    EXPECT_FALSE(window->MuFR->isChecked());
}

TEST_F(TransportTest, SeekLandsOnWholeSecondsAndIsHeardAtOnce) {
    engine.files["long.mp3"] = track(300, 44100);
    open("long.mp3");
    window->SldPosStartTracking();
    window->SldPos->setPosition(83456);
    window->tmrPosTimer(); // while dragging, the display follows the slider
    EXPECT_EQ(window->lblSeconds->text(), QStringLiteral("Seconds:0083.4 s"));
    EXPECT_EQ(window->SldPos->Position(), 83456);
    window->SldPosStopTracking();
    EXPECT_TRUE(engine.called("channelSetPosition(" + tempo() + "," +
                              std::to_string(83ull * 44100 * 4) + ")"));
    EXPECT_TRUE(engine.called("streamFlush(" + stream() + ")"));
    window->tmrPosTimer(); // after release, the display follows the sound again
    EXPECT_EQ(window->SldPos->Position(), 83000);
}

TEST_F(TransportTest, SpeedAndItsReset) {
    open("hi.wav");
    struct Case {
        int value;
        const char* frequency;
        const char* label;
    } cases[] = {
        {2205, "22050", "Speed:50%"}, {4800, "48000", "Speed:108%"}, {4410, "44100", "Speed:100%"}};
    for (const Case& c : cases) {
        window->sldSetSpeed->setPosition(c.value);
        EXPECT_TRUE(
            engine.called("channelSlideAttribute(" + stream() + ",1," + c.frequency + ",250)"));
        EXPECT_EQ(window->lblspeed->text(), QString::fromUtf8(c.label));
    }
    window->btnReSpeedClick(); // the track's own 48000 Hz
    EXPECT_EQ(window->sldSetSpeed->Position(), 4800);
}

TEST_F(TransportTest, VolumeCommandsStayInRange) {
    window->muCVolClick(); // at 100 already
    EXPECT_EQ(window->sldSetVolume->Position(), 100);
    window->MuxvolClick();
    EXPECT_EQ(window->sldSetVolume->Position(), 90);
    window->muclVolClick();
    EXPECT_EQ(window->sldSetVolume->Position(), 0);
    window->MuxvolClick();
    EXPECT_EQ(window->sldSetVolume->Position(), 0);
}

TEST_F(TransportTest, DirectionTogglesAndANewTrackStartsForward) {
    open("a.mp3");
    window->MuFRClick();
    EXPECT_TRUE(window->MuFR->isChecked());
    EXPECT_EQ((engine.attributes[{engine.lastReverse, Attribute::ReverseDirection}]), -1.0f);
    window->MuFRClick();
    EXPECT_FALSE(window->MuFR->isChecked());
    window->MuFRClick();
    open("b.mp3");
    EXPECT_FALSE(window->MuFR->isChecked());
    EXPECT_EQ((engine.attributes[{engine.lastReverse, Attribute::ReverseDirection}]), 1.0f);
}

TEST_F(TransportTest, LoopModesExcludeEachOther) {
    open("a.mp3");
    window->muloopplayClick();
    EXPECT_TRUE(window->muloopplay->isChecked());
    EXPECT_TRUE(engine.called("channelFlags(" + tempo() + ",0x4,0x4)"));
    window->muListLoopClick(); // turns the single-track loop off, and its flag
    EXPECT_TRUE(window->muListLoop->isChecked());
    EXPECT_FALSE(window->muloopplay->isChecked());
    EXPECT_TRUE(engine.called("channelFlags(" + tempo() + ",0x0,0x4)"));
    window->muloopplayClick();
    EXPECT_FALSE(window->muListLoop->isChecked());
}

TEST_F(TransportTest, OpenedAndDroppedFiles) {
    window->OpenChosenFile("missing.mp3"); // added even though it does not open
    EXPECT_EQ(list->rows, std::vector<std::string>{"missing.mp3"});
    EXPECT_EQ(list->selected, 0);
    window->OpenChosenFile("a.mp3");
    EXPECT_EQ(list->rows.size(), 2u);
    EXPECT_EQ(list->index, 1);
    EXPECT_EQ(playback.CurrentFileName, "a.mp3");

    window->DropFiles({"gone.mp3"}); // a dropped file that does not open is not added
    EXPECT_EQ(list->rows.size(), 2u);
    window->DropFiles({"b.mp3", "c.mp3", "a.mp3"}); // only the first of three
    EXPECT_EQ(list->rows.size(), 3u);
    EXPECT_EQ(list->rows.back(), "b.mp3");
    EXPECT_EQ(list->index, 2);
    EXPECT_EQ(playback.CurrentFileName, "b.mp3");
}

// A file that does not open leaves the labels as they were, the play button says nothing plays,
// and the title tells what failed for a few seconds; then it shows what it showed before, or the
// track the advance reached meanwhile. A close afterwards still resets everything.
TEST_F(TransportTest, AFailedOpenIsToldInTheTitleForAWhile) {
    open("hi.wav");
    const QString maxTime = window->lblMaxTime->text();
    window->OpenChosenFile("gone.mp3");
    EXPECT_EQ(window->lblTitle->text(),
              QStringLiteral("无法打开: gone.mp3 (文件不存在或无法读取)"));
    EXPECT_TRUE(window->OpenFailureShown());
    EXPECT_EQ(window->lblMaxTime->text(), maxTime);
    EXPECT_EQ(window->lblfreq->text(), QStringLiteral("采样率:48000Hz"));
    EXPECT_EQ(window->btnPlay->text(), QStringLiteral("播放"));
    EXPECT_TRUE(window->tmrFailure->isActive());
    EXPECT_EQ(window->tmrFailure->interval(), TFormMain::OpenFailureShownMs);
    window->EndOpenFailure();
    EXPECT_EQ(window->lblTitle->text(), QStringLiteral("hi.wav"));

    // Skipped on the way to a track that plays: the message first, then the track's title.
    list->rows = {"a.mp3", "bad.mp3", "b.mp3"};
    ASSERT_TRUE(player.playRow(0));
    reachEnd();
    player.tick();
    EXPECT_EQ(window->lblTitle->text(), QStringLiteral("无法打开: bad.mp3 (文件不存在或无法读取)"));
    EXPECT_EQ(window->btnPlay->text(), QStringLiteral("暂停"));
    window->EndOpenFailure();
    EXPECT_EQ(window->lblTitle->text(), QStringLiteral("b.mp3"));

    // A track the listener opens right after a failure shows at once.
    window->OpenChosenFile("gone.mp3");
    window->OpenChosenFile("c.mp3");
    EXPECT_EQ(window->lblTitle->text(), QStringLiteral("c.mp3"));
    EXPECT_FALSE(window->OpenFailureShown());

    window->muClosemClick();
    EXPECT_EQ(window->lblTitle->text(), QStringLiteral("Orvanta"));
    EXPECT_EQ(window->lblMaxTime->text(), QStringLiteral("MaxTime:"));
}

TEST_F(TransportTest, CloseMediaResetsEverything) {
    open("a.mp3");
    window->muClosemClick();
    EXPECT_EQ(playback.TempoChannel(), 0u);
    EXPECT_EQ(playback.OutputStream(), 0u);
    EXPECT_EQ(window->lblTitle->text(), QStringLiteral("Orvanta"));
    EXPECT_EQ(window->lblMaxTime->text(), QStringLiteral("MaxTime:"));
    EXPECT_EQ(window->lblfreq->text(), QStringLiteral("采样率: Hz"));
    EXPECT_EQ(window->lblchans->text(), QStringLiteral("声道:"));
    EXPECT_EQ(window->Tm[3]->text(), QStringLiteral("0:00:00"));
}

TEST_F(TransportTest, LongTitlesScrollAndReEnter) {
    open("a.mp3");
    window->lblTitle->resize(100, window->lblTitle->height());
    window->tmrtitleTimer();
    EXPECT_EQ(window->lblTitle->x(), 1); // fits: stays still
    EXPECT_FALSE(window->TitleScrolling);

    open("b.mp3");
    window->lblTitle->resize(300, window->lblTitle->height());
    window->tmrtitleTimer();
    EXPECT_EQ(window->lblTitle->x(), 0);
    for (int i = 0; i < 300; ++i)
        window->tmrtitleTimer();
    EXPECT_EQ(window->lblTitle->x(), -300);
    window->tmrtitleTimer(); // left the frame: comes back from the right edge
    EXPECT_EQ(window->lblTitle->x(), 168);
    window->TitFrameMouseDown();
    EXPECT_EQ(window->lblTitle->x(), 1);
}

} // namespace

namespace {

// The seconds label fits its text after every tick: it keeps its size while only digits change and
// grows or shrinks with a text of another shape.
TEST_F(TransportTest, TheSecondsLabelAlwaysFitsItsText) {
    open("a.mp3");
    const std::pair<double, const char*> ticks[] = {
        {0.0, "Seconds:0000.0 s"},      {3.5, "Seconds:0003.5 s"},
        {3.6, "Seconds:0003.6 s"},      {88.8, "Seconds:0088.8 s"},
        {9999.9, "Seconds:9999.9 s"},   {10000.0, "Seconds:10000.0 s"},
        {10001.1, "Seconds:10001.1 s"}, {11.1, "Seconds:0011.1 s"},
    };
    for (const auto& [seconds, text] : ticks) {
        engine.positions[engine.lastTempo] = static_cast<std::uint64_t>(seconds * 44100) * 4;
        window->tmrPosTimer();
        EXPECT_EQ(window->lblSeconds->text(), QString::fromLatin1(text));
        EXPECT_EQ(window->lblSeconds->size(), window->lblSeconds->sizeHint()) << text;
    }
}

// With nothing playing and the meters fallen, the display timers stop and no tick repaints
// anything; every change (input, a seek, play, stop) wakes them before it shows.
TEST_F(TransportTest, TheDisplayRestsWhileNothingChangesAndWakesForTheNextChange) {
    open("a.mp3");
    engine.positions[engine.lastTempo] = 44100 * 4; // one second in
    window->tmrPosTimer();
    EXPECT_TRUE(window->tmrPos->isActive()) << "playing: the display follows the sound";
    const qint64 playingPicture = window->PaTime->image().cacheKey();

    engine.states[engine.lastStream] = ActiveState::Paused;
    for (int tick = 0; tick < 100 && window->tmrPos->isActive(); ++tick)
        window->tmrPosTimer(); // the meters fall, then the timer rests
    EXPECT_FALSE(window->tmrPos->isActive());
    EXPECT_EQ(window->PaTime->image().cacheKey(), playingPicture) << "the time did not change";
    window->tmrPosTimer();
    EXPECT_EQ(window->PaTime->image().cacheKey(), playingPicture) << "an idle tick repainted";

    // A seek while paused wakes the display, which then shows the new place.
    window->SldPosStartTracking();
    EXPECT_TRUE(window->tmrPos->isActive());
    window->SldPos->setPosition(5000);
    window->SldPosStopTracking();
    window->tmrPosTimer();
    EXPECT_EQ(window->lblSeconds->text(), QStringLiteral("Seconds:0005.0 s"));
    EXPECT_NE(window->PaTime->image().cacheKey(), playingPicture);

    // The title timer rests too once the title stands still and no fade is pending; stop wakes
    // it for the fade, and a click anywhere wakes them all.
    window->tmrtitleTimer();
    EXPECT_FALSE(window->tmrtitle->isActive());
    window->btnStopPlayClick();
    EXPECT_TRUE(window->tmrtitle->isActive());
    window->tmrPos->stop();
    window->tmrdB->stop();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window->lblSeconds, &press);
    EXPECT_TRUE(window->tmrPos->isActive());
    EXPECT_TRUE(window->tmrdB->isActive());
}

} // namespace

namespace {

// A window that cannot be seen does no display work: hidden or minimised, its timers stop, input
// and seeks do not start them and the peak stage measures nothing; seen again, it shows the
// present at once (no tick needed) and its timers follow the sound again.
TEST_F(TransportTest, AWindowThatCannotBeSeenDoesNoDisplayWork) {
    auto* peakStage = dynamic_cast<orvanta::meters::PeakStage*>(playback.stage(StageSlot::Peak));
    ASSERT_NE(peakStage, nullptr);
    open("a.mp3");
    window->show();
    QApplication::processEvents();
    EXPECT_TRUE(window->tmrPos->isActive());
    EXPECT_TRUE(peakStage->measuring());

    const std::pair<const char*, void (TFormMain::*)()> ways[] = {
        {"hidden", &QWidget::hide},
        {"minimised", &QWidget::showMinimized},
    };
    int seconds = 3;
    for (const auto& [way, takeAway] : ways) {
        SCOPED_TRACE(way);
        (window.get()->*takeAway)();
        QApplication::processEvents();
        for (QTimer* timer : {window->tmrPos, window->tmrtitle, window->tmrdB})
            EXPECT_FALSE(timer->isActive());
        EXPECT_FALSE(peakStage->measuring());

        // the sound plays on meanwhile; input and a seek leave the timers at rest
        engine.positions[engine.lastTempo] = static_cast<std::uint64_t>(seconds) * 44100 * 4;
        window->WakeDisplay();
        player.seek(seconds);
        EXPECT_FALSE(window->tmrPos->isActive());

        window->showNormal();
        QApplication::processEvents();
        EXPECT_EQ(window->lblSeconds->text(), QStringLiteral("Seconds:000%1.0 s").arg(seconds))
            << "shown again, the time is the present one before any tick";
        EXPECT_TRUE(window->tmrPos->isActive());
        EXPECT_TRUE(window->tmrdB->isActive());
        EXPECT_TRUE(peakStage->measuring());
        ++seconds;
    }
}

// While no window of the program can be seen, the output holds more sound ahead and the player
// ticks less often; one window seen again, even a tool window while the main window stays
// minimised, brings both back, and so does a passage loop.
TEST_F(TransportTest, APlayerNobodyCanSeeHoldsMoreAheadAndTicksLess) {
    orvanta::ui::SeenWatch watch;
    QObject::connect(&watch, &orvanta::ui::SeenWatch::seenChanged, &player, &Player::setWatched);
    QWidget tool;
    tool.resize(200, 100);
    open("a.mp3");
    window->show();
    QApplication::processEvents();
    auto settle = [] {
        // the watch answers a moment after the windows changed
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 250)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    auto ahead = [this] { return engine.getOption(orvanta::engine::Option::OutputAhead); };
    settle();
    EXPECT_TRUE(watch.seen());
    EXPECT_EQ(ahead(), 0u);

    struct Step {
        const char* what;
        std::function<void()> change;
        bool seen;
    } steps[] = {
        {"main window minimised", [&] { window->showMinimized(); }, false},
        {"a tool window shown", [&] { tool.show(); }, true},
        {"the tool window hidden", [&] { tool.hide(); }, false},
        {"the main window back", [&] { window->showNormal(); }, true},
        {"the main window hidden", [&] { window->hide(); }, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        settle();
        EXPECT_EQ(watch.seen(), step.seen);
        EXPECT_EQ(ahead(), step.seen ? 0u : static_cast<std::uint32_t>(Player::UnseenAheadMs));
    }
    // unseen, a passage loop keeps the usual pace: its passes are counted by what is heard
    player.setLoop(1.0, 2.0);
    EXPECT_EQ(ahead(), 0u);
    player.clearLoop();
    EXPECT_EQ(ahead(), static_cast<std::uint32_t>(Player::UnseenAheadMs));
}

} // namespace
