#pragma once
// TForm4: the VST host window. Loads one effect plug-in through the host component, embeds the
// plug-in's own editor in its client area (its native X11 window), lists the plug-in's programs,
// switches processing on and off, and brings the same plug-in back with its state at the next
// start ("VstPlugConfig.vpcfg" in the home folder).
//
// Threading: UI thread only. The audio path reaches the plug-in only through the bridge
// (VstBridge.h), which this window attaches and closes.

#include "core/Player.h"
#include "core/SettingsFile.h"
#include "plugins/vst/VstBridge.h"
#include "plugins/vst/VstHostComponent.h"
#include "ui/ToolWindow.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>

namespace orvanta::vst {

class TForm4 : public ui::ToolWindow, public core::PluginClock {
    Q_OBJECT
public:
    TForm4(TVstHost& host, VstBridge& bridge, core::Playback& playback,
           core::SettingsFile& settings, std::filesystem::path home, QWidget* parent = nullptr);
    ~TForm4() override;

    // --- handlers ---
    void LoadFVst(const std::string& fileName); // throws VstError
    void VSTLoadClick();
    void VSTUnClick();
    void VSTEnaClick();
    void N_Click(int program);
    void Timer1Timer();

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

    // --- controls ---
    QMenuBar* MainMenu1;
    QMenu *v0, *VstProg;
    QAction *VSTLoad, *VSTUn, *not0, *VSTEna;
    QTimer* Timer1;
    QWidget* EditorPanel; // the client area; the plug-in's editor is its native child

protected:
    // "Visible" follows the user's showing and closing (not the closes of the program's end).
    void visibilityChosen(bool visible) override;

private:
    void FormCreate();
    void FormDestroy();
    void setClientSize(int width, int height);

    TVstHost& host_;
    VstBridge& bridge_;
    core::Playback& playback_;
    core::SettingsFile& settings_;
    std::filesystem::path home_;
};

} // namespace orvanta::vst
