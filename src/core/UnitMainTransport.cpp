// TFormMain: play, pause, stop, seeking, speed, volume, direction, loops and track navigation.
#include "core/UnitMain.h"

#include "ui/DialogFilter.h"
#include "ui/Slider.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QThread>
#include <QUrl>

namespace orvanta::core {

using engine::Attribute;

// PLAY, PAUSE and STOP must match exactly, and another word does nothing. restart matters only for
// PLAY; the callers shown pass false, so a paused stream carries on from where it was.
void TFormMain::ChannelCommand(const QString& command, bool restart) {
    engine::Engine& engine = playback_.engine();
    const engine::Handle stream = playback_.OutputStream();
    if (command == QLatin1String("PLAY"))
        engine.channelPlay(stream, restart);
    else if (command == QLatin1String("PAUSE"))
        engine.channelPause(stream);
    else if (command == QLatin1String("STOP"))
        engine.channelStop(stream);
}

// Playing holds the wanted state, not what the stream does at the moment. This handler flips it
// and the two menu handlers below force it, then SendbtnPlayClick carries it out.
void TFormMain::btnPlayClick() {
    Playing = !Playing;
    SendbtnPlayClick();
}

void TFormMain::muPLayClick() {
    Playing = true;
    SendbtnPlayClick();
}

void TFormMain::muPauseClick() {
    Playing = false;
    SendbtnPlayClick();
}

// Expects Playing to be set by the caller. Play takes effect here, but pause only begins a fade,
// which tmrtitleTimer completes.
void TFormMain::SendbtnPlayClick() {
    if (!hasTrack())
        return;
    if (Playing && playback_.ExportRunning) {
        // The export is running the VST plug-in on this thread; playing now would run it on the
        // engine's thread at the same time.
        Playing = false;
        if (playback_.ExportBusyNotice)
            playback_.ExportBusyNotice();
        return;
    }
    // The timers may have stopped themselves. Without tmrtitle running, nobody would notice that a
    // pause fade has reached silence.
    WakeDisplay();
    engine::Engine& engine = playback_.engine();
    const engine::Handle stream = playback_.OutputStream();
    if (Playing) {
        // A play request wins over a pause or stop fade that has not finished yet.
        PauseFadePending = false;
        StopFadePending = false;
        btnPlay->setText(QStringLiteral("暂停"));
        // Silence comes first, so the stream starts unheard and then rises over 650 ms to the
        // slider's level; position 80 gives 0.8. Starting before the volume is zero would let a
        // burst of sound through.
        engine.channelSetAttribute(stream, Attribute::Volume, 0.0f);
        ChannelCommand(QStringLiteral("PLAY"), false);
        engine.channelSlideAttribute(stream, Attribute::Volume,
                                     static_cast<float>(sldSetVolume->Position()) * 0.01f, 650);
    } else {
        // No pause is sent yet, since that would cut the fade off. tmrtitleTimer polls the volume,
        // and once it reads exactly 0 it sends PAUSE, changes the button text and clears this
        // flag.
        PauseFadePending = true;
        engine.channelSlideAttribute(stream, Attribute::Volume, 0.0f, 650);
    }
}

// Starts a 650 ms fade and returns. When the volume reaches 0, tmrtitleTimer stops the stream,
// rewinds the track and clears Playing, so until then Playing keeps its old value.
void TFormMain::btnStopPlayClick() {
    if (!hasTrack())
        return;
    WakeDisplay();
    StopFadePending = true;
    playback_.engine().channelSlideAttribute(playback_.OutputStream(), Attribute::Volume, 0.0f,
                                             650);
}

// Each label is resized after its text, as setText alone does not change its size. For lblTitle
// the width also matters to tmrtitleTimer, which scrolls the title only when it is wider than
// TitFrame.
void TFormMain::ResetTrackLabels() {
    lblTitle->setText(QStringLiteral("Orvanta"));
    lblTitle->adjustSize();
    lblMaxTime->setText(QStringLiteral("MaxTime:"));
    lblMaxTime->adjustSize();
    lblfreq->setText(QStringLiteral("采样率: Hz"));
    lblfreq->adjustSize();
    lblchans->setText(QStringLiteral("声道:"));
    lblchans->adjustSize();
}

// Closes the track before returning, so the fade cannot be left to the timer as in
// btnStopPlayClick. The stream is stopped and rewound before CloseSource, while the track is still
// open.
void TFormMain::muClosemClick() {
    if (!hasTrack())
        return;
    engine::Engine& engine = playback_.engine();
    const engine::Handle stream = playback_.OutputStream();
    if (engine.channelIsActive(stream) == engine::ActiveState::Playing) {
        // The sleep below lasts as long as this slide, so the sound has faded before channelStop.
        // It holds up the UI thread for those 350 ms, and a stream that is not playing skips it.
        engine.channelSlideAttribute(stream, Attribute::Volume, 0.0f, 350);
        if (engine.channelIsActive(stream) == engine::ActiveState::Playing)
            QThread::msleep(350);
    }
    engine.channelStop(stream);
    engine.channelSetPosition(playback_.TempoChannel(), 0);
    Playing = false;
    // A fade begun earlier may still be pending. Left set, these flags would make tmrtitleTimer
    // send a late PAUSE or STOP, perhaps to the next track.
    PauseFadePending = false;
    StopFadePending = false;
    btnPlay->setText(QStringLiteral("播放"));
    UpTimerBars(0);
    playback_.CloseSource();
    ResetTrackLabels();
    WakeDisplay();
}

// While SeekDragging is set, tmrPosTimer shows the slider's time and leaves the slider alone.
// Otherwise each tick would pull it back to the playing position under the user's hand.
void TFormMain::SldPosStartTracking() {
    SeekDragging = true;
    WakeDisplay();
}

void TFormMain::SldPosStopTracking() {
    SeekDragging = false;
    engine::Engine& engine = playback_.engine();
    const engine::Handle tempo = playback_.TempoChannel();
    // The slider counts milliseconds and the seek goes to whole seconds, rounded down: 83750
    // becomes 83.
    const int target = SldPos->Position() / 1000;
    engine.channelSetPosition(tempo, engine.channelSeconds2Bytes(tempo, target));
    // What was buffered before the seek is dropped, so the seek is heard now.
    playback_.DiscardPending();
    engine.streamFlush(playback_.OutputStream());
    WakeDisplay();
}

// The slider counts tens of hertz, and the percentage is relative to 44100 Hz whatever the track's
// own rate. Position 4410 gives 44100 Hz and 44100 / 441 = 100%; position 2205 gives 50%.
void TFormMain::sldSetSpeedChange() {
    const int value = sldSetSpeed->Position();
    playback_.engine().channelSlideAttribute(playback_.OutputStream(), Attribute::Frequency,
                                             static_cast<float>(value * 10), 250);
    lblspeed->setText(QStringLiteral("Speed:%1%").arg(value * 10 / 441));
    lblspeed->adjustSize();
}

void TFormMain::btnReSpeedClick() {
    const std::uint32_t frequency = playback_.SourceInfo().frequency;
    playback_.engine().channelSlideAttribute(playback_.OutputStream(), Attribute::Frequency,
                                             static_cast<float>(frequency), 250);
    // Converts hertz to the slider's tens of hertz, so a 48000 Hz track puts it at 4800.
    sldSetSpeed->setPosition(static_cast<int>(frequency / 10));
}

// Slider positions are hundredths of full volume, so 75 becomes 0.75. The 250 ms slide avoids an
// abrupt jump in loudness.
void TFormMain::sldSetVolumeChange() {
    playback_.engine().channelSlideAttribute(playback_.OutputStream(), Attribute::Volume,
                                             static_cast<float>(sldSetVolume->Position()) * 0.01f,
                                             250);
}

void TFormMain::muCVolClick() {
    if (sldSetVolume->Position() < sldSetVolume->Max())
        sldSetVolume->setPosition(sldSetVolume->Position() + 10);
}

void TFormMain::MuxvolClick() {
    if (sldSetVolume->Position() > sldSetVolume->Min())
        sldSetVolume->setPosition(sldSetVolume->Position() - 10);
}

void TFormMain::muclVolClick() {
    sldSetVolume->setPosition(0);
}

// The current direction is read from the engine, not from the menu mark, which Qt may have toggled
// already. The mark is then set to agree with the direction chosen.
void TFormMain::MuFRClick() {
    engine::Engine& engine = playback_.engine();
    const engine::Handle tempo = playback_.TempoChannel();
    if (tempo == 0) {
        MuFR->setChecked(false); // Qt toggled it; with no track nothing changes
        return;
    }
    // Direction belongs to the channel beneath the tempo channel, so that one is fetched and
    // changed.
    const engine::Handle reverse = engine.tempoGetSource(tempo);
    float direction = engine::kDirectionForward;
    engine.channelGetAttribute(reverse, Attribute::ReverseDirection, direction);
    if (direction > 0) {
        engine.channelSetAttribute(reverse, Attribute::ReverseDirection, engine::kDirectionReverse);
        MuFR->setChecked(true);
    } else {
        engine.channelSetAttribute(reverse, Attribute::ReverseDirection, engine::kDirectionForward);
        MuFR->setChecked(false);
    }
    // What is buffered still runs the old way: it is made again from where the listener is.
    playback_.Rebuffer();
}

void TFormMain::muloopplayClick() {
    // Qt has already toggled the mark when the menu item was chosen; a call from code toggles
    // it here. Either way the mark ends up flipped exactly once.
    if (sender() != muloopplay)
        muloopplay->setChecked(!muloopplay->isChecked());
    // Track loop and list loop exclude each other; switching one on clears the other.
    if (muloopplay->isChecked())
        muListLoop->setChecked(false);
    // The last argument selects the flag to change and the one before it gives the new value, so
    // passing 0 clears the loop flag.
    playback_.engine().channelFlags(playback_.TempoChannel(),
                                    muloopplay->isChecked() ? engine::flags::SampleLoop : 0,
                                    engine::flags::SampleLoop);
}

void TFormMain::muListLoopClick() {
    if (sender() != muListLoop)
        muListLoop->setChecked(!muListLoop->isChecked());
    // Unchecking the mark is not enough: the engine's loop flag has to go too, or the track would
    // keep repeating and the list would not advance.
    if (muListLoop->isChecked() && muloopplay->isChecked()) {
        muloopplay->setChecked(false);
        playback_.engine().channelFlags(playback_.TempoChannel(), 0, engine::flags::SampleLoop);
    }
}

namespace {
// The row after (or before) the playing one, wrapped and always inside the list. The step counts
// from the playing row; a highlight the user moved without playing decides only the wrap test.
int nextRow(int selected, int index, int count) {
    // With 5 rows, selected 2 and index 0 give row 1, while selected 4 or -1 wraps to row 0. The
    // clamp matters when the two differ: selected 1 with index 4 stays at 4. count must be at
    // least 1, which the callers check, because std::clamp needs its upper bound not below the
    // lower.
    if (selected >= 0 && selected < count - 1)
        return std::clamp(index + 1, 0, count - 1);
    return 0;
}
// Mirrors nextRow: selected 0 or -1 wraps to the last row, and selected 3 with index 0 is held at
// row 0.
int previousRow(int selected, int index, int count) {
    if (selected > 0)
        return std::clamp(index - 1, 0, count - 1);
    return count - 1;
}
} // namespace

// Wraps from the last row to the first even when muListLoop is off; that mark counts only when a
// track ends by itself.
void TFormMain::btnNextClick() {
    if (!playlist_ || playlist_->RowCount() == 0)
        return;
    const int row =
        nextRow(playlist_->SelectedRow(), playlist_->PlaylistIndex(), playlist_->RowCount());
    playlist_->SetPlaylistIndex(row);
    playlist_->SelectRow(row);
    playlist_->PlayPlaylistEntry(row);
}

void TFormMain::btnExClick() {
    if (!playlist_ || playlist_->RowCount() == 0)
        return;
    const int row =
        previousRow(playlist_->SelectedRow(), playlist_->PlaylistIndex(), playlist_->RowCount());
    playlist_->SetPlaylistIndex(row);
    playlist_->SelectRow(row);
    playlist_->PlayPlaylistEntry(row);
}

// Stops at once without a fade, for the case where the sound has already run out.
void TFormMain::StopAndRewind() {
    playback_.engine().channelStop(playback_.OutputStream());
    playback_.engine().channelSetPosition(playback_.TempoChannel(), 0);
    Playing = false;
    btnPlay->setText(QStringLiteral("播放"));
    WakeDisplay();
}

// Called by tmrPosTimer once the decoder is at its end and the output has run dry. It plays the
// next row, or stops and rewinds if there is none to go to.
void TFormMain::AdvanceAfterTrackEnd() {
    try {
        if (!playlist_ || playlist_->RowCount() == 0) {
            StopAndRewind();
            return;
        }
        const int count = playlist_->RowCount();
        const int selected = playlist_->SelectedRow();
        // True on the last row and also when no row is highlighted (-1), the same cases in which
        // nextRow wraps to 0. So without the list loop both end playback.
        const bool last = !(selected >= 0 && selected < count - 1);
        if (last && !muListLoop->isChecked()) {
            StopAndRewind();
            return;
        }
        const int row = nextRow(selected, playlist_->PlaylistIndex(), count);
        playlist_->SetPlaylistIndex(row);
        playlist_->SelectRow(row);
        playlist_->PlayPlaylistEntry(row);
    } catch (...) {
        // This runs inside a timer handler, and an exception must not travel out through Qt's
        // event loop.
        StopAndRewind();
    }
}

void TFormMain::muopensClick() {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("打开音频文件"),
                                                      QString(), ui::DialogFilter(AudioFilter()));
    if (!path.isEmpty())
        OpenChosenFile(path.toStdString());
}

