// TFormMain: design, creation and teardown, and what the window shows of the player.
#include "mainwindow/UnitMain.h"

#include "core/TimeText.h"
#include "ui/BackdropLabel.h"
#include "ui/CounterLabel.h"
#include "ui/Design.h"
#include "ui/PaintBox.h"
#include "ui/ScreenPlace.h"
#include "ui/Slider.h"
#include "ui/ToolWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>

#include <utility>

namespace orvanta::mainwindow {

using core::FileNamePart;
using core::FormatTime;
using core::TimerBarTexts;

namespace {
// The designed colours: the 3-D dark shadow background, white text and silver display text.
const QColor kBackground(64, 64, 64);
const QColor kWhite(255, 255, 255);
const QColor kSilver(192, 192, 192);

// Takes a label that already exists, so subclasses such as CounterLabel and BackdropLabel get the
// same styling as plain ones from makeLabel. The font is set before adjustSize(), because the
// label's size is measured with it. x and y count from the parent's top-left corner.
QLabel* styleLabel(QLabel* label, int x, int y, const QFont& font, const QColor& colour) {
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->move(x, y);
    label->adjustSize();
    return label;
}

// The parent owns the new label and deletes it, so a caller may ignore the returned pointer, as
// the ruler's dots do.
QLabel* makeLabel(QWidget* parent, const QString& text, int x, int y, const QFont& font,
                  const QColor& colour = kWhite) {
    return styleLabel(new QLabel(text, parent), x, y, font, colour);
}

// With TabFocus the Tab key can reach the button but a click does not, so clicking leaves the
// keyboard focus where it was. An empty hint means no tooltip.
QPushButton* makeButton(QWidget* parent, const QString& caption, int x, int y, int w, int h,
                        const QString& hint = {}) {
    auto* button = new QPushButton(caption, parent);
    button->setGeometry(x, y, w, h);
    button->setFont(ui::DesignFont(QStringLiteral("Tahoma"), 11));
    button->setFocusPolicy(Qt::TabFocus);
    if (!hint.isEmpty())
        button->setToolTip(hint);
    return button;
}
} // namespace

// The three build steps depend on their order: FormCreate() starts timers and sets sliders made by
// buildControls(), and connects player signals whose handlers touch the actions made by
// buildMenu(). The player must outlive the window, since the destructor still calls it.
TFormMain::TFormMain(core::Player& player, core::SettingsFile& settings, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      player_(player), playback_(player.playback()), settings_(settings) {
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("Orvanta"));
    setFixedSize(560, 162);
    setAutoFillBackground(true);
    // Child widgets inherit these colours unless they set their own, so the group boxes get the
    // dark ground and white text from here.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBackground);
    pal.setColor(QPalette::WindowText, kWhite);
    setPalette(pal);
    setFont(ui::DesignFont(QStringLiteral("Tahoma"), 11));
    buildControls();
    buildMenu();
    FormCreate();
}

// Runs while the child widgets still exist: QWidget's destructor deletes them only after this
// body, and FormDestroy() still reads the volume slider.
TFormMain::~TFormMain() {
    FormDestroy();
}

// Places everything at fixed pixel positions, which works because the window has a fixed size and
// no layout; a label whose text changes must therefore be resized by hand. The timers are only set
// up here. FormCreate() starts the three periodic ones once the objects it creates exist.
void TFormMain::buildControls() {
    const QFont sans9 = ui::DesignFont(QStringLiteral("Microsoft Sans Serif"), 9);
    const QFont sans11 = ui::DesignFont(QStringLiteral("Microsoft Sans Serif"), 11);
    const QFont tahoma11 = ui::DesignFont(QStringLiteral("Tahoma"), 11);

    btnFrmEq = makeButton(this, QStringLiteral("E"), 6, 7, 18, 18,
                          QCoreApplication::translate("MainWindow", "效果管理器"));
    BtnMenu = makeButton(this, QStringLiteral("M"), 6, 27, 18, 18,
                         QCoreApplication::translate("MainWindow", "显示菜单"));
    btnList = makeButton(this, QStringLiteral("L"), 6, 47, 18, 18,
                         QCoreApplication::translate("MainWindow", "显示播放列表"));
    btnPlay = makeButton(this, QCoreApplication::translate("MainWindow", "播放"), 37, 30, 42, 24);
    btnStopPlay =
        makeButton(this, QCoreApplication::translate("MainWindow", "停止"), 80, 30, 42, 24);
    btnEx = makeButton(this, QCoreApplication::translate("MainWindow", "上一曲"), 126, 30, 48, 24);
    btnNext =
        makeButton(this, QCoreApplication::translate("MainWindow", "下一曲"), 174, 30, 48, 24);
    btnReSpeed = makeButton(this, QString(), 289, 75, 18, 14,
                            QCoreApplication::translate("MainWindow", "恢复为默认的播放速度"));

    // The frame is the title's viewport: the label is its child, so a title wider than the frame's
    // 168 pixels is clipped at the edge instead of running over the buttons.
    TitFrame = new QFrame(this);
    TitFrame->setGeometry(38, 6, 168, 19);
    TitFrame->setFrameShape(QFrame::NoFrame);
    TitFrame->setAutoFillBackground(true);
    // A default QPalette carries the application's colours, not this window's dark ones. The
    // field's ground and the title's text both come from it, so they keep their contrast under a
    // light or a dark system theme.
    QPalette framePal = TitFrame->palette();
    framePal.setColor(QPalette::Window, QPalette().color(QPalette::Base));
    TitFrame->setPalette(framePal);
    lblTitle = makeLabel(TitFrame, QStringLiteral("Orvanta"), 2, 3, tahoma11,
                         QPalette().color(QPalette::Text));
    TitFrame->installEventFilter(this);
    lblTitle->installEventFilter(this);

    // The box has the same 126 by 36 size as the picture of TimeDisplay made in FormCreate();
    // change both together.
    PaTime = new ui::PaintBox(this);
    PaTime->setGeometry(229, 14, 126, 36);

    lblspeed = makeLabel(this, QStringLiteral("Speed:"), 362, 10, sans11);
    lblMaxTime = makeLabel(this, QStringLiteral("MaxTime"), 362, 27, sans11);
    // The seconds counter changes ten times a second, in its digits.
    lblSeconds =
        styleLabel(new ui::CounterLabel(QStringLiteral("Seconds:"), this), 362, 44, sans11, kWhite);
    lblfreq =
        makeLabel(this, QCoreApplication::translate("MainWindow", "采样率: Hz"), 37, 58, tahoma11);
    lblchans =
        makeLabel(this, QCoreApplication::translate("MainWindow", "声道:"), 156, 58, tahoma11);

    sldSetSpeed = new ui::TSlider(Qt::Horizontal, this);
    sldSetSpeed->setGeometry(22, 73, 261, 18);
    sldSetSpeed->design(10, 10000, 4410, 10);
    sldSetVolume = new ui::TSlider(Qt::Horizontal, this);
    sldSetVolume->setGeometry(339, 72, 118, 19);
    sldSetVolume->design(0, 100, 100, 10);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setGeometry(12, 94, 445, 56);
    SldPos = new ui::TSlider(Qt::Horizontal, GroupBox1);
    SldPos->setGeometry(17, 13, 411, 20);
    SldPos->design(0, 100, 0, 10);
    // Left edges of the seven time texts. Index and object name differ by one: Tm[0] is named
    // "Tm1" and Tm[6] is named "Tm7". UpTimerBars() replaces the starting texts when a track comes
    // or goes.
    const int rulerX[7] = {54, 105, 154, 203, 250, 300, 348};
    for (int i = 0; i < 7; ++i) {
        Tm[static_cast<size_t>(i)] =
            makeLabel(GroupBox1, QStringLiteral("0:00:00"), rulerX[i], 38, sans9);
        Tm[static_cast<size_t>(i)]->setObjectName(QStringLiteral("Tm%1").arg(i + 1));
    }
    makeLabel(GroupBox1, QStringLiteral("hms"), 12, 38, sans9);
    makeLabel(GroupBox1, QStringLiteral("hms"), 416, 38, sans9);
    // Nine dots, one above each text of the ruler: the first and last belong to the two "hms"
    // labels, the seven between to the time texts. Moving a text means moving its dot too.
    for (int x : {19, 68, 118, 166, 216, 264, 314, 362, 423})
        makeLabel(GroupBox1, QStringLiteral("."), x, 25, sans9);

    // The level meters sit right of the controls: two bars and their decibel texts.
    GroupBox2 = new QGroupBox(this);
    GroupBox2->setGeometry(464, 2, 90, 156);
    Pavul = new ui::PaintBox(GroupBox2);
    Pavul->setGeometry(25, 17, 20, 114);
    pavur = new ui::PaintBox(GroupBox2);
    pavur->setGeometry(44, 17, 20, 114);
    // The decibel texts change ten times a second over the group box's frame: they paint their
    // own copy of the frame rather than have the group box repaint beneath them.
    lblvul = styleLabel(
        new ui::BackdropLabel(QCoreApplication::translate("MainWindow", "左:-00dB"), GroupBox2), 4,
        134, sans9, kWhite);
    lblvur = styleLabel(
        new ui::BackdropLabel(QCoreApplication::translate("MainWindow", "右:-00dB"), GroupBox2), 47,
        134, sans9, kWhite);

    // The lambdas read tools_ at the moment of the click, not now. That is why setToolWindows()
    // can be called after the window has been built.
    connect(btnPlay, &QPushButton::clicked, this, &TFormMain::btnPlayClick);
    connect(btnStopPlay, &QPushButton::clicked, this, &TFormMain::btnStopPlayClick);
    connect(btnEx, &QPushButton::clicked, this, &TFormMain::btnExClick);
    connect(btnNext, &QPushButton::clicked, this, &TFormMain::btnNextClick);
    connect(btnReSpeed, &QPushButton::clicked, this, &TFormMain::btnReSpeedClick);
    connect(BtnMenu, &QPushButton::clicked, this, &TFormMain::BtnMenuClick);
    connect(btnFrmEq, &QPushButton::clicked, this,
            [this] { ToggleToolWindow(tools_.effect, true); });
    connect(btnList, &QPushButton::clicked, this, [this] { ToggleToolWindow(tools_.list, true); });
    connect(sldSetSpeed, &ui::TSlider::changed, this, &TFormMain::sldSetSpeedChange);
    connect(sldSetVolume, &ui::TSlider::changed, this, &TFormMain::sldSetVolumeChange);
    connect(SldPos, &ui::TSlider::startTracking, this, &TFormMain::SldPosStartTracking);
    connect(SldPos, &ui::TSlider::stopTracking, this, &TFormMain::SldPosStopTracking);

    // Three rates for three jobs: 18 ms is about 55 ticks a second, 200 ms is five and 100 ms is
    // ten.
    tmrPos = new QTimer(this);
    tmrPos->setInterval(18);
    connect(tmrPos, &QTimer::timeout, this, &TFormMain::tmrPosTimer);
    tmrtitle = new QTimer(this);
    tmrtitle->setInterval(200);
    connect(tmrtitle, &QTimer::timeout, this, &TFormMain::tmrtitleTimer);
    tmrdB = new QTimer(this);
    tmrdB->setInterval(100);
    connect(tmrdB, &QTimer::timeout, this, &TFormMain::tmrdBTimer);
    // Single-shot, so a message ends once. The time is given at each start in ShowOpenFailure(),
    // and starting it again while it runs begins the full time anew.
    tmrFailure = new QTimer(this);
    tmrFailure->setSingleShot(true);
    connect(tmrFailure, &QTimer::timeout, this, &TFormMain::EndOpenFailure);
}

void TFormMain::buildMenu() {
    PopupMenu1 = new QMenu(this);
    // A null handler leaves the action unconnected, for entries whose caller connects a lambda or
    // another object afterwards. Passing a handler and connecting again would run two actions for
    // one choice. Text after a tab is only displayed in the shortcut column; it registers no
    // shortcut with Qt, so a key press is not taken by the menu entry.
    auto item = [this](QMenu* menu, const QString& caption, void (TFormMain::*handler)()) {
        QAction* action = menu->addAction(caption);
        if (handler)
            connect(action, &QAction::triggered, this, handler);
        return action;
    };
    muopens = item(PopupMenu1, QCoreApplication::translate("MainWindow", "快速打开音频文件..."),
                   &TFormMain::muopensClick);
    mushurl = item(PopupMenu1, QCoreApplication::translate("MainWindow", "打开网络文件"), nullptr);
    // The window pointer is tested when the entry is chosen, so the entry does nothing as long as
    // no such window has been set.
    connect(mushurl, &QAction::triggered, this, [this] {
        if (tools_.url)
            tools_.url->show();
    });
    PopupMenu1->addSeparator();
    QMenu* m0 = PopupMenu1->addMenu(QCoreApplication::translate("MainWindow", "播放控制"));
    // After a tab, the key that does the same (the keys are the window's own: see HandleKey).
    muPLay = item(m0, QCoreApplication::translate("MainWindow", "播放") + QStringLiteral("\tSpace"),
                  &TFormMain::muPLayClick);
    muPause =
        item(m0, QCoreApplication::translate("MainWindow", "暂停") + QStringLiteral("\tSpace"),
             &TFormMain::muPauseClick);
    muStop =
        item(m0, QCoreApplication::translate("MainWindow", "停止"), &TFormMain::btnStopPlayClick);
    m0->addSeparator();
    muBack5 =
        item(m0, QCoreApplication::translate("MainWindow", "后退 5 秒") + QStringLiteral("\tLeft"),
             nullptr);
    // The entries that stand for a key go through RunKey() with that key, so the menu and the
    // keyboard share one path and cannot drift apart.
    connect(muBack5, &QAction::triggered, this, [this] { RunKey(Qt::Key_Left); });
    muForward5 =
        item(m0, QCoreApplication::translate("MainWindow", "前进 5 秒") + QStringLiteral("\tRight"),
             nullptr);
    connect(muForward5, &QAction::triggered, this, [this] { RunKey(Qt::Key_Right); });
    m0->addSeparator();
    MuFR =
        item(m0, QCoreApplication::translate("MainWindow", "正/反播放进程") + QStringLiteral("\tR"),
             &TFormMain::MuFRClick);
    MuFR->setCheckable(true);
    PopupMenu1->addSeparator();
    QMenu* m1 = PopupMenu1->addMenu(QCoreApplication::translate("MainWindow", "音量控制"));
    muCVol = item(m1, QCoreApplication::translate("MainWindow", "增加") + QStringLiteral("\tUp"),
                  &TFormMain::muCVolClick);
    Muxvol = item(m1, QCoreApplication::translate("MainWindow", "减小") + QStringLiteral("\tDown"),
                  &TFormMain::MuxvolClick);
    m1->addSeparator();
    muclVol = item(m1, QCoreApplication::translate("MainWindow", "静音"), &TFormMain::muclVolClick);
    PopupMenu1->addSeparator();
    QMenu* m2 = PopupMenu1->addMenu(QCoreApplication::translate("MainWindow", "播放模式"));
    muloopplay = item(m2, QCoreApplication::translate("MainWindow", "单曲循环播放"),
                      &TFormMain::muloopplayClick);
    muListLoop = item(m2, QCoreApplication::translate("MainWindow", "播放列表循环播放"),
                      &TFormMain::muListLoopClick);
    // The check marks change only in the handlers, not by Qt's own toggling.
    muloopplay->setCheckable(true);
    muListLoop->setCheckable(true);
    QMenu* m4 = PopupMenu1->addMenu(QCoreApplication::translate("MainWindow", "练习"));
    muLoopA = item(
        m4, QCoreApplication::translate("MainWindow", "设置循环起点 A") + QStringLiteral("\tL"),
        nullptr);
    muLoopB = item(
        m4, QCoreApplication::translate("MainWindow", "设置循环终点 B") + QStringLiteral("\tL"),
        nullptr);
    muLoopClear =
        item(m4, QCoreApplication::translate("MainWindow", "清除 A-B 循环") + QStringLiteral("\tL"),
             nullptr);
    // The three share the loop key's one action; each is enabled only when it is what L does.
    for (QAction* action : {muLoopA, muLoopB, muLoopClear})
        connect(action, &QAction::triggered, &player_, &core::Player::markLoop);
    m4->addSeparator();
    muTempoDown =
        item(m4, QCoreApplication::translate("MainWindow", "节拍减慢 5%") + QStringLiteral("\t["),
             nullptr);
    connect(muTempoDown, &QAction::triggered, this, [this] { RunKey(Qt::Key_BracketLeft); });
    muTempoUp =
        item(m4, QCoreApplication::translate("MainWindow", "节拍加快 5%") + QStringLiteral("\t]"),
             nullptr);
    connect(muTempoUp, &QAction::triggered, this, [this] { RunKey(Qt::Key_BracketRight); });
    muPitchDown =
        item(m4, QCoreApplication::translate("MainWindow", "音调降低半音") + QStringLiteral("\t{"),
             nullptr);
    connect(muPitchDown, &QAction::triggered, this, [this] { RunKey(Qt::Key_BraceLeft); });
    muPitchUp =
        item(m4, QCoreApplication::translate("MainWindow", "音调升高半音") + QStringLiteral("\t}"),
             nullptr);
    connect(muPitchUp, &QAction::triggered, this, [this] { RunKey(Qt::Key_BraceRight); });
    muTempoPitchReset = item(m4,
                             QCoreApplication::translate("MainWindow", "恢复节拍和音调") +
                                 QStringLiteral("\tBackspace"),
                             nullptr);
    connect(muTempoPitchReset, &QAction::triggered, this, [this] { RunKey(Qt::Key_Backspace); });
    m4->addSeparator();
    muPractice =
        item(m4, QCoreApplication::translate("MainWindow", "练习窗口...") + QStringLiteral("\tP"),
             nullptr);
    connect(muPractice, &QAction::triggered, this, [this] { RunKey(Qt::Key_P); });
    murespeed = item(PopupMenu1, QCoreApplication::translate("MainWindow", "恢复正常的播放速度"),
                     &TFormMain::btnReSpeedClick);
    PopupMenu1->addSeparator();
    mushPlist = item(PopupMenu1, QCoreApplication::translate("MainWindow", "播放列表"), nullptr);
    connect(mushPlist, &QAction::triggered, this, [this] { ToggleToolWindow(tools_.list, false); });
    PopupMenu1->addSeparator();
    QMenu* m3 = PopupMenu1->addMenu(QCoreApplication::translate("MainWindow", "效果"));
    musheffect = item(m3, QCoreApplication::translate("MainWindow", "效果管理器"), nullptr);
    connect(musheffect, &QAction::triggered, this,
            [this] { ToggleToolWindow(tools_.effect, true); });
    mushfrmvst = item(m3, QCoreApplication::translate("MainWindow", "加载VST效果"), nullptr);
    connect(mushfrmvst, &QAction::triggered, this, [this] { ToggleToolWindow(tools_.vst, true); });
    PopupMenu1->addSeparator();
    mushmisc = item(PopupMenu1, QCoreApplication::translate("MainWindow", "其他配置选项"), nullptr);
    connect(mushmisc, &QAction::triggered, this, [this] {
        if (tools_.config)
            tools_.config->show();
    });
    PopupMenu1->addSeparator();
    musettop = item(PopupMenu1, QCoreApplication::translate("MainWindow", "总在最前面"),
                    &TFormMain::musettopClick);
    musettop->setCheckable(true);
    muAbout = item(PopupMenu1, QCoreApplication::translate("MainWindow", "关于..."), nullptr);
    connect(muAbout, &QAction::triggered, this, [this] {
        if (tools_.about)
            tools_.about->show();
    });
    PopupMenu1->addSeparator();
    muClosem = item(PopupMenu1, QCoreApplication::translate("MainWindow", "关闭媒体"),
                    &TFormMain::muClosemClick);
    PopupMenu1->addSeparator();
    muSavew =
        item(PopupMenu1, QCoreApplication::translate("MainWindow", "另存为WAVE文件..."), nullptr);
    connect(muSavew, &QAction::triggered, this, &TFormMain::saveAsWaveRequested);
    muRender =
        item(PopupMenu1, QCoreApplication::translate("MainWindow", "导出听到的声音..."), nullptr);
    connect(muRender, &QAction::triggered, this, &TFormMain::renderRequested);
    PopupMenu1->addSeparator();
    muexits = item(PopupMenu1, QCoreApplication::translate("MainWindow", "退出"),
                   &TFormMain::muexitsClick);
}

// Connects the player before applying the stored settings, so whatever the player announces about
// them already reaches the menu and the slider. Timers and the application-wide event filter come
// last, because their handlers need the objects created above.
void TFormMain::FormCreate() {
    // Level meter renderers and the time display come first.
    VuLeft = std::make_unique<meters::TGetVuParam>(19, 114);
    // The renderers' height, MaxLevel and the height of the paint boxes Pavul and pavur are all
    // 114; keep the three in step when resizing the meters.
    VuRight = std::make_unique<meters::TGetVuParam>(19, 114);
    for (meters::TGetVuParam* vu : {VuLeft.get(), VuRight.get()}) {
        vu->BackColor = QColor(51, 51, 51);
        vu->MaxLevel = 114;
        vu->BarColor = QColor(49, 162, 50);
        vu->BarWidth = 18;
    }
    // 21 points is the largest size, not a fixed one. Render() tries 21, 20 and so on down to 7
    // and stops at the first size whose text fits the room to the right of x; if none fits, 7 is
    // used.
    TimeDisplay = std::make_unique<TBufferText>(126, 36);
    TimeDisplay->BackColor = kBackground;
    TimeDisplay->TextColor = kSilver;
    TimeDisplay->FontName = QStringLiteral("Microsoft Sans Serif");
    TimeDisplay->FontSize = 21;

    // What the window shows follows the player, whoever drove it.
    connect(&player_, &core::Player::openFailed, this, &TFormMain::ShowOpenFailure);
    connect(&player_, &core::Player::connecting, this, &TFormMain::ShowConnecting);
    // trackChanged is connected twice, here to SendPlays() and below to ShowLoop(). Direct
    // connections run in the order they were made, so the slider has the new track's length before
    // the loop is shown.
    connect(&player_, &core::Player::trackChanged, this, &TFormMain::SendPlays);
    connect(&player_, &core::Player::stateChanged, this, &TFormMain::ShowPlayerState);
    connect(&player_, &core::Player::settingsChanged, this, &TFormMain::ShowPlayerSettings);
    connect(&player_, &core::Player::seeked, this, &TFormMain::WakeDisplay);
    connect(&player_, &core::Player::loopChanged, this, &TFormMain::ShowLoop);
    connect(&player_, &core::Player::trackChanged, this, &TFormMain::ShowLoop);
    SldPos->setJumpOnClick(true);
    // The connections above only report later changes, so the loop display is brought in line with
    // the player once by hand.
    ShowLoop();
    connect(&player_, &core::Player::quitRequested, this, &TFormMain::muexitsClick);

    // Section and key names must match those written in FormDestroy(), or a value is saved but
    // never read back. The last argument of each read is the value for a missing key.
    const core::SettingsFile& ini = settings_;
    place_.restore(*this, ini, "FormMain", 196, 114);
    sldSetVolume->setPosition(ini.readInteger("FormMain", "Volume", 100));
    // Setting the slider is not enough: it runs its handler only when the position changes, so a
    // stored volume equal to the position it already has would never reach the player. Reading the
    // position back makes the player use exactly what the slider shows.
    player_.setVolume(sldSetVolume->Position());
    player_.setListLoop(ini.readBool("FormMain", "mulistloop", false));
    player_.setTrackLoop(ini.readBool("FormMain", "muloopplay", false));

    setAcceptDrops(true);

    peakStage_.reserve(64,
                       core::FetchSize / 2); // no allocation on the audio thread for usual blocks
    // Playback gets a pointer to a member of this window and may use it from the audio thread from
    // now on. The buffers are therefore reserved first, and FormDestroy() shuts the player down
    // before the member goes away.
    playback_.setStage(core::StageSlot::Peak, &peakStage_);

    PaTime->setImage(TimeDisplay->Buffer);
    tmrPos->start();
    tmrtitle->start();
    tmrdB->start();
    // Input anywhere in the program wakes the resting display timers.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

namespace {
// A window's frame size: the real one once shown, before that its size with the usual frame (a
// window laid out by a fixed-size layout knows its size only from the layout's hint).
QSize frameSizeOf(QWidget& window) {
    if (window.isVisible())
        return window.frameGeometry().size();
    QSize size = window.size();
    if (window.layout() && window.layout()->sizeConstraint() == QLayout::SetFixedSize)
        size = window.sizeHint();
    return size.grownBy(ui::kFrameAllowance);
}
} // namespace

// The place is settled before the base class handles the event. A window can be shown minimized,
// in which case it counts as shown but its display is not seen.
void TFormMain::showEvent(QShowEvent* event) {
    place_.aboutToShow(*this);
    QWidget::showEvent(event);
    SetDisplaySeen(!isMinimized());
}

void TFormMain::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    SetDisplaySeen(false);
}

// A minimized window still reports isVisible() as true, so both tests are needed: restoring it
// from the taskbar sends no show event of the program's own and is noticed here.
void TFormMain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        SetDisplaySeen(isVisible() && !isMinimized());
}

