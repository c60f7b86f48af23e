// TFormMain: play, pause, stop, seeking, speed, volume, direction, loops and track navigation.
#include "mainwindow/UnitMain.h"

#include "ui/DialogFilter.h"
#include "ui/Slider.h"

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QUrl>

namespace orvanta::mainwindow {

// Every handler asks the player; the window follows its signals.

void TFormMain::btnPlayClick() {
    // Space runs this too, through the key table, so button and keyboard share one path to the
    // player.
    player_.togglePlay();
}

void TFormMain::muPLayClick() {
    player_.play();
}

void TFormMain::muPauseClick() {
    player_.pause();
}

void TFormMain::btnStopPlayClick() {
    player_.stop();
}

// Each label is resized to its new text. For the title this matters beyond looks: tmrtitleTimer
// compares its width with the frame's to decide whether to scroll.
void TFormMain::ResetTrackLabels() {
    lblTitle->setText(QStringLiteral("Orvanta"));
    lblTitle->adjustSize();
    lblMaxTime->setText(QStringLiteral("MaxTime:"));
    lblMaxTime->adjustSize();
    lblfreq->setText(QCoreApplication::translate("MainWindow", "采样率: Hz"));
    lblfreq->adjustSize();
    lblchans->setText(QCoreApplication::translate("MainWindow", "声道:"));
    lblchans->adjustSize();
}

void TFormMain::muClosemClick() {
    player_.close();
}

void TFormMain::SldPosStartTracking() {
    // While this is set, tmrPosTimer takes the time from the slider and leaves the slider alone,
    // so playback does not pull it from under the mouse.
    SeekDragging = true;
    // The position timer may have stopped itself with no sound playing; without this the time
    // display would not follow the drag.
    WakeDisplay();
}

void TFormMain::SldPosStopTracking() {
    SeekDragging = false;
    // The slider counts milliseconds; a drag lands on whole seconds.
    player_.seek(SldPos->Position() / 1000);
    WakeDisplay();
}

void TFormMain::sldSetSpeedChange() {
    const int value = sldSetSpeed->Position();
    // The slider counts tenths of the rate in hertz, and 44100 is shown as 100%. Position 4410
    // sets 44100 and reads 4410 * 10 / 441 = 100; 4500 sets 45000 and reads 102, the fraction
    // dropped.
    player_.setRate(value * 10);
    lblspeed->setText(QStringLiteral("Speed:%1%").arg(value * 10 / 441));
    lblspeed->adjustSize();
}

void TFormMain::btnReSpeedClick() {
    player_.resetRate();
    // Read back after the reset, so the slider shows the rate the player holds.
    sldSetSpeed->setPosition(player_.rate() / 10);
}

void TFormMain::sldSetVolumeChange() {
    player_.setVolume(sldSetVolume->Position());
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

// The new direction comes from the player, not from the menu mark, so the R key, which toggles no
// mark, works too. Without a track the request is always for forward play.
void TFormMain::MuFRClick() {
    // Qt has toggled the mark already; the player decides, and the mark follows it.
    player_.setReversed(player_.hasTrack() && !player_.reversed());
    MuFR->setChecked(player_.reversed());
}

void TFormMain::muloopplayClick() {
    player_.setTrackLoop(!player_.trackLoop());
}

void TFormMain::muListLoopClick() {
    player_.setListLoop(!player_.listLoop());
}

void TFormMain::btnNextClick() {
    player_.next();
}

void TFormMain::btnExClick() {
    player_.previous();
}

void TFormMain::muopensClick() {
    using Kind = ui::DialogFolders::Kind;
    const QString path = QFileDialog::getOpenFileName(
        this, QCoreApplication::translate("MainWindow", "打开音频文件"),
        dialogFolders ? dialogFolders->start(Kind::OpenSound) : QDir::homePath(),
        ui::DialogFilter(player_.audioFilter()));
    if (path.isEmpty())
        return;
    // Remembered before the open, so the folder is kept even when the file does not open.
    if (dialogFolders)
        dialogFolders->remember(Kind::OpenSound, path);
    OpenChosenFile(path.toStdString());
}

void TFormMain::OpenChosenFile(const std::string& path) {
    core::PlaylistAccess* playlist = player_.playlist();
    // The entry goes in before the open and stays whatever its result; DropFiles adds only after
    // success.
    if (playlist)
        playlist->AddPlaylistEntry(path);
    player_.open(path, false);
    // The new entry is taken to be the last row: with 3 rows, index 2. An empty list would give
    // -1, hence the check.
    if (playlist && playlist->RowCount() > 0) {
        playlist->SetPlaylistIndex(playlist->RowCount() - 1);
        playlist->SelectRow(playlist->RowCount() - 1);
    }
}

void TFormMain::DropFiles(const QStringList& paths) {
    if (paths.isEmpty())
        return;
    // Only the first of several dropped files is used.
    const std::string path = paths.first().toStdString();
    if (!player_.open(path, false))
        return;
    if (core::PlaylistAccess* playlist = player_.playlist()) {
        playlist->AddPlaylistEntry(path);
        playlist->SetPlaylistIndex(playlist->RowCount() - 1);
        playlist->SelectRow(playlist->RowCount() - 1);
    }
}

void TFormMain::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TFormMain::dropEvent(QDropEvent* event) {
    QStringList paths;
    // Web addresses pass dragEnterEvent but are left out here; if nothing local remains, DropFiles
    // gets an empty list and does nothing.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    DropFiles(paths);
    event->acceptProposedAction();
}

void TFormMain::musettopClick() {
    // Read before the flag changes, so a window that was hidden stays hidden.
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, musettop->isChecked());
    if (wasVisible)
        show(); // changing the flags hides the window
}

void TFormMain::muexitsClick() {
    close();
}

void TFormMain::ToggleToolWindow(QWidget* window, bool alsoClose) {
    // The pointers in ToolWindows start as null, so a window not set is ignored.
    if (!window)
        return;
    if (window->isVisible()) {
        window->hide();
        if (alsoClose)
            window->close(); // so the window's close handler records it as hidden
    } else {
        window->show();
    }
}

} // namespace orvanta::mainwindow
