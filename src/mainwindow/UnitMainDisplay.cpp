// TFormMain: the timers that keep the display current (time, position, title, fades, meters).
#include "mainwindow/UnitMain.h"

#include "core/TimeText.h"
#include "ui/PaintBox.h"
#include "ui/Slider.h"
#include "ui/TextWidth.h"

#include <QCoreApplication>

namespace orvanta::mainwindow {

using core::FormatTime;

void TFormMain::tmrPosTimer() {
    const double position = player_.position();

    int ms = 0;
    if (SeekDragging) {
        ms = SldPos->Position();
    } else {
        const double scaled = position * 1000.0;
        ms = scaled > 0.0 && scaled < 2.0e9 ? static_cast<int>(scaled) : 0;
        SldPos->setPosition(ms);
    }
    // Labels and pictures change only when their text does: a tick that changes nothing on
    // screen paints nothing.
    const QString seconds = QStringLiteral("Seconds:") +
                            QString::fromStdString(FormatTime("ddd.dd", ms)) + QStringLiteral(" s");
    if (lblSeconds->text() != seconds) {
        // The label keeps its size while only digits change in a font that sets them evenly.
        const bool sameWidth =
            ui::SureSameWidth(lblSeconds->font(), lblSeconds->text(), seconds, lblSeconds);
        lblSeconds->setText(seconds);
        if (!sameWidth)
            lblSeconds->adjustSize();
    }
    TimeDisplay->Render(*PaTime, 0, 0, QString::fromStdString(FormatTime("h:mm:ss.d", ms)));

    UpdateMeters();

    // With no sound going and the meters fallen, nothing shown here changes until the user (or
    // a handler) does something, which wakes the timer again.
    if (!SeekDragging && MeterLevelLeft == 0 && MeterLevelRight == 0 && VuLeft->PeakPos == 0 &&
        VuLeft->BarPos == 0 && VuRight->PeakPos == 0 && VuRight->BarPos == 0 && !SoundActive())
        tmrPos->stop();
}

bool TFormMain::SoundActive() const {
    const engine::ActiveState state = playback_.engine().channelIsActive(playback_.OutputStream());
    return state == engine::ActiveState::Playing || state == engine::ActiveState::Stalled;
}

void TFormMain::WakeDisplay() {
    if (!displaySeen_)
        return;
    for (QTimer* timer : {tmrPos, tmrtitle, tmrdB}) {
        if (!timer->isActive())
            timer->start();
    }
}

void TFormMain::SetDisplaySeen(bool seen) {
    if (seen == displaySeen_)
        return;
    displaySeen_ = seen;
    peakStage_.setMeasuring(seen);
    if (!seen) {
        // Nothing of it can be seen: no tick, no meter, no scrolling costs anything meanwhile.
        for (QTimer* timer : {tmrPos, tmrtitle, tmrdB})
            timer->stop();
        return;
    }
    // Caught up at once, not one tick later: the time, the position and the meters' texts (a
    // tick with nothing to follow lets its timer rest again).
    WakeDisplay();
    tmrPosTimer();
    tmrdBTimer();
}

void TFormMain::tmrtitleTimer() {
    if (TitleScrolling && lblTitle->width() > TitFrame->width()) {
        int left = lblTitle->x() - 1;
        if (left < -lblTitle->width())
            left = TitFrame->width();
        lblTitle->move(left, lblTitle->y());
    } else {
        lblTitle->move(1, lblTitle->y());
        TitleScrolling = false;
    }

    const bool scrolls = TitleScrolling && lblTitle->width() > TitFrame->width();
    if (!scrolls)
        tmrtitle->stop();
}

void TFormMain::TitFrameMouseDown() {
    lblTitle->move(1, lblTitle->y());
}

void TFormMain::UpdateMeters() {
    MeterLevelLeft = std::max(MeterLevelLeft - 4, 0);
    MeterLevelRight = std::max(MeterLevelRight - 4, 0);
    if (playback_.engine().channelIsActive(playback_.OutputStream()) ==
        engine::ActiveState::Playing) {
        MeterLevelLeft = std::max(MeterLevelLeft, meters::MeterBarHeight(peaks_.left, 114, 28));
        MeterLevelRight = std::max(MeterLevelRight, meters::MeterBarHeight(peaks_.right, 114, 28));
    }
    VuLeft->Draw(Pavul, MeterLevelLeft, 0, 0);
    VuRight->Draw(pavur, MeterLevelRight, 2, 0);
}

void TFormMain::tmrdBTimer() {
    const QString left = QCoreApplication::translate("MainWindow", "左:") +
                         QString::fromStdString(meters::MeterDbText(peaks_.left)) +
                         QStringLiteral("dB");
    const QString right = QCoreApplication::translate("MainWindow", "右:") +
                          QString::fromStdString(meters::MeterDbText(peaks_.right)) +
                          QStringLiteral("dB");
    const bool changed = lblvul->text() != left || lblvur->text() != right;
    if (lblvul->text() != left)
        lblvul->setText(left);
    if (lblvur->text() != right)
        lblvur->setText(right);
    // the peaks change only while sound is made
    if (!changed && !SoundActive())
        tmrdB->stop();
}

} // namespace orvanta::mainwindow