// Stores the tool windows and finds a place beside the main window for those that have no restored
// one. Entries may be null: the cast then yields null and the entry is passed over. A window whose
// place was restored is not moved.
void TFormMain::setToolWindows(const ToolWindows& windows) {
    tools_ = windows;
    std::vector<ui::ToolWindow*> newcomers;
    for (QWidget* window : {tools_.list, tools_.effect, tools_.vst, tools_.practice})
        if (auto* tool = qobject_cast<ui::ToolWindow*>(window); tool && !tool->placeRestored())
            newcomers.push_back(tool);
    const QScreen* screen = this->screen();
    if (newcomers.empty() || !screen)
        return;
    // sizes, places and newcomers run in parallel: entry i of each is about the same window, so
    // none may be filtered or reordered alone.
    std::vector<QSize> sizes;
    for (ui::ToolWindow* tool : newcomers)
        sizes.push_back(frameSizeOf(*tool));
    // Built from the position that would be saved and the estimated frame size, because
    // frameGeometry() does not include the window frame before the window has been shown.
    const QRect main(place_.toSave(*this), frameSizeOf(*this));
    // A place is optional: where none was found for a window, that window is left where it is.
    const auto places = ui::BesidePlaces(main, sizes, screen->availableGeometry());
    for (std::size_t i = 0; i < newcomers.size(); ++i)
        if (places[i])
            newcomers[i]->placeAt(*places[i]);
}

