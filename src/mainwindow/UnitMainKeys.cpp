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

// The one table of the window's keys; the pop-up menu's items run the same actions.
TFormMain::KeyAction TFormMain::ActionOfKey(int key) {
    switch (key) {
    case Qt::Key_Space:
        return [](TFormMain& w) { w.btnPlayClick(); };
    case Qt::Key_Left:
        return [](TFormMain& w) { w.player_.seekBy(-kSeekStepSeconds); };
    case Qt::Key_Right:
        return [](TFormMain& w) { w.player_.seekBy(kSeekStepSeconds); };
    case Qt::Key_Up:
        return [](TFormMain& w) { w.muCVolClick(); };
    case Qt::Key_Down:
        return [](TFormMain& w) { w.MuxvolClick(); };
    case Qt::Key_BracketLeft:
        return [](TFormMain& w) { w.player_.changeTempo(-kTempoStep); };
    case Qt::Key_BracketRight:
        return [](TFormMain& w) { w.player_.changeTempo(kTempoStep); };
    case Qt::Key_BraceLeft:
        return [](TFormMain& w) { w.player_.changePitch(-kPitchStep); };
    case Qt::Key_BraceRight:
        return [](TFormMain& w) { w.player_.changePitch(kPitchStep); };
    case Qt::Key_Backspace:
        return [](TFormMain& w) { w.player_.resetTempoAndPitch(); };
    case Qt::Key_R:
        return [](TFormMain& w) { w.MuFRClick(); };
    case Qt::Key_L:
        return [](TFormMain& w) { w.player_.markLoop(); };
    case Qt::Key_P:
        return [](TFormMain& w) { w.ToggleToolWindow(w.tools_.practice, true); };
    default:
        return nullptr;
    }
}

bool TFormMain::IsWindowKey(const QKeyEvent& event) {
    // With Ctrl, Alt or Meta held a key is someone else's (the desktop's, an input method's).
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    return ActionOfKey(event.key()) != nullptr;
}

bool TFormMain::HandleKey(const QKeyEvent& event) {
    if (!IsWindowKey(event))
        return false;
    ActionOfKey(event.key())(*this);
    return true;
}

void TFormMain::RunKey(int key) {
    if (const KeyAction action = ActionOfKey(key))
        action(*this);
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
