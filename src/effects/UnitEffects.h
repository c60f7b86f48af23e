#pragma once
// TFormEffect: the effect manager window. Four pages: the 15-band equaliser, the Winamp DSP
// plug-ins, the other effects (reverb, echo, advanced echo, flanger, rotation, tempo and pitch)
// and the phaser. The window edits the player's effect settings: each control's handler changes
// its part of the value and hands the whole to the player, which puts it on the playing chain and
// on every track opened later.
//
// The controls keep their state while the window is hidden, and the section "FormEffect" of the
// settings file keeps it between runs: restored through the handlers at creation, written at
// destruction; the visibility is written whenever the window is shown or closed.
//
// Threading: UI thread only.

#include "core/EffectSettingsFile.h"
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
#include <vector>

namespace orvanta::core {
class Player;
class SettingsFile;
} // namespace orvanta::core

namespace orvanta::ui {
class TSlider;
}

namespace orvanta::winamp {
class DspStage;
class TDspPage;
} // namespace orvanta::winamp

namespace orvanta::effects {

using core::EqBands;
inline constexpr int EqRest = core::EqSliderRest; // slider value of 0 dB
inline constexpr std::array<int, 6> PhaserRest = core::PhaserDefaults;
inline constexpr int TempoRest = core::TempoSliderRest;
inline constexpr int PitchRest = core::PitchSliderRest;

// The value label of the tempo and pitch sliders: "-12%", "+0%", "+7%".
QString SignedPercent(int n);

class TFormEffect : public ui::ToolWindow {
    Q_OBJECT
public:
    // `settings` must outlive the window: it is written when the window is destroyed. With
    // folders and a DSP stage the page "音效插件" runs the DSP host and lists each folder's
    // Plugins/; without them (tests of the other pages) its controls stay inert. The stage must
    // outlive the window.
    TFormEffect(core::Player& player, core::SettingsFile& settings,
                std::vector<std::filesystem::path> pluginFolders = {},
                winamp::DspStage* dspStage = nullptr, QWidget* parent = nullptr,
                bool listPlugIns = true);
    ~TFormEffect() override;

    // Button8 ("VST插件效果器") flips the VST host window through this hook.
    void setVstToggle(std::function<void()> toggle) { vstToggle_ = std::move(toggle); }

    // --- handlers ---
    void ckrotateClick();
    void ckhyClick();
    void ckFlangesClick();
    void CheckBox2Click();
    void chHxClick();
    void ckGjHyClick();
    void sldspeedChange();
    void sldPitchChange();
    void chkPhsClick();
    void sldEq0Change();
    void Button5Click();
    void slPh1Change();
    void btnRePhsClick();
    void Button6Click();
    void Button7Click();
    void Button8Click();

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
    // Changes one part of the player's effect settings.
    template <typename Edit> void editEffects(Edit edit);

    core::Player& player_;
    core::SettingsFile& settings_;
    std::vector<std::filesystem::path> pluginFolders_;
    winamp::DspStage* dspStage_ = nullptr;
    bool listPlugIns_ = true;             // false after a start that did not finish
    winamp::TDspPage* dspPage_ = nullptr; // owned by this window
    std::function<void()> vstToggle_;
};

} // namespace orvanta::effects