// The player is shut down first, since it reaches into this window through the peak stage and
// through its signals.
void TFormMain::FormDestroy() {
    player_.shutdown();
    // This runs inside the destructor, where an escaping exception would end the program through
    // std::terminate().
    try {
        core::SettingsFile& ini = settings_;
        const QPoint at = place_.toSave(*this);
        ini.writeInteger("FormMain", "Left", at.x());
        ini.writeInteger("FormMain", "Top", at.y());
        ini.writeInteger("FormMain", "Volume", sldSetVolume->Position());
        ini.writeBool("FormMain", "muloopplay", player_.trackLoop());
        ini.writeBool("FormMain", "mulistloop", player_.listLoop());
    } catch (...) {
        // settings that cannot be saved at exit are given up; the program ends all the same
    }
}

void TFormMain::closeEvent(QCloseEvent* event) {
    event->accept();
    // Closing the main window ends the program, even while tool windows are open. The tool windows
    // are told first that they end with the program, so none records itself as hidden; and exit()
    // rather than quit(), which would first close every other window.
    for (QWidget* window : {tools_.effect, tools_.vst, tools_.encWav, tools_.about, tools_.list,
                            tools_.config, tools_.url, tools_.render, tools_.practice}) {
        // Null entries and windows that are not ToolWindows give a null cast and are skipped.
        if (auto* tool = qobject_cast<ui::ToolWindow*>(window))
            tool->endWithProgram();
    }
    // This only tells the event loop to stop; the call returns and the window still exists. The
    // settings are written later, when the window is destroyed.
    QCoreApplication::exit(0);
}

