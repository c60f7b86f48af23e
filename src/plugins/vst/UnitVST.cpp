#include "plugins/vst/UnitVST.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QScreen>
#include <QVBoxLayout>
#include <QtGui/qguiapplication_platform.h>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

#include "platform/AtomicFile.h"
#include "plugins/vst/RemoteEffect.h"

#include <algorithm>
#include <sstream>

namespace orvanta::vst {

namespace {

constexpr int kEmptyClientWidth = 267;
constexpr int kEmptyClientHeight = 114;
// A plug-in claiming more programs than this gets a menu of this many: the menu is built by
// asking for every name, and a broken count must not hang the window.
constexpr int kMaxProgramItems = 4096;

const QString kEmptyCaption = QStringLiteral("VST Effect Host");
// The parameter panel reads every row's texts again, and the editor's rectangle is looked at,
// this often (in timer ticks of 18 ms): both change seldom, and asking costs the plug-in time.
constexpr int kSlowTicks = 12;
// A plug-in in its own process has its state copied this often (ticks of 18 ms, about 2 s), so
// that a reload after its process failed brings back what the user last set.
constexpr int kStateTicks = 111;

// The X11 connection the plug-in's editor is drawn on; 0 on other platforms (offscreen tests).
VstIntPtr x11Display() {
#if QT_CONFIG(xcb)
    if (auto* app =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        return reinterpret_cast<VstIntPtr>(app->display());
#endif
    return 0;
}

// The texts of the VST road's errors, for the translations: the errors carry the Chinese (or,
// where the road always spoke English, the English) text, shown in the user's language.
[[maybe_unused]] constexpr const char* kErrorTexts[] = {
    QT_TRANSLATE_NOOP("VstError", "不是一个有效的VST插件!"),
    QT_TRANSLATE_NOOP("VstError", "VST插件加载错误!"),
    QT_TRANSLATE_NOOP("VstError", "预置文件已损坏!"),
    QT_TRANSLATE_NOOP("VstError", "这是一个乐器插件, 没有音频输入, 不能作为音效使用!"),
    QT_TRANSLATE_NOOP("VstError", "这是32位的VST插件, 本程序只能加载64位的VST插件!"),
    QT_TRANSLATE_NOOP("VstError", "找不到Wine (wine64), 无法加载Windows的VST插件!"),
    QT_TRANSLATE_NOOP("VstError", "找不到插件进程程序 orvanta-plugin-host!"),
    QT_TRANSLATE_NOOP("VstError", "插件进程没有响应, VST音效已关闭。"),
    QT_TRANSLATE_NOOP("VstError", "插件进程已意外退出, VST音效已关闭。"),
};

QString errorText(const std::exception& e) {
    return QCoreApplication::translate("VstError", e.what());
}

} // namespace

QString TForm4::VSTDialogFilter() {
    // The descriptions already show their patterns, which is all Qt needs to read them.
    return QCoreApplication::translate("VstWindow", "VST音效插件(*.so *.dll);;所有文件(*.*)");
}

TForm4::TForm4(TVstHost& host, VstBridge& bridge, core::Playback& playback,
               core::SettingsFile& settings, std::filesystem::path home, QWidget* parent,
               bool restorePlugIn)
    : ToolWindow(kEmptyCaption, parent), host_(host), bridge_(bridge), playback_(playback),
      settings_(settings), home_(std::move(home)), restorePlugIn_(restorePlugIn) {
    setObjectName(QStringLiteral("Form4"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    move(192, 107);

    MainMenu1 = new QMenuBar(this);
    v0 = MainMenu1->addMenu(QCoreApplication::translate("VstWindow", "VST插件"));
    VSTLoad = v0->addAction(QCoreApplication::translate("VstWindow", "加载VST插件.."));
    VSTUn = v0->addAction(QCoreApplication::translate("VstWindow", "关闭VST插件"));
    not0 = v0->addSeparator();
    VSTEna = v0->addAction(QCoreApplication::translate("VstWindow", "启用"));
    VSTEna->setCheckable(true);
    VSTEna->setChecked(true);
    VSTOwnProcess = v0->addAction(QCoreApplication::translate("VstWindow", "在独立进程中运行插件"));
    VSTOwnProcess->setCheckable(true);
    VSTReload = v0->addAction(QCoreApplication::translate("VstWindow", "重新加载插件"));
    VSTReload->setEnabled(false);
    connect(VSTOwnProcess, &QAction::triggered, this, &TForm4::OwnProcessClick);
    connect(VSTReload, &QAction::triggered, this, &TForm4::ReloadClick);
    not1 = v0->addSeparator();
    VSTPresetLoad = v0->addAction(QCoreApplication::translate("VstWindow", "载入预置..."));
    VSTPresetSave = v0->addAction(QCoreApplication::translate("VstWindow", "保存预置..."));
    VSTPresetLoad->setEnabled(false);
    VSTPresetSave->setEnabled(false);
    connect(VSTPresetLoad, &QAction::triggered, this, &TForm4::PresetLoadClick);
    connect(VSTPresetSave, &QAction::triggered, this, &TForm4::PresetSaveClick);
    VstProg = MainMenu1->addMenu(QCoreApplication::translate("VstWindow", "效果预置"));
    connect(VSTLoad, &QAction::triggered, this, &TForm4::VSTLoadClick);
    connect(VSTUn, &QAction::triggered, this, &TForm4::VSTUnClick);
    // A checkable action flips its own mark before the handler runs; the handler does the flip.
    connect(VSTEna, &QAction::triggered, this, [this] {
        VSTEna->setChecked(!VSTEna->isChecked());
        VSTEnaClick();
    });

    ClientArea = new QWidget(this);
    ClientArea->setObjectName(QStringLiteral("ClientArea"));
    auto* client = new QHBoxLayout(ClientArea);
    client->setContentsMargins(0, 0, 0, 0);
    client->setSpacing(0);
    EditorPanel = new QWidget(ClientArea);
    EditorPanel->setObjectName(QStringLiteral("EditorPanel"));
    // The plug-in's editor becomes a child of this widget's own X11 window.
    EditorPanel->setAttribute(Qt::WA_NativeWindow);
    client->addWidget(EditorPanel, 0, Qt::AlignLeft | Qt::AlignTop);
    // However small the editor, the menu keeps its width instead of folding behind a button.
    ClientArea->setMinimumWidth(MainMenu1->sizeHint().width());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(MainMenu1);
    HostStatus = new QLabel(this);
    HostStatus->setObjectName(QStringLiteral("HostStatus"));
    HostStatus->setWordWrap(true);
    HostStatus->hide();
    layout->addWidget(HostStatus);
    layout->addWidget(ClientArea);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setClientSize(kEmptyClientWidth, kEmptyClientHeight);

    Timer1 = new QTimer(this);
    Timer1->setInterval(18);
    connect(Timer1, &QTimer::timeout, this, &TForm4::Timer1Timer);

    ChooseFile = [this] {
        QFileDialog VSTDialog(this, QCoreApplication::translate("VstWindow", "加载VST插件"),
                              dialogStart(ui::DialogFolders::Kind::VstPlugIn), VSTDialogFilter());
        VSTDialog.setObjectName(QStringLiteral("VSTDialog"));
        VSTDialog.setFileMode(QFileDialog::ExistingFile);
        if (VSTDialog.exec() != QDialog::Accepted || VSTDialog.selectedFiles().isEmpty())
            return QString();
        dialogChosen(ui::DialogFolders::Kind::VstPlugIn, VSTDialog.selectedFiles().front());
        return VSTDialog.selectedFiles().front();
    };
    ChoosePresetFile = [this](bool save) {
        const QString program = QCoreApplication::translate("VstWindow", "程序预置(*.fxp)");
        const QString bank = QCoreApplication::translate("VstWindow", "预置库(*.fxb)");
        QFileDialog dialog(
            this,
            save ? QCoreApplication::translate("VstWindow", "保存预置")
                 : QCoreApplication::translate("VstWindow", "载入预置"),
            QString(),
            save ? program + QStringLiteral(";;") + bank
                 : QCoreApplication::translate("VstWindow", "VST预置(*.fxp *.fxb);;所有文件(*.*)"));
        dialog.setObjectName(QStringLiteral("PresetDialog"));
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        QString path = dialog.selectedFiles().front();
        // A name typed without an ending gets the one of the chosen kind.
        if (save && QFileInfo(path).suffix().isEmpty())
            path += dialog.selectedNameFilter() == bank ? QStringLiteral(".fxb")
                                                        : QStringLiteral(".fxp");
        return path;
    };
    ShowError = [this](const QString& text) {
        QMessageBox::critical(this, QApplication::applicationDisplayName(), text);
    };

    playback_.setStage(core::StageSlot::Vst, &bridge_);
    FormCreate();
}

TForm4::~TForm4() {
    FormDestroy();
    Timer1->stop();
    // The editor's window lives inside ours and dies with it: the plug-in closes it first. The
    // plug-in itself stays open (and keeps processing) until the host is freed.
    releaseForeignEditor();
    if (TVstPlugIn* item = FirstPlugIn(); item && item->EditVisible)
        item->CloseEdit();
}

void TForm4::setClientSize(int width, int height) {
    EditorPanel->setFixedSize(width, height);
}

bool TForm4::FitEditor(int width, int height) {
    TVstPlugIn* item = FirstPlugIn();
    if (!VstLoaded || ParamPanel || !item || !item->EditVisible)
        return false;
    // Within the screen: an editor larger than it would put the window's edges out of reach.
    const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect room = where ? where->availableGeometry() : QRect(0, 0, 4096, 4096);
    const int menu = MainMenu1->sizeHint().height();
    setClientSize(std::clamp(width, 60, std::max(60, room.width())),
                  std::clamp(height, 0, std::max(0, room.height() - menu)));
    return true;
}

void TForm4::closeParameterPanel() {
    if (!ParamPanel)
        return;
    delete ParamPanel;
    ParamPanel = nullptr;
    EditorPanel->show();
}

void TForm4::fillProgramMenu(TVstPlugIn& item, int endOn) {
    VstProg->clear();
    const int programs = std::min(item.numPrograms(), kMaxProgramItems);
    for (int i = 0; i < programs; ++i) {
        item.setProgramNr(i);
        const QString caption = QString::asprintf("%.3d", i) + QStringLiteral(" - ") +
                                QString::fromStdString(item.ProgramName());
        QAction* action = VstProg->addAction(caption);
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, i] { N_Click(i); });
    }
    item.setProgramNr(endOn);
}

void TForm4::LoadFVst(const std::string& fileName) {
    restorePlugIn_ = true; // from now on the settings say what the user chose
    if (VstLoaded)
        VSTUnClick();
    TVstPlugIns& plugIns = host_.VstPlugIns();
    // The item an earlier failed load left behind is used again.
    if (plugIns.Count() == 0)
        plugIns.Add();
    TVstPlugIn& item = *plugIns.First();
    item.DLLFileName = fileName;
    // The plug-in learns the rate of the sound it will get while it is still switched off.
    if (const auto rate = playback_.SourceInfo().frequency; rate > 0)
        item.SetSampleRate(static_cast<float>(rate));
    item.OnPreparingHost = [this] {
        showHostStatus(QCoreApplication::translate(
            "VstWindow", "正在准备运行Windows插件的Wine环境, 第一次需要十几秒, 请稍候..."));
    };
    failureShown_ = false;
    VSTReload->setEnabled(false);
    try {
        item.setActive(true); // errors end the load here; the caller shows them
    } catch (...) {
        showHostStatus(QString());
        throw;
    }
    showHostStatus(QString());
    if (item.IsInstrument()) {
        // It would make sound of its own and silence what plays; the item stays behind empty,
        // as after any failed load.
        item.Unload();
        throw VstError(kInstrument);
    }

    item.EditOpen(reinterpret_cast<void*>(EditorPanel->winId()), x11Display());
    bool ownWindow = false;
    if (item.EditVisible && RemoteEffect::IsWindowsPlugin(fileName))
        ownWindow = !embedForeignEditor(item);
    setWindowTitle(QStringLiteral("VST Effect Plugins: ") +
                   QString::fromStdString(item.VendorString()) + QStringLiteral(" - ") +
                   QString::fromStdString(item.EffectName()));
    ERect rect{};
    item.EditGetRect(rect);
    lastRect_ = rect;
    const bool rectGiven = rect.right > rect.left && rect.bottom > rect.top;
    // A plug-in in its own process whose editor did not open in our window gets the panel too.
    if (!item.HasOption(effFlagsHasEditor) ||
        (!item.EditVisible && (!rectGiven || item.InHostProgram()))) {
        // No editor to show: a panel of our own, so its parameters can still be changed.
        item.CloseEdit();
        EditorPanel->hide();
        ParamPanel = new VstParameterPanel(item, ClientArea);
        ClientArea->layout()->addWidget(ParamPanel);
    } else {
        setClientSize(std::max(rect.right - rect.left, 60), std::max(rect.bottom - rect.top, 0));
    }
    item.OnSizeWindow = [this](int width, int height) { return FitEditor(width, height); };
    if (ownWindow)
        showHostStatus(QCoreApplication::translate(
            "VstWindow", "插件的编辑器无法放入本窗口, 已在单独的窗口中显示。"));

    fillProgramMenu(item, 0);

    host_.VstTimeInfo().setTempo(120.0);
    Timer1->start();

    bridge_.VstEnabled.store(VSTEna->isChecked() ? -1 : 0);
    bridge_.Attach(item);
    bridge_.VstActive.store(-1);
    VstLoaded = -1;
    VstPlugPath = fileName;
    lastState_.clear();
    stateTicks_ = 0; // the first tick keeps the state
    VSTPresetLoad->setEnabled(true);
    VSTPresetSave->setEnabled(true);
}

void TForm4::PresetLoadClick() {
    TVstPlugIn* item = FirstPlugIn();
    if (!VstLoaded || !item)
        return;
    const QString chosen = ChoosePresetFile ? ChoosePresetFile(false) : QString();
    if (chosen.isEmpty())
        return;
    try {
        const std::string path = chosen.toStdString();
        if (IsBankFile(path)) {
            item->LoadBank(path);
            // The programs' names came with the bank.
            const int current = item->ProgramNr();
            fillProgramMenu(*item, current);
        } else {
            item->LoadPreset(path);
        }
        if (ParamPanel)
            ParamPanel->Refresh();
    } catch (const std::exception& e) {
        ShowError(errorText(e));
    }
}

void TForm4::PresetSaveClick() {
    TVstPlugIn* item = FirstPlugIn();
    if (!VstLoaded || !item)
        return;
    const QString chosen = ChoosePresetFile ? ChoosePresetFile(true) : QString();
    if (chosen.isEmpty())
        return;
    try {
        if (chosen.endsWith(QStringLiteral(".fxb"), Qt::CaseInsensitive))
            item->SaveBank(chosen.toStdString());
        else
            item->SavePreset(chosen.toStdString());
    } catch (const std::exception& e) {
        ShowError(errorText(e));
    }
}

void TForm4::VSTLoadClick() {
    const QString chosen = ChooseFile ? ChooseFile() : QString();
    if (chosen.isEmpty())
        return;
    try {
        LoadFVst(chosen.toStdString());
    } catch (const std::exception& e) {
        ShowError(errorText(e));
    }
}

void TForm4::VSTUnClick() {
    Timer1->stop();
    bridge_.VstActive.store(0);
    // Waits for a block inside the bridge to leave; later blocks never reach the plug-in.
    bridge_.Close();

    TVstPlugIns& plugIns = host_.VstPlugIns();
    TVstPlugIn* item = plugIns.First();
    if (!item || !item->Active())
        return;
    item->OnSizeWindow = nullptr;
    releaseForeignEditor();
    closeParameterPanel();
    item->setActive(false);
    plugIns.Delete(*item);

    VSTPresetLoad->setEnabled(false);
    VSTPresetSave->setEnabled(false);
    setClientSize(kEmptyClientWidth, kEmptyClientHeight);
    setWindowTitle(kEmptyCaption);
    VstProg->clear();
    VstLoaded = 0;
}

void TForm4::VSTEnaClick() {
    VSTEna->setChecked(!VSTEna->isChecked());
    bridge_.VstEnabled.store(VSTEna->isChecked() ? -1 : 0);
}

void TForm4::N_Click(int program) {
    TVstPlugIn* item = FirstPlugIn();
    if (!item)
        return;
    item->setProgramNr(program);
    const QList<QAction*> actions = VstProg->actions();
    const int programs = std::min<int>(item->numPrograms(), static_cast<int>(actions.size()));
    for (int i = 0; i < programs; ++i)
        actions[i]->setChecked(false);
    if (program >= 0 && program < actions.size())
        actions[program]->setChecked(true);
    if (ParamPanel)
        ParamPanel->Refresh();
}

void TForm4::Timer1Timer() {
    // What the playback's thread found but may not do itself: a new rate, more instances.
    bridge_.Sync();
    if (TVstPlugIn* item = FirstPlugIn()) {
        if (item->InHostProgram()) {
            item->PollHost();
            if (item->HostFailed()) {
                hostFailed(*item);
                return;
            }
            if (VstLoaded && stateTicks_-- <= 0) {
                stateTicks_ = kStateTicks;
                keepState(*item);
            }
        }
        item->Idle();
        item->EditIdle();
        const bool slowTick = ++ticks_ % kSlowTicks == 0;
        if (slowTick && item->EditVisible && VstLoaded) {
            // An editor that changed its rectangle without asking gets the window's size too.
            ERect rect = lastRect_;
            item->EditGetRect(rect);
            if (rect.left != lastRect_.left || rect.top != lastRect_.top ||
                rect.right != lastRect_.right || rect.bottom != lastRect_.bottom) {
                lastRect_ = rect;
                FitEditor(rect.right - rect.left, rect.bottom - rect.top);
            }
        }
        if (slowTick && ParamPanel)
            ParamPanel->Refresh();
    }
}

bool TForm4::embedForeignEditor(TVstPlugIn& item) {
    releaseForeignEditor();
    const std::uint64_t id = item.HostEditorWindow();
    if (id == 0 || QGuiApplication::platformName() != QStringLiteral("xcb"))
        return false;
    // Wine takes a window placed into another program's as embedded: it follows our window and
    // gets the mouse and the keyboard there.
    foreignEditor_ = QWindow::fromWinId(static_cast<WId>(id));
    if (!foreignEditor_)
        return false;
    EditorPanel->winId();
    foreignEditor_->setParent(EditorPanel->windowHandle());
    foreignEditor_->setPosition(0, 0);
    foreignEditor_->show();
    QTimer::singleShot(0, this, [this] { placeForeignEditor(); });
    return true;
}

void TForm4::placeForeignEditor() {
    TVstPlugIn* item = FirstPlugIn();
    if (!foreignEditor_ || !item)
        return;
    // Wine reads pointer positions on the screen against where it believes its window is, so
    // it is told; it then moves the window by as much inside ours, which is undone once its
    // request has reached the display.
    const QPoint at = EditorPanel->mapToGlobal(QPoint(0, 0));
    item->PlaceHostEditor(at.x(), at.y());
    const auto back = [this] {
#if QT_CONFIG(xcb)
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!foreignEditor_ || !x11 || !x11->connection())
            return;
        const std::uint32_t origin[] = {0, 0};
        xcb_configure_window(x11->connection(), static_cast<xcb_window_t>(foreignEditor_->winId()),
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, origin);
        xcb_flush(x11->connection());
#endif
    };
    QTimer::singleShot(100, this, back);
    QTimer::singleShot(400, this, back);
}

void TForm4::moveEvent(QMoveEvent* event) {
    ToolWindow::moveEvent(event);
    if (foreignEditor_)
        QTimer::singleShot(150, this, [this] { placeForeignEditor(); });
}

void TForm4::releaseForeignEditor() {
    // The window belongs to the plug-in's process: we only let go of it.
    delete foreignEditor_;
    foreignEditor_ = nullptr;
}

void TForm4::keepState(TVstPlugIn& item) {
    try {
        std::ostringstream out;
        item.SavePresetToStream(out);
        if (!item.HostFailed())
            lastState_ = out.str();
    } catch (...) {
        // the copy before stays
    }
}

void TForm4::showHostStatus(const QString& text) {
    HostStatus->setText(text);
    HostStatus->setVisible(!text.isEmpty());
    if (!text.isEmpty())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TForm4::hostFailed(TVstPlugIn& item) {
    if (failureShown_)
        return;
    failureShown_ = true;
    Timer1->stop();
    // The music goes on without the plug-in: blocks pass the stage untouched.
    bridge_.VstActive.store(0);
    bridge_.Close();
    VSTReload->setEnabled(true);
    releaseForeignEditor();
    if (item.EditVisible)
        item.CloseEdit();
    showHostStatus(errorText(VstError(item.HostFailedBecauseHung() ? kHostHung : kHostGone)) +
                   QStringLiteral(" ") +
                   QCoreApplication::translate("VstWindow", "可用菜单中的\"重新加载插件\"恢复。"));
}

void TForm4::ReloadClick() {
    if (!VstLoaded || VstPlugPath.empty())
        return;
    const std::string path = VstPlugPath;
    const std::string state = lastState_;
    try {
        LoadFVst(path);
        if (!state.empty()) {
            std::istringstream in(state);
            FirstPlugIn()->LoadPresetFromStream(in);
            lastState_ = state;
        }
        if (ParamPanel)
            ParamPanel->Refresh();
    } catch (const std::exception& e) {
        ShowError(errorText(e));
    }
}

void TForm4::OwnProcessClick() {
    // The mark was flipped by the action itself; it applies from the next load.
    SeparateProcess.store(VSTOwnProcess->isChecked());
}

void TForm4::SetTimePosition(double samplePos, double ppqPos) {
    if (bridge_.VstActive.load(std::memory_order_relaxed) == 0)
        return; // no plug-in processes, so nobody reads the clock
    TVstTimeInformation& time = host_.VstTimeInfo();
    time.setSamplePos(samplePos);
    time.setPpqPos(ppqPos);
}

void TForm4::FormCreate() {
    const core::SettingsFile& ini = settings_;
    place_.restore(*this, ini, "FormVST", x(), y());
    VSTEna->setChecked(ini.readBool("FormVST", "VstEna", true));
    VSTOwnProcess->setChecked(ini.readBool("FormVST", "OwnProcess", false));
    SeparateProcess.store(VSTOwnProcess->isChecked());
    const std::string plugFile = ini.readString("FormVST", "VstPlugFile", "");
    std::error_code ec;
    if (restorePlugIn_ && !plugFile.empty() && std::filesystem::exists(plugFile, ec)) {
        try {
            LoadFVst(plugFile);
            FirstPlugIn()->LoadPreset(StateFile().string());
        } catch (const std::exception& e) {
            // Shown once the program runs, so the window is created all the same (and a test
            // can catch the box before it appears).
            const QString text = errorText(e);
            QTimer::singleShot(0, this, [this, text] { ShowError(text); });
        }
    }
    if (ini.readBool("FormVST", "Visible", false))
        show();
}

void TForm4::FormDestroy() {
    try {
        core::SettingsFile& ini = settings_;
        const QPoint at = place_.toSave(*this);
        ini.writeInteger("FormVST", "Left", at.x());
        ini.writeInteger("FormVST", "Top", at.y());
        if (VstLoaded) {
            ini.writeString("FormVST", "VstPlugFile", VstPlugPath);
            if (TVstPlugIn* item = FirstPlugIn()) {
                if (item->InHostProgram()) {
                    // A failed process has no state to give: the last copy is written instead
                    // (also when it fails while giving it).
                    std::ostringstream out;
                    if (!item->HostFailed())
                        item->SavePresetToStream(out);
                    const std::string state = item->HostFailed() ? lastState_ : out.str();
                    std::string error;
                    if (!state.empty())
                        platform::writeFileAtomically(StateFile(), state, error);
                } else {
                    item->SavePreset(StateFile().string());
                }
            }
        } else if (restorePlugIn_) {
            // (a plug-in not restored this run stays named for the next one)
            ini.writeString("FormVST", "VstPlugFile", "");
        }
        ini.writeBool("FormVST", "VstEna", VSTEna->isChecked());
        ini.writeBool("FormVST", "OwnProcess", VSTOwnProcess->isChecked());
    } catch (...) {
        // what cannot be saved at exit is given up; the rest of the exit goes on
    }
}

void TForm4::visibilityChosen(bool visible) {
    try {
        settings_.writeBool("FormVST", "Visible", visible);
    } catch (...) {
    }
}

} // namespace orvanta::vst
