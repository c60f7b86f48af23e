#pragma once
// TFormMain: the main window: transport buttons, position, speed and volume sliders, the time
// display, the level meters, the pop-up menu; its creation handler sets up the shared objects and
// its teardown fades out, shuts the engine down and saves the window's settings.
//
// Threading: UI thread only. The engine's update thread runs Playback::Fill, never this class.

#include "core/Globals.h"
#include "core/SettingsFile.h"
#include "core/UnitBufText.h"
#include "core/WindowLinks.h"
#include "meters/PeakStage.h"
#include "meters/unitVU.h"
#include "ui/WindowPlace.h"

#include <QAction>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <array>
#include <filesystem>
#include <memory>

namespace orvanta::ui {
class TSlider;
class PaintBox;
} // namespace orvanta::ui

namespace orvanta::core {

class TFormMain : public QWidget {
    Q_OBJECT
public:
    TFormMain(Playback& playback, std::filesystem::path home, QWidget* parent = nullptr);
    ~TFormMain() override;

    // Shared objects the other windows use.
    SettingsFile& Settings() { return *settingsFile_; }
    const std::string& AudioFilter() const { return audioFilter_; }
    Playback& playback() { return playback_; }
    meters::Peaks& peaks() { return peaks_; }
    const std::filesystem::path& home() const { return home_; }

    void setPlaylist(PlaylistAccess* playlist) { playlist_ = playlist; }
    void setEffects(EffectsAccess* effects) { effects_ = effects; }
    void setVst(VstAccess* vst) { vst_ = vst; }
    struct ToolWindows {
        QWidget* effect = nullptr;
        QWidget* vst = nullptr;
        QWidget* encWav = nullptr;
        QWidget* about = nullptr;
        QWidget* list = nullptr;
        QWidget* config = nullptr;
        QWidget* url = nullptr;
    };
    void setToolWindows(const ToolWindows& windows) { tools_ = windows; }

    // Announces a freshly opened track and starts it with a fade-in.
    void SendPlays(const std::string& name);
    void UpTimerBars(double seconds);
    void SendbtnPlayClick();
    void ChannelCommand(const QString& command, bool restart);

    // --- handlers (public so tests and other windows can drive them) ---
    void btnPlayClick();
    void muPLayClick();
    void muPauseClick();
    void btnStopPlayClick();
    void muClosemClick();
    void SldPosStartTracking();
    void SldPosStopTracking();
    void sldSetSpeedChange();
    void btnReSpeedClick();
    void sldSetVolumeChange();
    void muCVolClick();
    void MuxvolClick();
    void muclVolClick();
    void MuFRClick();
    void muloopplayClick();
    void muListLoopClick();
    void btnNextClick();
    void btnExClick();
    void muopensClick();
    void OpenChosenFile(const std::string& path); // the open dialog's accepted file
    void DropFiles(const QStringList& paths);     // files dropped on the window
    void musettopClick();
    void muexitsClick();
    void BtnMenuClick();
    void ToggleToolWindow(QWidget* window, bool alsoClose);
    void tmrPosTimer();
    void tmrtitleTimer();
    void tmrdBTimer();
    // The timers rest while nothing on screen can change (no sound playing, meters at rest, no
    // fade pending, no title scrolling); this starts them again. User input and every handler
    // that can change the display call it.
    void WakeDisplay();
    void UpdateMeters();
    void TitFrameMouseDown();

    // --- state ---
    bool Playing = false;
    bool PauseFadePending = false;
    bool StopFadePending = false;
    bool SeekDragging = false;
    bool TitleScrolling = false;
    int MeterLevelLeft = 0;
    int MeterLevelRight = 0;

    // --- controls ---
    QPushButton *btnFrmEq, *BtnMenu, *btnList, *btnPlay, *btnStopPlay, *btnEx, *btnNext,
        *btnReSpeed;
    QFrame* TitFrame;
    QLabel* lblTitle;
    ui::PaintBox* PaTime;
    QLabel *lblspeed, *lblMaxTime, *lblSeconds, *lblfreq, *lblchans, *lblvul, *lblvur;
    ui::TSlider *sldSetSpeed, *sldSetVolume, *SldPos;
    QGroupBox *GroupBox1, *GroupBox2;
    std::array<QLabel*, 7> Tm{};
    ui::PaintBox *Pavul, *pavur;
    QMenu* PopupMenu1;
    QAction *muopens, *mushurl, *muPLay, *muPause, *muStop, *MuFR, *muCVol, *Muxvol, *muclVol,
        *muloopplay, *muListLoop, *murespeed, *mushPlist, *musheffect, *mushfrmvst, *mushmisc,
        *musettop, *muAbout, *muClosem, *muSavew, *muexits;
    QTimer *tmrPos, *tmrtitle, *tmrdB;

    std::unique_ptr<TBufferText> TimeDisplay;
    std::unique_ptr<meters::TGetVuParam> VuLeft, VuRight;

signals:
    void saveAsWaveRequested();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildMenu();
    void FormCreate();
    void FormDestroy();
    void StopAndRewind();
    void AdvanceAfterTrackEnd();
    void ResetTrackLabels();
    bool hasTrack() const;
    bool TrackPlayedOut() const;
    bool SoundActive() const; // the output stream plays (or waits for more sound)

    Playback& playback_;
    std::filesystem::path home_;
    std::unique_ptr<SettingsFile> settingsFile_;
    std::string audioFilter_;
    meters::Peaks peaks_;
    meters::PeakStage peakStage_{peaks_};
    PlaylistAccess* playlist_ = nullptr;
    EffectsAccess* effects_ = nullptr;
    VstAccess* vst_ = nullptr;
    ToolWindows tools_;
    ui::WindowPlace place_;
};

} // namespace orvanta::core