void TFormMain::contextMenuEvent(QContextMenuEvent* event) {
    PopupMenu1->popup(event->globalPos());
}

// Opens at the mouse pointer rather than at the button, also when the button was pressed from the
// keyboard.
void TFormMain::BtnMenuClick() {
    PopupMenu1->popup(QCursor::pos());
}

// Installed on the application, so it sees the events of the tool windows and of native windows as
// well as this window's own. It returns true, which stops delivery, only for the window's keys;
// everything else passes on after the display has been updated.
bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
    // The window taken off the screen or put back behind Qt's back (unmapped by another
    // program, iconified by a window manager that tells only the X server): its native window
    // is no longer exposed, or is again.
    if (event->type() == QEvent::Expose && watched == windowHandle() && isVisible())
        SetDisplaySeen(windowHandle()->isExposed() && !isMinimized());
    // Mouse movement is not in the list, so merely moving the pointer across the program does not
    // wake the timers.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::Drop:
        WakeDisplay(); // whatever the input does, the display follows at once
        break;
    default:
        break;
    }
    if ((watched == TitFrame || watched == lblTitle) && event->type() == QEvent::MouseButtonPress)
        TitFrameMouseDown();
    // The window's keys, before the control with the focus sees them; the key's release is
    // swallowed too, or a focused button would still click on Space.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        // Qt delivers a key first to the native window object and then to a widget. The first is
        // no QWidget, so the cast lets it pass and a key acts once. Comparing window() leaves keys
        // typed in tool windows and dialogs to them.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == this) {
            const auto& key = static_cast<const QKeyEvent&>(*event);
            // Only the press runs the action. The release is merely tested for being one of the
            // window's keys, so that it is held back without acting a second time.
            if (event->type() == QEvent::KeyPress ? HandleKey(key) : IsWindowKey(key))
                return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Takes the track's length in seconds; 0 stands for no track or an unknown length. The seven texts
