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

#include <algorithm>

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
};

QString errorText(const std::exception& e) {
    return QCoreApplication::translate("VstError", e.what());
}

} // namespace

QString TForm4::VSTDialogFilter() {
    // The descriptions already show their patterns, which is all Qt needs to read them.
    return QCoreApplication::translate("VstWindow", "VST音效插件(*.so);;所有文件(*.*)");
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
    item.setActive(true); // errors end the load here; the caller shows them
    if (item.IsInstrument()) {
        // It would make sound of its own and silence what plays; the item stays behind empty,
        // as after any failed load.
        item.Unload();
        throw VstError(kInstrument);
    }

    item.EditOpen(reinterpret_cast<void*>(EditorPanel->winId()), x11Display());
    setWindowTitle(QStringLiteral("VST Effect Plugins: ") +
                   QString::fromStdString(item.VendorString()) + QStringLiteral(" - ") +
                   QString::fromStdString(item.EffectName()));
    ERect rect{};
    item.EditGetRect(rect);
    lastRect_ = rect;
    const bool rectGiven = rect.right > rect.left && rect.bottom > rect.top;
    if (!item.HasOption(effFlagsHasEditor) || (!item.EditVisible && !rectGiven)) {
        // No editor to show: a panel of our own, so its parameters can still be changed.
        item.CloseEdit();
        EditorPanel->hide();
        ParamPanel = new VstParameterPanel(item, ClientArea);
        ClientArea->layout()->addWidget(ParamPanel);
    } else {
        setClientSize(std::max(rect.right - rect.left, 60), std::max(rect.bottom - rect.top, 0));
    }
    item.OnSizeWindow = [this](int width, int height) { return FitEditor(width, height); };

    fillProgramMenu(item, 0);

    host_.VstTimeInfo().setTempo(120.0);
    Timer1->start();

    bridge_.VstEnabled.store(VSTEna->isChecked() ? -1 : 0);
    bridge_.Attach(item);
    bridge_.VstActive.store(-1);
    VstLoaded = -1;
    VstPlugPath = fileName;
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
            if (TVstPlugIn* item = FirstPlugIn())
                item->SavePreset(StateFile().string());
        } else if (restorePlugIn_) {
            // (a plug-in not restored this run stays named for the next one)
            ini.writeString("FormVST", "VstPlugFile", "");
        }
        ini.writeBool("FormVST", "VstEna", VSTEna->isChecked());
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
