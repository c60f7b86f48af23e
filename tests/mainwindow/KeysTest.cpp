// The main window's keys, with a slider holding the focus; the position bar's click and the
// passage drawn on it.
#include "mainwindow/UnitMain.h"

#include "support/FakeEngine.h"
#include "ui/Slider.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <functional>

namespace fs = std::filesystem;
using namespace orvanta::core;
using orvanta::mainwindow::TFormMain;
using orvanta::testing::FakeEngine;
using orvanta::testing::FakeTrack;

namespace {

// The fake engine counts lengths and positions in bytes: 44100 frames of 4 bytes make 176400 a
// second, so second 50 of the track is byte 8820000.
constexpr std::uint64_t kBytesPerSecond = 44100 * 4;

// Members are destroyed in reverse order, so the engine, the player and the practice widget must
// stay declared above the window that uses them.
class KeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a folder named after itself, emptied first, so settings left by another
        // test or an aborted run cannot change the starting state.
        home = fs::temp_directory_path() /
               ("orvanta-keys-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(home);
        fs::create_directories(home);
        settings = std::make_unique<SettingsFile>(home / "Orvanta.ini");
        FakeTrack t;
        t.frequency = 44100;
        t.length = 100 * kBytesPerSecond;
        t.data.resize(64);
        engine.files["a.mp3"] = t;
        window = std::make_unique<TFormMain>(player, *settings);
        // The practice window is a bare widget here, so the effect of its key can be read from
        // isVisible() alone.
        window->setToolWindows({.practice = &practice});
        window->show();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without an
        // open track.
        ASSERT_TRUE(player.open("a.mp3", false));
        // Starting in the middle leaves room to seek either way; the key cases count on exactly 50
        // seconds.
        engine.positions[engine.lastTempo] = 50 * kBytesPerSecond;
        // Half volume likewise leaves room for a step of 10 up and back down without meeting a
        // limit.
        window->sldSetVolume->setPosition(50);
        window->sldSetVolume->setFocus();
    }
    void TearDown() override {
        // The window writes its settings as it is destroyed, so it has to go before the folder is
        // removed.
        window.reset();
        fs::remove_all(home);
    }
    void press(int key, const QString& text = {}) {
        // focusWidget() is null while no window of the program is active; the key then goes to the
        // volume slider.
        QWidget* target =
            QApplication::focusWidget() ? QApplication::focusWidget() : window->sldSetVolume;
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &down);
        // Qt buttons click when Space is released, so without this event a focused button that
        // also acted on the key would go unnoticed.
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &up);
    }
    double decoderSeconds() {
        // Whole seconds divide exactly, so tests may compare with ==: 9702000 / 176400 is 55.0.
        return static_cast<double>(engine.positions[engine.lastTempo]) / kBytesPerSecond;
    }

    fs::path home;
    FakeEngine engine;
    Playback playback{engine};
    Player player{playback};
    std::unique_ptr<SettingsFile> settings;
    QWidget practice;
    std::unique_ptr<TFormMain> window;
};

