#pragma once
// The logic of the effect manager's page "音效插件": lists the DSP plug-in libraries of a folder,
// shows the modules of the selected one, and starts, configures, switches and stops one module,
// which then runs as the Winamp stage of the playback's output procedure.
//
// The page's controls belong to the effect manager; this class only connects their signals to
// its handlers and drives them. States: Idle (nothing started; list, selector and "目录"
// enabled, no library loaded between operations) and Started (the module's library stays
// loaded; its switch follows "开关").
//
// Threading: UI thread only, except the module's call, which the DSP stage runs on its own thread.
// Stopping clears the stage's switch and waits (DspStage::wait) until a running ModifySamples
// call has returned before it calls Quit and unloads; queries the module sends meanwhile are
// answered on its own thread, so the wait cannot deadlock. A call that does not return within
// DspStage::kMaxWait makes the stage give the module up: it is neither quit nor unloaded, and
// the user is told.

#include "plugins/winamp/DspStage.h"
#include "plugins/winamp/LWADSP.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace orvanta::core {
class Playback;
}

namespace orvanta::winamp {

class WinampWindow;

struct DspPageControls {
    QLineEdit* Edit1 = nullptr;       // the folder shown (disabled)
    QPushButton* Button1 = nullptr;   // "目录"
    QPushButton* Button2 = nullptr;   // "配置插件"
    QPushButton* Button3 = nullptr;   // "启动插件"
    QPushButton* Button4 = nullptr;   // "关闭插件"
    QTreeWidget* ListView1 = nullptr; // one row per library: description, file name
    QListWidget* ListBox1 = nullptr;  // hidden: the full path of the row with the same index
    QComboBox* ComboBox1 = nullptr;   // the modules of the selected library, by module index
    QCheckBox* CheckBox1 = nullptr;   // "开关"
    QAction* clr = nullptr;           // "清空插件列表"
};

class TDspPage : public QObject {
    Q_OBJECT
public:
    // Installs `stage` as the playback's DSP stage (so: while no output stream exists; the stage
    // must outlive every output stream) and lists the libraries of the folder "Plugins" in each
    // of the folders (those that have one; the first is shown even when it has none). `window` is
    // the effect manager: parent of the folder dialog, owner and place of the modules' host
    // windows.
    // With listNow false the folder is shown but not listed (a start after one that did not
    // finish): the user lists it with "目录".
    TDspPage(const DspPageControls& controls, core::Playback& playback, DspStage& stage,
             const std::vector<std::filesystem::path>& folders, QWidget* window,
             bool listNow = true);
    TDspPage(const DspPageControls& controls, core::Playback& playback, DspStage& stage,
             const std::filesystem::path& home, QWidget* window)
        : TDspPage(controls, playback, stage, std::vector<std::filesystem::path>{home}, window) {}
    // A module still started is not quit (the program is ending), but the stage is closed first
    // so the audio thread never reaches a page that is gone.
    ~TDspPage() override;
    TDspPage(const TDspPage&) = delete;
    TDspPage& operator=(const TDspPage&) = delete;

    void ScanDspDirectory(const QString& folder);
    // The folder the user picks, empty on cancel.
    QString BrowseForDspDirectory(const QString& title);

    void Button1Click();
    void ListView1Change();
    void Button3Click();
    void Button2Click();
    void CheckBox1Click();
    void Button4Click();
    void clrClick();

    bool DspStarted() const { return DspStarted_; }
    // The host window given to the started module (the last one made), or null.
    const WinampWindow* moduleWindow() const { return moduleWindow_; }

    // Asks for a folder in place of the system's dialog (tests); the argument is the title.
    std::function<QString(const QString&)> chooseFolder;
    // Shows a message in place of the page's own box (tests).
    std::function<void(const QString&)> showMessage;

    // While started: when the stage gave the module up (it did not answer within
    // DspStage::kMaxWait), the page goes back to idle and tells the user. Runs on a timer too.
    void checkModule();

private:
    // The Winamp stage, on the audio thread.
    static int ModifyDspStage(void* context, int module, std::int16_t* block, int frames, int bits,
                              int channels, int rate);
    int selectedRow() const;
    void giveUpModule();
    void settleIdle();
    void tell(const QString& text);
    bool controlsGone() const { return controlsGone_; }

    DspPageControls c_;
    core::Playback& playback_;
    DspStage& stage_;
    QWidget* window_;
    TDspLoader lister_;  // loaded only during one listing operation
    TDspLoader running_; // the started module's library
    bool DspStarted_ = false;
    WinampWindow* moduleWindow_ = nullptr;
    QTimer watch_;
    // Set once any control is destroyed (the effect manager is going away): a signal from a
    // control torn down later must not reach the others.
    bool controlsGone_ = false;
};

} // namespace orvanta::winamp