// map to the labels by index, left to right.
void TFormMain::UpTimerBars(double seconds) {
    const std::array<std::string, 7> texts = TimerBarTexts(seconds);
    for (size_t i = 0; i < 7; ++i)
        Tm[i]->setText(QString::fromStdString(texts[i]));
}

// Handles three cases: no track after a failed open, where the labels stay; no track otherwise,
// where they are cleared; and a new track, where all are filled in. ShowOpenFailure() prepares the
// first through keepLabels_, which is reset as it is read so that it covers one announcement only.
void TFormMain::SendPlays() {
    WakeDisplay();
    if (!player_.hasTrack()) {
        // A track lost to a file that did not open leaves the window as it was, and the title
        // says why.
        if (std::exchange(keepLabels_, false))
            return;
        UpTimerBars(0);
        SldPos->setMax(0);
        ResetTrackLabels();
        TitleScrolling = false;
        return;
    }
    // Cleared here too, or a flag left from an earlier failure would keep the old labels when this
    // track is closed.
    keepLabels_ = false;
    // A file the advance passed over keeps its message its time, the new title follows it; a
    // track the listener opened shows at once.
    if (failureShown_ && player_.advancing()) {
        // The new title is only stored: the message stays up and its timer runs on, and
        // EndOpenFailure() then shows this title instead of the one from before the failure.
        titleAfterFailure_ = player_.title();
    } else {
        // Also ends the notice of ShowConnecting(), which uses the same flag, so a network address
        // that starts playing replaces it at once.
        failureShown_ = false;
        tmrFailure->stop();
        ShowTitle(player_.title());
    }
    // An endless stream has no length: its slider and ruler stay at zero.
    const double known = player_.lengthKnown() ? player_.length() : 0.0;
    // The slider counts milliseconds: a track of 185.5 seconds gives a maximum of 185500. An
    // unknown length gives 0.
    SldPos->setMax(static_cast<int>(known * 1000));
    UpTimerBars(known);
    lblMaxTime->setText(
        QStringLiteral("MaxTime:") +
        QString::fromStdString(FormatTime("h:mm:ss", static_cast<std::int32_t>(known * 1000))));
    // The label is in no layout, so without this it would keep the width of the old text and cut
    // off a longer one.
    lblMaxTime->adjustSize();
    lblfreq->setText(QCoreApplication::translate("MainWindow", "采样率:%1Hz")
                         .arg(playback_.SourceInfo().frequency));
    lblfreq->adjustSize();
    lblspeed->setText(QStringLiteral("Speed:100%"));
    lblspeed->adjustSize();
    // A count of 0 is shown as mono like 1; 2 is stereo, and anything above, such as 6, is
    // multichannel.
    const std::uint32_t chans = playback_.SourceInfo().channels;
    lblchans->setText(chans <= 1   ? QCoreApplication::translate("MainWindow", "声道:单声道")
                      : chans == 2 ? QCoreApplication::translate("MainWindow", "声道:立体声")
                                   : QCoreApplication::translate("MainWindow", "声道:多声道"));
    lblchans->adjustSize();
}