// The entry joins the list before the file is opened, so it stays there even if opening fails.
// DropFiles does the reverse and adds the file only after it has opened.
void TFormMain::OpenChosenFile(const std::string& path) {
    if (playlist_)
        playlist_->AddPlaylistEntry(path);
    if (playback_.OpenSource(path, false))
        SendPlays(path);
    if (playlist_ && playlist_->RowCount() > 0) {
        playlist_->SetPlaylistIndex(playlist_->RowCount() - 1);
        playlist_->SelectRow(playlist_->RowCount() - 1);
    }
}

// Only the first path is used; further dropped files are ignored.
void TFormMain::DropFiles(const QStringList& paths) {
    if (paths.isEmpty())
        return;
    const std::string path = paths.first().toStdString();
    if (!playback_.OpenSource(path, false))
        return;
    SendPlays(path);
    if (playlist_) {
        playlist_->AddPlaylistEntry(path);
        playlist_->SetPlaylistIndex(playlist_->RowCount() - 1);
        playlist_->SelectRow(playlist_->RowCount() - 1);
    }
}

void TFormMain::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

// dragEnterEvent accepts URLs of every kind, so those that are not local files are left out here.
// If none remain, DropFiles gets an empty list and returns.
void TFormMain::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    DropFiles(paths);
    event->acceptProposedAction();
}

void TFormMain::musettopClick() {
    // Read before the flag changes, because setWindowFlag hides the window and isVisible would
    // then be false.
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, musettop->isChecked());
    if (wasVisible)
        show(); // changing the flags hides the window
}

void TFormMain::muexitsClick() {
    close();
}

// A null window is ignored, since the ToolWindows pointers start out null.
void TFormMain::ToggleToolWindow(QWidget* window, bool alsoClose) {
    if (!window)
        return;
    if (window->isVisible()) {
        // Qt delivers a close event even to a hidden widget, so close() still reaches the handler
        // after this.
        window->hide();
        if (alsoClose)
            window->close(); // so the window's close handler records it as hidden
    } else {
        window->show();
    }
}

} // namespace orvanta::core
