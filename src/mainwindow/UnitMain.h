#pragma once
// TFormMain: the main window, a view of the player: transport buttons, position, speed and volume
// sliders, the time display, the level meters, the pop-up menu. Its handlers ask the player; what
// it shows follows the player's signals. It installs the peak meter's stage, keeps its own place,
// the volume and the loops in the settings file, and its teardown has the player fade out and
// shut the engine down.
//
// Threading: UI thread only. The engine's update thread runs Playback::Fill, never this class.

#include "core/Player.h"
#include "core/SettingsFile.h"
#include "mainwindow/UnitBufText.h"
#include "meters/PeakStage.h"
#include "meters/unitVU.h"
#include "ui/DialogFolders.h"
#include "ui/WindowPlace.h"

#include <QAction>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

class QKeyEvent;

#include <array>
#include <filesystem>
#include <memory>

namespace orvanta::ui {
class TSlider;
class PaintBox;
} // namespace orvanta::ui

namespace orvanta::mainwindow {

class TFormMain : public QWidget {
    Q_OBJECT
public:
    // `settings` must outlive the window: it is written when the window is destroyed.
    TFormMain(core::Player& player, core::SettingsFile& settings, QWidget* parent = nullptr);
    ~TFormMain() override;

    core::Player& player() { return player_; }
    meters::Peaks& peaks() { return peaks_; }
    struct ToolWindows {
        QWidget* effect = nullptr;
        QWidget* vst = nullptr;
        QWidget* encWav = nullptr;
        QWidget* about = nullptr;
        QWidget* list = nullptr;
        QWidget* config = nullptr;
        QWidget* url = nullptr;
        QWidget* render = nullptr;
        QWidget* practice = nullptr;
    };
    // Also places the playlist, effect and VST windows that have no place of their own yet (the
    // first start) beside this window, where the screen has room, instead of over its buttons.
    void setToolWindows(const ToolWindows& windows);
    // Where the open dialog starts and what it remembers (the program sets it; see ToolWindow).
    ui::DialogFolders* dialogFolders = nullptr;

    // Shows the track the player just opened (or, without one, the empty display).
    void SendPlays();
    // A file or address did not open: the title says so for OpenFailureShownMs, then shows what
    // it showed before (or the track the advance reached meanwhile; a track the listener opens
    // shows at once). The other labels stay as they were.
    void ShowOpenFailure(const QString& text);
    void ShowConnecting(const QString& text);
    void EndOpenFailure();
    static constexpr int OpenFailureShownMs = 5000;
    bool OpenFailureShown() const { return failureShown_; }
    void UpTimerBars(double seconds);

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
    // that can change the display call it. It does nothing while the window cannot be seen.
    void WakeDisplay();
    // Whether the window can be seen: shown, not minimised and mapped on the screen. While it
    // cannot, the display timers stop and the peak stage measures nothing; seen again, the
    // display is brought up to date at once and the timers run.
    void SetDisplaySeen(bool seen);
    bool DisplaySeen() const { return displaySeen_; }
    void UpdateMeters();
    void TitFrameMouseDown();
    // The keyboard (see UnitMainKeys.cpp): true when the key was the window's.
    bool HandleKey(const QKeyEvent& event);
    static bool IsWindowKey(const QKeyEvent& event);
    // What a key does, without the key (the pop-up menu's items).
    void RunKey(int key);

    // --- display state ---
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
        *musettop, *muAbout, *muClosem, *muSavew, *muRender, *muexits;
    // The passage loop, the practice window and the keyboard's steps.
    QAction *muLoopA, *muLoopB, *muLoopClear, *muPractice, *muBack5, *muForward5, *muTempoDown,
        *muTempoUp, *muPitchDown, *muPitchUp, *muTempoPitchReset;
    QTimer *tmrPos, *tmrtitle, *tmrdB;
    QTimer* tmrFailure; // single shot: the end of an open failure's message

    std::unique_ptr<TBufferText> TimeDisplay;
    std::unique_ptr<meters::TGetVuParam> VuLeft, VuRight;

signals:
    void saveAsWaveRequested();
    void renderRequested();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildMenu();
    void FormCreate();
    void FormDestroy();
    void ResetTrackLabels();
    void ShowTitle(const QString& title);
    bool failureShown_ = false;
    bool keepLabels_ = false;
    QString titleAfterFailure_; // what the title shows once the failure's message ends
    // The player's state and settings as the buttons, the marks and the volume slider show them.
    void ShowPlayerState();
    void ShowPlayerSettings();
    void ShowLoop(); // the passage on the position bar and the loop items of the menu
    using KeyAction = void (*)(TFormMain&);
    static KeyAction ActionOfKey(int key); // null for a key that is not the window's
    bool SoundActive() const;              // the output stream plays (or waits for more sound)
    // A window never shown counts as seen, so a window made and driven without a screen (the
    // tests) keeps its display running.
    bool displaySeen_ = true;

    core::Player& player_;
    core::Playback& playback_;
    core::SettingsFile& settings_;
    meters::Peaks peaks_;
    meters::PeakStage peakStage_{peaks_};
    ToolWindows tools_;
    ui::WindowPlace place_;
};

} // namespace orvanta::mainwindow