TEST_F(KeysTest, EachKeyDoesItsActionWhateverHoldsTheFocus) {
    struct Case {
        int key;
        QString text;
        std::function<bool()> done;
    };
    // The order matters, as each case starts from the state the one before it left: tempo goes 0,
    // 5, 0, -5, and Backspace then has both a tempo and a pitch to reset. Apart from the loop
    // start set by L, the table ends where it began, so it can run once for each focused widget.
    const Case cases[] = {
        {Qt::Key_Space, QStringLiteral(" "), [&] { return !player.wantsToPlay(); }},
        {Qt::Key_Space, QStringLiteral(" "), [&] { return player.wantsToPlay(); }},
        {Qt::Key_Right, {}, [&] { return decoderSeconds() == 55.0; }},
        {Qt::Key_Left, {}, [&] { return decoderSeconds() == 50.0; }},
        {Qt::Key_Up, {}, [&] { return player.volume() == 60; }},
        {Qt::Key_Down, {}, [&] { return player.volume() == 50; }},
        {Qt::Key_BracketRight, QStringLiteral("]"), [&] { return player.effects().tempo == 5; }},
        {Qt::Key_BracketLeft, QStringLiteral("["), [&] { return player.effects().tempo == 0; }},
        {Qt::Key_BracketLeft, QStringLiteral("["), [&] { return player.effects().tempo == -5; }},
        {Qt::Key_BraceRight, QStringLiteral("}"), [&] { return player.effects().pitch == 1; }},
        {Qt::Key_BraceLeft, QStringLiteral("{"), [&] { return player.effects().pitch == 0; }},
        {Qt::Key_BraceLeft, QStringLiteral("{"), [&] { return player.effects().pitch == -1; }},
        {Qt::Key_Backspace,
         {},
         [&] { return player.effects().tempo == 0 && player.effects().pitch == 0; }},
        {Qt::Key_R, QStringLiteral("r"), [&] { return player.reversed(); }},
        {Qt::Key_R, QStringLiteral("r"), [&] { return !player.reversed(); }},
        {Qt::Key_L, QStringLiteral("l"),
         [&] { return player.loopStage() == Player::LoopStage::StartSet; }},
        {Qt::Key_P, QStringLiteral("p"), [&] { return practice.isVisible(); }},
        {Qt::Key_P, QStringLiteral("p"), [&] { return !practice.isVisible(); }},
    };
    for (QWidget* focus :
         {static_cast<QWidget*>(window->sldSetVolume), static_cast<QWidget*>(window->SldPos),
          static_cast<QWidget*>(window->btnPlay)}) {
        focus->setFocus();
        // L leaves a loop start behind; clearing it lets the next pass begin without one.
        player.clearLoop();
        for (const Case& c : cases) {
            press(c.key, c.text);
            EXPECT_TRUE(c.done()) << "key " << c.key << " with the focus on "
                                  << focus->metaObject()->className();
        }
    }
    // the focused slider did not take the arrows for itself
    EXPECT_EQ(window->sldSetVolume->Position(), 50);
}

TEST_F(KeysTest, TheMenuShowsEachItemsKey) {
    // Qt menus show the text after a tab in the shortcut column. The check finds that a key is
    // shown, not which one.
    for (QAction* action :
         {window->muPLay, window->muPause, window->muBack5, window->muForward5, window->muCVol,
          window->Muxvol, window->muTempoDown, window->muTempoUp, window->muPitchDown,
          window->muPitchUp, window->muTempoPitchReset, window->MuFR, window->muLoopA,
          window->muLoopB, window->muLoopClear, window->muPractice})
        EXPECT_TRUE(action->text().contains(QLatin1Char('\t'))) << action->text().toStdString();
    // only the loop item that the key would do now is enabled
    EXPECT_TRUE(window->muLoopA->isEnabled());
    EXPECT_FALSE(window->muLoopB->isEnabled());
    // trigger() does nothing on a disabled action, so this also relies on the item being enabled,
    // as checked above.
    window->muLoopA->trigger();
    EXPECT_FALSE(window->muLoopA->isEnabled());
    EXPECT_TRUE(window->muLoopB->isEnabled());
    EXPECT_EQ(player.loopStage(), Player::LoopStage::StartSet);
}

TEST_F(KeysTest, ThePassageIsDrawnOnThePositionBarAndAClickSeeksThere) {
    // The player takes seconds and the bar counts milliseconds, hence 20.0 becomes 20000; -1 means
    // that no passage is marked.
    player.setLoop(20.0, 30.0);
    EXPECT_EQ(window->SldPos->markedFrom(), 20000);
    EXPECT_EQ(window->SldPos->markedTo(), 30000);
    player.clearLoop();
    EXPECT_EQ(window->SldPos->markedFrom(), -1);

    // a click at three quarters of the bar, away from the thumb, seeks there
    window->SldPos->setPosition(0);
    // repaint() draws at once instead of waiting for the event loop, so the thumb is shown at the
    // start before the click comes.
    window->SldPos->repaint();
    const int y = window->SldPos->height() / 2;
    // Three quarters of a 100-second track is 75 seconds; the tolerance of 3 below allows for
    // whole pixels and the bar's own geometry.
    const QPoint at(window->SldPos->width() * 3 / 4, y);
    QMouseEvent down(QEvent::MouseButtonPress, at, window->SldPos->mapToGlobal(at), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window->SldPos, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, at, window->SldPos->mapToGlobal(at), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window->SldPos, &up);
    EXPECT_NEAR(decoderSeconds(), 75.0, 3.0);
}

} // namespace
