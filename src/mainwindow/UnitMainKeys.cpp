// TFormMain: the keyboard. The keys work whatever control of the main window has the focus, so a
// slider or a button that holds it does not take Space or the arrows for itself.
#include "mainwindow/UnitMain.h"

#include "ui/Slider.h"

#include <QKeyEvent>

namespace orvanta::mainwindow {

namespace {
constexpr double kSeekStepSeconds = 5.0;
constexpr int kTempoStep = 5;
constexpr int kPitchStep = 1;
} // namespace

bool TFormMain::IsWindowKey(const QKeyEvent& event) {
    // With Ctrl, Alt or Meta held a key is someone else's (the desktop's, an input method's).
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (event.key()) {
    case Qt::Key_Space:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_BracketLeft:
    case Qt::Key_BracketRight:
    case Qt::Key_BraceLeft:
    case Qt::Key_BraceRight:
    case Qt::Key_Backspace:
    case Qt::Key_R:
    case Qt::Key_L:
    case Qt::Key_P:
        return true;
    default:
        return false;
    }
}

bool TFormMain::HandleKey(const QKeyEvent& event) {
    if (!IsWindowKey(event))
        return false;
    switch (event.key()) {
    case Qt::Key_Space:
        btnPlayClick();
        return true;
    case Qt::Key_Left:
        player_.seekBy(-kSeekStepSeconds);
        return true;
    case Qt::Key_Right:
        player_.seekBy(kSeekStepSeconds);
        return true;
    case Qt::Key_Up:
        muCVolClick();
        return true;
    case Qt::Key_Down:
        MuxvolClick();
        return true;
    case Qt::Key_BracketLeft:
        player_.changeTempo(-kTempoStep);
        return true;
    case Qt::Key_BracketRight:
        player_.changeTempo(kTempoStep);
        return true;
    case Qt::Key_BraceLeft:
        player_.changePitch(-kPitchStep);
        return true;
    case Qt::Key_BraceRight:
        player_.changePitch(kPitchStep);
        return true;
    case Qt::Key_Backspace:
        player_.resetTempoAndPitch();
        return true;
    case Qt::Key_R:
        MuFRClick();
        return true;
    case Qt::Key_L:
        player_.markLoop();
        return true;
    case Qt::Key_P:
        ToggleToolWindow(tools_.practice, true);
        return true;
    default:
        return false;
    }
}

void TFormMain::ShowLoop() {
    switch (player_.loopStage()) {
    case core::Player::LoopStage::None:
        SldPos->setMarkedRange(-1, -1);
        break;
    case core::Player::LoopStage::StartSet:
        SldPos->setMarkedRange(static_cast<int>(player_.loopStart() * 1000), -1);
        break;
    case core::Player::LoopStage::Looping:
        SldPos->setMarkedRange(static_cast<int>(player_.loopStart() * 1000),
                               static_cast<int>(player_.loopEnd() * 1000));
        break;
    }
    const bool track = player_.hasTrack();
    const auto stage = player_.loopStage();
    muLoopA->setEnabled(track && stage != core::Player::LoopStage::StartSet);
    muLoopB->setEnabled(track && stage == core::Player::LoopStage::StartSet);
    muLoopClear->setEnabled(stage != core::Player::LoopStage::None);
}

} // namespace orvanta::mainwindow