// Shared by track titles, failure messages and the connecting notice. The label goes back to the
// left edge, keeping its height, so that a new text is read from its beginning and does not start
// at the old one's scroll position.
void TFormMain::ShowTitle(const QString& title) {
    lblTitle->setText(title);
    lblTitle->adjustSize();
    TitleScrolling = true;
    lblTitle->move(1, lblTitle->y());
    WakeDisplay();
}

// The title is saved only when no message is up. If a second file fails while the first message
// still shows, the label holds that message, and saving it would bring back an error text as the
// title later.
void TFormMain::ShowOpenFailure(const QString& text) {
    if (!failureShown_)
        titleAfterFailure_ = lblTitle->text();
    failureShown_ = true;
    // Without a track now, the player announces the lost one next; a track that plays on (a
    // file from outside or an address that did not open) keeps its labels anyway.
    keepLabels_ = !player_.hasTrack();
    ShowTitle(text);
    tmrFailure->start(OpenFailureShownMs);
}

// Uses the same flag and saved title as a failure, so a failure that follows finds the flag set
// and keeps the title from before the connecting began. The timer is stopped because connecting
// has no fixed duration; an earlier message's timer would otherwise remove this notice early.
void TFormMain::ShowConnecting(const QString& text) {
    // Shown until the address plays (a new title) or fails (its message, then the old title).
    if (!failureShown_)
        titleAfterFailure_ = lblTitle->text();
    failureShown_ = true;
    tmrFailure->stop();
    ShowTitle(text);
}

// Without the test, a call when no message is up would replace the current title with an outdated
// saved one.
void TFormMain::EndOpenFailure() {
    tmrFailure->stop();
    if (!failureShown_)
        return;
    failureShown_ = false;
    ShowTitle(titleAfterFailure_);
}

// The caption says pause while the player wants to play, and keeps saying so until a pending pause
// fade is over.
void TFormMain::ShowPlayerState() {
    btnPlay->setText(player_.wantsToPlay() || player_.pauseFadePending()
                         ? QCoreApplication::translate("MainWindow", "暂停")
                         : QCoreApplication::translate("MainWindow", "播放"));
    WakeDisplay();
}

// Copies the player's values into the menu and the slider, whoever changed them. setChecked() does
// not emit triggered(), the signal the menu handlers are connected to, so setting the marks cannot
// send the change back to the player.
void TFormMain::ShowPlayerSettings() {
    MuFR->setChecked(player_.reversed());
    muloopplay->setChecked(player_.trackLoop());
    muListLoop->setChecked(player_.listLoop());
    // The slider runs its handler only when its position changes, so this does not echo.
    sldSetVolume->setPosition(player_.volume());
    WakeDisplay();
}

} // namespace orvanta::mainwindow
