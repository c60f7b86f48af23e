// TFormMain: the timers that keep the display current (time, position, title, fades, meters).
#include "core/UnitMain.h"

#include "core/TimeText.h"
#include "ui/PaintBox.h"
#include "ui/Slider.h"
#include "ui/TextWidth.h"

namespace orvanta::core {

void TFormMain::tmrPosTimer() {
    engine::Engine& engine = playback_.engine();
    const engine::Handle tempo = playback_.TempoChannel();
    double position = 0.0;
    if (tempo != 0)
        position = engine.channelBytes2Seconds(tempo, engine.channelGetPosition(tempo));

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

    // The decoder reaching the end is not yet the end of the sound: what the output stream has
    // buffered (up to the whole playback buffer) must be heard first, or every track would lose
    // its ending. The stream reports that by running dry (stalled) or having been stopped.
    if (!muloopplay->isChecked() && tempo != 0 && position == playback_.TrackSeconds &&
        TrackPlayedOut())
        AdvanceAfterTrackEnd();

    // The plug-in's musical time: frames of the track, and quarter notes at 120 beats a minute.
    if (vst_ && playback_.VstActive.load(std::memory_order_relaxed) != 0)
        vst_->SetTimePosition(playback_.SourceInfo().frequency * position, position * 2.0);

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
    for (QTimer* timer : {tmrPos, tmrtitle, tmrdB}) {
        if (!timer->isActive())
            timer->start();
    }
}

bool TFormMain::TrackPlayedOut() const {
    const engine::Handle stream = playback_.OutputStream();
    if (stream == 0)
        return true;
    const engine::ActiveState state = playback_.engine().channelIsActive(stream);
    return state == engine::ActiveState::Stalled || state == engine::ActiveState::Stopped;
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

    engine::Engine& engine = playback_.engine();
    const engine::Handle stream = playback_.OutputStream();
    if (PauseFadePending) {
        float volume = -1.0f;
        if (engine.channelGetAttribute(stream, engine::Attribute::Volume, volume) &&
            volume == 0.0f) {
            ChannelCommand(QStringLiteral("PAUSE"), false);
            btnPlay->setText(QStringLiteral("播放"));
            PauseFadePending = false;
        }
    }
    if (StopFadePending) {
        float volume = -1.0f;
        if (engine.channelGetAttribute(stream, engine::Attribute::Volume, volume) &&
            volume == 0.0f) {
            ChannelCommand(QStringLiteral("STOP"), false);
            engine.channelSetPosition(playback_.TempoChannel(), 0);
            Playing = false;
            btnPlay->setText(QStringLiteral("播放"));
            StopFadePending = false;
            WakeDisplay(); // the position went back to the start
        }
    }
    const bool scrolls = TitleScrolling && lblTitle->width() > TitFrame->width();
    if (!scrolls && !PauseFadePending && !StopFadePending)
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
    const QString left = QStringLiteral("左:") +
                         QString::fromStdString(meters::MeterDbText(peaks_.left)) +
                         QStringLiteral("dB");
    const QString right = QStringLiteral("右:") +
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

} // namespace orvanta::core
