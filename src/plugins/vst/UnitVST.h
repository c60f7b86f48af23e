#pragma once
// TForm4: the VST host window. Loads one effect plug-in through the host component, embeds the
// plug-in's own editor in its client area (its native X11 window) and follows its size, or shows
// a parameter panel of its own for a plug-in without an editor; lists the plug-in's programs,
// saves and loads program and bank files for the user, switches processing on and off, and
// brings the same plug-in back with its state at the next start ("VstPlugConfig.vpcfg" in the
// home folder).
//
// Threading: UI thread only. The audio path reaches the plug-in only through the bridge
// (VstBridge.h), which this window attaches and closes.

#include "core/Player.h"
#include "core/SettingsFile.h"
#include "plugins/vst/VstBridge.h"
#include "plugins/vst/VstHostComponent.h"
#include "plugins/vst/VstParameterPanel.h"
#include "ui/ToolWindow.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <filesystem>
#include <functional>
#include <string>

namespace orvanta::vst {

class TForm4 : public ui::ToolWindow, public core::PluginClock {
    Q_OBJECT
public:
    TForm4(TVstHost& host, VstBridge& bridge, core::Playback& playback,
           core::SettingsFile& settings, std::filesystem::path home, QWidget* parent = nullptr,
           bool restorePlugIn = true);
    ~TForm4() override;

    // --- handlers ---
    void LoadFVst(const std::string& fileName); // throws VstError
    void VSTLoadClick();
    void VSTUnClick();
    void VSTEnaClick();
    void N_Click(int program);
    void Timer1Timer();
    void PresetLoadClick(); // "载入预置...": a program (.fxp) or bank (.fxb) file
    void PresetSaveClick(); // "保存预置...": the bank when the name ends in .fxb, else the program
    // "在独立进程中运行插件": plug-ins loaded from now on run in the plug-in host program.
    void OwnProcessClick();
    // "重新加载插件": after the plug-in's process failed, loads it again with its last state.
    void ReloadClick();
    // Sizes the client area to the plug-in's editor, within the screen; false while no editor
    // is shown.
    bool FitEditor(int width, int height);

    // core::PluginClock
    void SetTimePosition(double samplePos, double ppqPos) override;

    // --- state ---
    std::int32_t VstLoaded = 0;
    std::string VstPlugPath;
    std::filesystem::path StateFile() const { return home_ / "VstPlugConfig.vpcfg"; }
    TVstPlugIn* FirstPlugIn() const { return host_.VstPlugIns().First(); }

    // Asks the user for a plug-in file (the open dialog); empty when cancelled. Tests replace it.
    std::function<QString()> ChooseFile;
    // Shows an error of the VST road to the user. Tests replace it.
    std::function<void(const QString&)> ShowError;
    static QString VSTDialogFilter();
    // Asks for a preset file to load or (save = true) to save; empty when cancelled. Tests
    // replace it.
    std::function<QString(bool save)> ChoosePresetFile;

    // --- controls ---
    QMenuBar* MainMenu1;
    QMenu *v0, *VstProg;
    QAction *VSTLoad, *VSTUn, *not0, *VSTEna, *not1, *VSTPresetLoad, *VSTPresetSave;
    QAction *VSTOwnProcess, *VSTReload;
    QLabel* HostStatus; // what became of a plug-in in its own process; hidden while all is well
    QTimer* Timer1;
    QWidget* ClientArea;  // below the menu: at least as wide as the menu, so it never folds
    QWidget* EditorPanel; // the plug-in's editor is its native child
    VstParameterPanel* ParamPanel = nullptr; // for a plug-in without an editor

protected:
    void moveEvent(QMoveEvent* event) override;
    // "Visible" follows the user's showing and closing (not the closes of the program's end).
    void visibilityChosen(bool visible) override;

private:
    void FormCreate();
    void FormDestroy();
    void setClientSize(int width, int height);
    // One menu item per program of the plug-in; the plug-in ends on `endOn`.
    void fillProgramMenu(TVstPlugIn& item, int endOn);
    void closeParameterPanel();
    // The plug-in's process failed: the stage goes off and the window says why.
    void hostFailed(TVstPlugIn& item);
    // The plug-in's state as last seen, for a reload after its process failed.
    void keepState(TVstPlugIn& item);
    void showHostStatus(const QString& text);
    // Places the X11 window of a Windows plug-in's editor into ours; false when it cannot.
    bool embedForeignEditor(TVstPlugIn& item);
    void releaseForeignEditor();
    // Tells Wine where the editor is on the screen, then puts its window back into place.
    void placeForeignEditor();
    QPointer<QWindow> foreignEditor_;
    int ticks_ = 0;
    int stateTicks_ = 0;
    bool failureShown_ = false;
    std::string lastState_;
    ERect lastRect_{}; // the editor's rectangle as last seen

    TVstHost& host_;
    VstBridge& bridge_;
    core::Playback& playback_;
    core::SettingsFile& settings_;
    std::filesystem::path home_;
    // False in a start after one that did not finish: the saved plug-in is neither loaded nor
    // forgotten, until the user loads one.
    bool restorePlugIn_ = true;
};

} // namespace orvanta::vst
