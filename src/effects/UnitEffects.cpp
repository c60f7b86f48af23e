#include "effects/UnitEffects.h"

#include "core/Player.h"
#include "core/SettingsFile.h"
#include "plugins/winamp/DspPage.h"
#include "ui/Design.h"
#include "ui/Slider.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QTabBar>

#include <string>

namespace orvanta::effects {

namespace {

const char* kSection = "FormEffect";
const char* const kEqLabels[EqBands] = {"40",   "63",   "100", "160",  "250", "400", "630", "1K",
                                        "1.6K", "2.5K", "4K",  "6.3K", "10K", "14K", "16K"};
const char* const kPhaserCaptions[6] = {
    QT_TRANSLATE_NOOP("EffectManager", "干声"), QT_TRANSLATE_NOOP("EffectManager", "湿声"),
    QT_TRANSLATE_NOOP("EffectManager", "回馈"), QT_TRANSLATE_NOOP("EffectManager", "速率"),
    QT_TRANSLATE_NOOP("EffectManager", "范围"), QT_TRANSLATE_NOOP("EffectManager", "频率")};

// Every slider of the window: increment 10, values not snapped to it while dragged.
ui::TSlider* makeSlider(Qt::Orientation orientation, QWidget* parent, int min, int max, int value) {
    auto* slider = new ui::TSlider(orientation, parent);
    slider->design(min, max, value, 10); // a vertical one has its minimum at the bottom
    return slider;
}

QLabel* makeLabel(const QString& text, QWidget* parent, int x, int y) {
    auto* label = new QLabel(text, parent);
    label->move(x, y);
    label->adjustSize();
    return label;
}

} // namespace

QString SignedPercent(int n) {
    return n < 0 ? QStringLiteral("%1%").arg(n) : QStringLiteral("+%1%").arg(n);
}

TFormEffect::TFormEffect(core::Player& player, core::SettingsFile& settings,
                         std::vector<std::filesystem::path> pluginFolders,
                         winamp::DspStage* dspStage, QWidget* parent, bool listPlugIns)
    : ToolWindow(QCoreApplication::translate("EffectManager", "效果管理器"), parent),
      player_(player), settings_(settings), pluginFolders_(std::move(pluginFolders)),
      dspStage_(dspStage), listPlugIns_(listPlugIns) {
    setObjectName(QStringLiteral("FormEffect"));
    // A fixed frame with the system menu and the minimise button only.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(398, 283);
    setFont(ui::DesignFont(QStringLiteral("Tahoma"), 11));
    move(194, 109);

    PageControl1 = new QTabWidget(this);
    PageControl1->setGeometry(0, 10, 398, 273);
    TabSheet1 = new QWidget;
    TabSheet2 = new QWidget;
    TabSheet3 = new QWidget;
    TabSheet4 = new QWidget;
    PageControl1->addTab(TabSheet1, QCoreApplication::translate("EffectManager", "均衡器"));
    PageControl1->addTab(TabSheet2, QCoreApplication::translate("EffectManager", "音效插件"));
    PageControl1->addTab(TabSheet3, QCoreApplication::translate("EffectManager", "其他效果"));
    PageControl1->addTab(TabSheet4, QCoreApplication::translate("EffectManager", "摱佛移相"));
    // The pages carry the window's dark ground with white captions; the tabs are drawn in the
    // light button colour, so their captions are dark like a button's.
    for (QWidget* page : {TabSheet1, TabSheet2, TabSheet3, TabSheet4})
        page->setAutoFillBackground(true);
    QPalette tabs = PageControl1->tabBar()->palette();
    tabs.setColor(QPalette::WindowText, tabs.color(QPalette::ButtonText));
    PageControl1->tabBar()->setPalette(tabs);
    buildEqualiserPage();
    buildPluginPage();
    buildOtherPage();
    buildPhaserPage();
    PageControl1->setCurrentIndex(0);
    connectHandlers();
    FormCreate();
}

TFormEffect::~TFormEffect() {
    FormDestroy();
}

// --- construction -------------------------------------------------------------------------

void TFormEffect::buildEqualiserPage() {
    for (int b = 0; b < EqBands; ++b) {
        const int x = 12 + b * 25;
        sldEq[b] = makeSlider(Qt::Vertical, TabSheet1, 0, core::EqSliderMax, EqRest);
        sldEq[b]->setObjectName(QStringLiteral("sldEq%1").arg(b));
        sldEq[b]->setGeometry(x, 8, 20, 165);
        lblEq[b] = new QLabel(QString::fromLatin1(kEqLabels[b]), TabSheet1);
        lblEq[b]->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        lblEq[b]->setGeometry(x - 6, 178, 32, 14);
    }
    CheckBox2 = new QCheckBox(QCoreApplication::translate("EffectManager", "启用"), TabSheet1);
    CheckBox2->setGeometry(14, 206, 60, 17);
    Button5 = new QPushButton(QCoreApplication::translate("EffectManager", "重置"), TabSheet1);
    Button5->setGeometry(300, 203, 75, 23);
}

// The Winamp DSP page: its controls only. Their behaviour belongs to the plug-in host, which
// drives them through the public members; until then they do nothing.
void TFormEffect::buildPluginPage() {
    lblDspTitle = makeLabel(QCoreApplication::translate("EffectManager", "winamp2 DSP音效插件"),
                            TabSheet2, 8, 6);
    Edit1 = new QLineEdit(TabSheet2);
    Edit1->setGeometry(8, 24, 305, 21);
    Edit1->setEnabled(false);
    Button1 = new QPushButton(QCoreApplication::translate("EffectManager", "目录"), TabSheet2);
    Button1->setGeometry(318, 23, 64, 23);

    ListView1 = new QTreeWidget(TabSheet2);
    ListView1->setGeometry(8, 50, 374, 120);
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setHeaderLabels({QCoreApplication::translate("EffectManager", "插件描述"),
                                QCoreApplication::translate("EffectManager", "文件名")});
    ListView1->header()->setMinimumSectionSize(100);
    ListView1->header()->setStretchLastSection(false);
    ListView1->setColumnWidth(0, 220);
    ListView1->setColumnWidth(1, 140);
    // The header knows only one minimum for all columns; each column's maximum is kept here.
    connect(ListView1->header(), &QHeaderView::sectionResized, ListView1,
            [this](int column, int, int size) {
                const int most = column == 0 ? 800 : 450;
                if (size > most)
                    ListView1->setColumnWidth(column, most);
            });
    clr = new QAction(QCoreApplication::translate("EffectManager", "清空插件列表"), ListView1);
    ListView1->addAction(clr);
    ListView1->setContextMenuPolicy(Qt::ActionsContextMenu);

    ListBox1 = new QListWidget(TabSheet2); // the full path of each row, never shown
    ListBox1->setGeometry(8, 50, 100, 40);
    ListBox1->hide();

    lblDspModule =
        makeLabel(QCoreApplication::translate("EffectManager", "插件模块:"), TabSheet2, 8, 181);
    ComboBox1 = new QComboBox(TabSheet2);
    ComboBox1->setGeometry(66, 177, 230, 21);
    CheckBox1 = new QCheckBox(QCoreApplication::translate("EffectManager", "开关"), TabSheet2);
    CheckBox1->setGeometry(310, 179, 60, 17);
    Button2 = new QPushButton(QCoreApplication::translate("EffectManager", "配置插件"), TabSheet2);
    Button2->setGeometry(8, 206, 90, 23);
    Button3 = new QPushButton(QCoreApplication::translate("EffectManager", "启动插件"), TabSheet2);
    Button3->setGeometry(104, 206, 90, 23);
    Button4 = new QPushButton(QCoreApplication::translate("EffectManager", "关闭插件"), TabSheet2);
    Button4->setGeometry(200, 206, 90, 23);
}

void TFormEffect::buildOtherPage() {
    GroupBox1 = new QGroupBox(QCoreApplication::translate("EffectManager", "效果"), TabSheet3);
    GroupBox1->setGeometry(8, 4, 150, 190);
    struct Switch {
        QCheckBox** box;
        QLabel** label;
        const char* caption;
    } switches[] = {{&chHx, &lblHx, QT_TRANSLATE_NOOP("EffectManager", "混响")},
                    {&ckhy, &lblhy, QT_TRANSLATE_NOOP("EffectManager", "回音")},
                    {&ckGjHy, &lblGjHy, QT_TRANSLATE_NOOP("EffectManager", "高级回音")},
                    {&ckFlanges, &lblFlanges, QT_TRANSLATE_NOOP("EffectManager", "镶边")},
                    {&ckrotate, &lblrotate, QT_TRANSLATE_NOOP("EffectManager", "左右旋转")}};
    int y = 26;
    for (const Switch& s : switches) {
        // The box has no text of its own: its caption is a label beside it.
        *s.box = new QCheckBox(GroupBox1);
        (*s.box)->setGeometry(16, y, 16, 16);
        *s.label = makeLabel(QCoreApplication::translate("EffectManager", s.caption), GroupBox1, 38,
                             y + 1);
        y += 32;
    }

    GroupBox2 = new QGroupBox(QCoreApplication::translate("EffectManager", "变速/变调"), TabSheet3);
    GroupBox2->setGeometry(166, 4, 218, 190);
    lblspeedCaption =
        makeLabel(QCoreApplication::translate("EffectManager", "变速"), GroupBox2, 12, 28);
    sldspeed = makeSlider(Qt::Horizontal, GroupBox2, 0, core::TempoSliderMax, TempoRest);
    sldspeed->setGeometry(10, 46, 146, 20);
    Button6 = new QPushButton(GroupBox2);
    Button6->setGeometry(160, 49, 14, 14);
    lblspeed = makeLabel(QStringLiteral("+0%"), GroupBox2, 180, 49);
    lblpitchCaption =
        makeLabel(QCoreApplication::translate("EffectManager", "变调"), GroupBox2, 12, 102);
    sldPitch = makeSlider(Qt::Horizontal, GroupBox2, 0, core::PitchSliderMax, PitchRest);
    sldPitch->setGeometry(10, 120, 146, 20);
    Button7 = new QPushButton(GroupBox2);
    Button7->setGeometry(160, 123, 14, 14);
    lblpitch = makeLabel(QStringLiteral("+0%"), GroupBox2, 180, 123);

    Button8 =
        new QPushButton(QCoreApplication::translate("EffectManager", "VST插件效果器"), TabSheet3);
    Button8->setGeometry(8, 203, 130, 23);
}

void TFormEffect::buildPhaserPage() {
    for (int i = 0; i < 6; ++i) {
        const int y = 8 + i * 30;
        lblPhCaption[i] = makeLabel(
            QCoreApplication::translate("EffectManager", kPhaserCaptions[i]), TabSheet4, 12, y + 3);
        slPh[i] = makeSlider(Qt::Horizontal, TabSheet4,
                             core::PhaserSliderMin[static_cast<std::size_t>(i)],
                             core::PhaserSliderMax[static_cast<std::size_t>(i)], PhaserRest[i]);
        slPh[i]->setObjectName(QStringLiteral("slPh%1").arg(i + 1));
        slPh[i]->setGeometry(48, y, 262, 20);
        lblPh[i] = new QLabel(QString::number(PhaserRest[i]), TabSheet4);
        lblPh[i]->setGeometry(318, y + 3, 64, 14);
    }
    chkPhs = new QCheckBox(QCoreApplication::translate("EffectManager", "启用"), TabSheet4);
    chkPhs->setGeometry(14, 206, 60, 17);
    btnRePhs = new QPushButton(QCoreApplication::translate("EffectManager", "重置"), TabSheet4);
    btnRePhs->setGeometry(300, 203, 75, 23);
}

// A check box's handler runs when its state changes, by a click or from code (toggled), so
// setting a box to the state it already has does nothing: the restore relies on that.
void TFormEffect::connectHandlers() {
    for (ui::TSlider* s : sldEq)
        connect(s, &ui::TSlider::changed, this, &TFormEffect::sldEq0Change);
    connect(CheckBox2, &QCheckBox::toggled, this, &TFormEffect::CheckBox2Click);
    connect(Button5, &QPushButton::clicked, this, &TFormEffect::Button5Click);
    connect(chHx, &QCheckBox::toggled, this, &TFormEffect::chHxClick);
    connect(ckGjHy, &QCheckBox::toggled, this, &TFormEffect::ckGjHyClick);
    connect(ckhy, &QCheckBox::toggled, this, &TFormEffect::ckhyClick);
    connect(ckFlanges, &QCheckBox::toggled, this, &TFormEffect::ckFlangesClick);
    connect(ckrotate, &QCheckBox::toggled, this, &TFormEffect::ckrotateClick);
    connect(sldspeed, &ui::TSlider::changed, this, &TFormEffect::sldspeedChange);
    connect(sldPitch, &ui::TSlider::changed, this, &TFormEffect::sldPitchChange);
    connect(Button6, &QPushButton::clicked, this, &TFormEffect::Button6Click);
    connect(Button7, &QPushButton::clicked, this, &TFormEffect::Button7Click);
    for (ui::TSlider* s : slPh)
        connect(s, &ui::TSlider::changed, this, &TFormEffect::slPh1Change);
    connect(chkPhs, &QCheckBox::toggled, this, &TFormEffect::chkPhsClick);
    connect(btnRePhs, &QPushButton::clicked, this, &TFormEffect::btnRePhsClick);
    connect(Button8, &QPushButton::clicked, this, &TFormEffect::Button8Click);
}

// --- settings ------------------------------------------------------------------------------

void TFormEffect::FormCreate() {
    core::SettingsFile& ini = settings_;
    place_.restore(*this, ini, kSection, x(), y());
    // Showing writes the value back (visibilityChosen).
    if (ini.readBool(kSection, "Visable", false))
        show();
    // Through the controls, in this order, so each handler puts its part on the player.
    const core::EffectSettings saved = core::ReadEffectSettings(ini);
    for (std::size_t b = 0; b < sldEq.size(); ++b)
        sldEq[b]->setPosition(saved.bandGains[b] + EqRest);
    const std::pair<QCheckBox*, bool> boxes[] = {
        {CheckBox2, saved.equaliser}, {ckrotate, saved.rotation}, {ckhy, saved.echo},
        {ckFlanges, saved.flanger},   {chHx, saved.reverb},       {ckGjHy, saved.advancedEcho}};
    for (const auto& [box, on] : boxes)
        box->setChecked(on);
    for (std::size_t i = 0; i < slPh.size(); ++i)
        slPh[i]->setPosition(saved.phaserControls[i]);
    chkPhs->setChecked(saved.phaser);
    sldspeed->setPosition(saved.tempo + TempoRest);
    sldPitch->setPosition(saved.pitch + PitchRest);
    // Tempo and pitch also change from the keyboard, the speed trainer and a song's own values:
    // the sliders follow the player (a slider set to the value it shows runs no handler, and a
    // handler that puts the same value back changes nothing).
    connect(&player_, &core::Player::effectsChanged, this, [this] {
        sldspeed->setPosition(player_.effects().tempo + TempoRest);
        sldPitch->setPosition(player_.effects().pitch + PitchRest);
    });
    // Last, the DSP host takes over the plug-in page and lists Plugins/ of the program's folders.
    if (!pluginFolders_.empty() && dspStage_)
        dspPage_ = new winamp::TDspPage({Edit1, Button1, Button2, Button3, Button4, ListView1,
                                         ListBox1, ComboBox1, CheckBox1, clr},
                                        player_.playback(), *dspStage_, pluginFolders_, this,
                                        listPlugIns_);
}

void TFormEffect::FormDestroy() {
    // One guard: the first write that fails ends the group.
    try {
        core::SettingsFile& ini = settings_;
        const QPoint at = place_.toSave(*this);
        ini.writeInteger(kSection, "Left", at.x());
        ini.writeInteger(kSection, "Top", at.y());
        // What the controls show is what the player has.
        core::WriteEffectSettings(ini, player_.effects());
    } catch (...) {
        // at exit a failed save is given up silently
    }
}

void TFormEffect::visibilityChosen(bool visible) {
    try {
        settings_.writeBool(kSection, "Visable", visible);
    } catch (...) {
    }
}

// Every handler changes its part of the player's effect settings; the player puts the whole
// value on the playing chain and makes the buffered sound again, so the change is heard at once
// at any buffer length. A handler that changes nothing costs nothing.

template <typename Edit> void TFormEffect::editEffects(Edit edit) {
    core::EffectSettings effects = player_.effects();
    edit(effects);
    player_.setEffects(effects);
}

// --- equaliser -----------------------------------------------------------------------------

void TFormEffect::CheckBox2Click() {
    editEffects([this](core::EffectSettings& e) { e.equaliser = CheckBox2->isChecked(); });
}

void TFormEffect::sldEq0Change() {
    editEffects([this](core::EffectSettings& e) {
        for (int b = 0; b < EqBands; ++b)
            e.bandGains[static_cast<std::size_t>(b)] =
                sldEq[static_cast<std::size_t>(b)]->Position() - EqRest;
    });
}

void TFormEffect::Button5Click() {
    for (ui::TSlider* s : sldEq)
        s->setPosition(EqRest);
}

// --- the switched effects ------------------------------------------------------------------

// Reverb and advanced echo run with the engine's default parameters, and every effect comes
// fresh each time it is switched on.
void TFormEffect::chHxClick() {
    editEffects([this](core::EffectSettings& e) { e.reverb = chHx->isChecked(); });
}

void TFormEffect::ckGjHyClick() {
    editEffects([this](core::EffectSettings& e) { e.advancedEcho = ckGjHy->isChecked(); });
}

void TFormEffect::ckrotateClick() {
    editEffects([this](core::EffectSettings& e) { e.rotation = ckrotate->isChecked(); });
}

void TFormEffect::ckhyClick() {
    editEffects([this](core::EffectSettings& e) { e.echo = ckhy->isChecked(); });
}

void TFormEffect::ckFlangesClick() {
    editEffects([this](core::EffectSettings& e) { e.flanger = ckFlanges->isChecked(); });
}

// --- phaser --------------------------------------------------------------------------------

void TFormEffect::chkPhsClick() {
    editEffects([this](core::EffectSettings& e) { e.phaser = chkPhs->isChecked(); });
}

void TFormEffect::slPh1Change() {
    for (int i = 0; i < 6; ++i)
        lblPh[i]->setText(QString::number(slPh[i]->Position()));
    editEffects([this](core::EffectSettings& e) {
        for (std::size_t i = 0; i < 6; ++i)
            e.phaserControls[i] = slPh[i]->Position();
    });
}

void TFormEffect::btnRePhsClick() {
    for (int i = 0; i < 6; ++i)
        slPh[i]->setPosition(PhaserRest[i]);
}

// --- tempo and pitch -----------------------------------------------------------------------

void TFormEffect::sldspeedChange() {
    const int n = sldspeed->Position() - TempoRest;
    lblspeed->setText(SignedPercent(n));
    lblspeed->adjustSize();
    editEffects([n](core::EffectSettings& e) { e.tempo = n; });
}

// The label says "%" although the value is in semitones: the two read alike.
void TFormEffect::sldPitchChange() {
    const int n = sldPitch->Position() - PitchRest;
    lblpitch->setText(SignedPercent(n));
    lblpitch->adjustSize();
    editEffects([n](core::EffectSettings& e) { e.pitch = n; });
}

void TFormEffect::Button6Click() {
    sldspeed->setPosition(TempoRest);
}

void TFormEffect::Button7Click() {
    sldPitch->setPosition(PitchRest);
}

// --- other ---------------------------------------------------------------------------------

void TFormEffect::Button8Click() {
    if (vstToggle_)
        vstToggle_();
}

} // namespace orvanta::effects
