#pragma once
// TFormEffect: the effect manager window. Four pages: the 15-band equaliser, the Winamp DSP
// plug-ins, the other effects (reverb, echo, advanced echo, flanger, rotation, tempo and pitch)
// and the phaser. Every effect sits on the current tempo channel and is applied by its control's
// handler; the main window re-runs the nine handlers of EffectsAccess for every new track, so each
// switched-on effect lands on the fresh channel with the window's current settings.
//
// The controls keep their state while the window is hidden, and the section "FormEffect" of the
// settings file keeps it between runs: restored through the handlers at creation, written at
// destruction; the visibility is written whenever the window is shown or closed.
//
// Threading: UI thread only. The sample effects' callbacks run on the engine's update thread;
// their switch handlers reset the effect's state before attaching the callback (SampleEffects.h).

#include "core/WindowLinks.h"
#include "engine/EngineTypes.h"
#include "ui/ToolWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <array>
#include <filesystem>
#include <functional>

namespace orvanta::core {
class Playback;
class SettingsFile;
} // namespace orvanta::core

namespace orvanta::ui {
class TSlider;
}

namespace orvanta::winamp {
class TDspPage;
}

namespace orvanta::effects {

inline constexpr int EqBands = 15;
inline constexpr int EqRest = 15; // slider value of 0 dB
inline constexpr float EqBandwidth = 2.5f;
inline constexpr std::array<float, EqBands> EqCentres = {
    40, 63, 100, 160, 250, 400, 630, 1000, 1600, 2500, 4000, 6300, 10000, 14000, 16000};
inline constexpr std::array<int, 6> PhaserRest = {999, -999, -60, 2, 60, 1000};
inline constexpr int TempoRest = 45;
inline constexpr int PitchRest = 30;

// The value label of the tempo and pitch sliders: "-12%", "+0%", "+7%".
QString SignedPercent(int n);

class TFormEffect : public ui::ToolWindow, public core::EffectsAccess {
    Q_OBJECT
public:
    // `settings` must outlive the window: it is written when the window is destroyed. With a
    // home folder the page "音效插件" runs the DSP host and lists the home folder's Plugins/;
    // without one (tests of the other pages) its controls stay inert.
    TFormEffect(core::Playback& playback, core::SettingsFile& settings,
                std::filesystem::path pluginHome = {}, QWidget* parent = nullptr);
    ~TFormEffect() override;

    // Button8 ("VST插件效果器") flips the VST host window through this hook.
    void setVstToggle(std::function<void()> toggle) { vstToggle_ = std::move(toggle); }

    // --- the switch handlers the main window re-runs for each new track ---
    void ckrotateClick() override;
    void ckhyClick() override;
    void ckFlangesClick() override;
    void CheckBox2Click() override;
    void chHxClick() override;
    void ckGjHyClick() override;
    void sldspeedChange() override;
    void sldPitchChange() override;
    void chkPhsClick() override;

    // --- the other handlers ---
    void EnableEqualiser();
    void UpdateEqualiserGains();
    void sldEq0Change();
    void Button5Click();
    void slPh1Change();
    void btnRePhsClick();
    void Button6Click();
    void Button7Click();
    void Button8Click();

    // --- effect handles on the current tempo channel (0 = none) ---
    engine::Handle EqFx = 0;
    engine::Handle ReverbFx = 0;
    engine::Handle AdvancedEchoFx = 0;
    engine::Handle PhaserFx = 0;
    engine::Handle RotateDsp = 0;
    engine::Handle EchoDsp = 0;
    engine::Handle FlangerDsp = 0;
    // Kept for the whole run; the effect's own channel mask is read into it before each write.
    engine::PhaserParams PhaserParams{0, 0, 0, 0, 0, 0, 0};

    // --- controls ---
    QTabWidget* PageControl1;
    QWidget *TabSheet1, *TabSheet2, *TabSheet3, *TabSheet4;
    // equaliser
    std::array<ui::TSlider*, EqBands> sldEq{};
    std::array<QLabel*, EqBands> lblEq{};
    QCheckBox* CheckBox2;
    QPushButton* Button5;
    // Winamp DSP plug-ins (driven by the plug-in host)
    QLabel *lblDspTitle, *lblDspModule;
    QLineEdit* Edit1;
    QPushButton *Button1 /*目录*/, *Button2 /*配置插件*/, *Button3 /*启动插件*/,
        *Button4 /*关闭插件*/;
    QTreeWidget* ListView1;
    QListWidget* ListBox1;
    QComboBox* ComboBox1;
    QCheckBox* CheckBox1;
    QAction* clr;
    // other effects
    QGroupBox *GroupBox1, *GroupBox2;
    QCheckBox *chHx, *ckhy, *ckGjHy, *ckFlanges, *ckrotate;
    QLabel *lblHx, *lblhy, *lblGjHy, *lblFlanges, *lblrotate;
    ui::TSlider *sldspeed, *sldPitch;
    QLabel *lblspeedCaption, *lblpitchCaption, *lblspeed, *lblpitch;
    QPushButton *Button6, *Button7, *Button8;
    // phaser
    std::array<ui::TSlider*, 6> slPh{};
    std::array<QLabel*, 6> lblPhCaption{};
    std::array<QLabel*, 6> lblPh{};
    QCheckBox* chkPhs;
    QPushButton* btnRePhs;

protected:
    // "Visable" follows the user's showing and closing (not the closes of the program's end).
    void visibilityChosen(bool visible) override;

private:
    void buildEqualiserPage();
    void buildPluginPage();
    void buildOtherPage();
    void buildPhaserPage();
    void connectHandlers();
    void FormCreate();
    void FormDestroy();
    // Adds or removes one of the three sample effects for its switch.
    void switchSampleEffect(bool on, engine::Handle& dsp, engine::DspProc proc, void (*reset)(),
                            int priority);

    core::Playback& playback_;
    core::SettingsFile& settings_;
    std::filesystem::path pluginHome_;
    winamp::TDspPage* dspPage_ = nullptr; // owned by this window
    std::function<void()> vstToggle_;
};

} // namespace orvanta::effects
