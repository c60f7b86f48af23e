#include "plugins/vst/UnitVST.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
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

// The X11 connection the plug-in's editor is drawn on; 0 on other platforms (offscreen tests).
VstIntPtr x11Display() {
#if QT_CONFIG(xcb)
    if (auto* app =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        return reinterpret_cast<VstIntPtr>(app->display());
#endif
    return 0;
}

} // namespace

QString TForm4::VSTDialogFilter() {
    // The descriptions already show their patterns, which is all Qt needs to read them.
    return QCoreApplication::translate("VstWindow", "VST音效插件(*.so);;所有文件(*.*)");
}

TForm4::TForm4(TVstHost& host, VstBridge& bridge, core::Playback& playback,
               core::SettingsFile& settings, std::filesystem::path home, QWidget* parent)
    : ToolWindow(kEmptyCaption, parent), host_(host), bridge_(bridge), playback_(playback),
      settings_(settings), home_(std::move(home)) {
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
    VstProg = MainMenu1->addMenu(QCoreApplication::translate("VstWindow", "效果预置"));
    connect(VSTLoad, &QAction::triggered, this, &TForm4::VSTLoadClick);
    connect(VSTUn, &QAction::triggered, this, &TForm4::VSTUnClick);
    // A checkable action flips its own mark before the handler runs; the handler does the flip.
    connect(VSTEna, &QAction::triggered, this, [this] {
        VSTEna->setChecked(!VSTEna->isChecked());
        VSTEnaClick();
    });

    EditorPanel = new QWidget(this);
    EditorPanel->setObjectName(QStringLiteral("EditorPanel"));
    // The plug-in's editor becomes a child of this widget's own X11 window.
    EditorPanel->setAttribute(Qt::WA_NativeWindow);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(MainMenu1);
    layout->addWidget(EditorPanel);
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

void TForm4::LoadFVst(const std::string& fileName) {
    if (VstLoaded)
        VSTUnClick();
    TVstPlugIns& plugIns = host_.VstPlugIns();
    // The item an earlier failed load left behind is used again.
    if (plugIns.Count() == 0)
        plugIns.Add();
    TVstPlugIn& item = *plugIns.First();
    item.DLLFileName = fileName;
    item.setActive(true); // errors end the load here; the caller shows them

    item.EditOpen(reinterpret_cast<void*>(EditorPanel->winId()), x11Display());
    setWindowTitle(QStringLiteral("VST Effect Plugins: ") +
                   QString::fromStdString(item.VendorString()) + QStringLiteral(" - ") +
                   QString::fromStdString(item.EffectName()));
    ERect rect{};
    item.EditGetRect(rect);
    setClientSize(std::max(rect.right - rect.left, 60), std::max(rect.bottom - rect.top, 0));

    const int programs = std::min(item.numPrograms(), kMaxProgramItems);
    for (int i = 0; i < programs; ++i) {
        item.setProgramNr(i);
        const QString caption = QString::asprintf("%.3d", i) + QStringLiteral(" - ") +
                                QString::fromStdString(item.ProgramName());
        QAction* action = VstProg->addAction(caption);
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, i] { N_Click(i); });
    }
    item.setProgramNr(0);

    host_.VstTimeInfo().setTempo(120.0);
    Timer1->start();

    bridge_.VstEnabled.store(VSTEna->isChecked() ? -1 : 0);
    bridge_.Attach(item);
    bridge_.VstActive.store(-1);
    VstLoaded = -1;
    VstPlugPath = fileName;
}

void TForm4::VSTLoadClick() {
    const QString chosen = ChooseFile ? ChooseFile() : QString();
    if (chosen.isEmpty())
        return;
    try {
        LoadFVst(chosen.toStdString());
    } catch (const std::exception& e) {
        ShowError(QString::fromStdString(e.what()));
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
    item->setActive(false);
    plugIns.Delete(*item);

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
}

void TForm4::Timer1Timer() {
    if (TVstPlugIn* item = FirstPlugIn()) {
        item->Idle();
        item->EditIdle();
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
    if (!plugFile.empty() && std::filesystem::exists(plugFile, ec)) {
        try {
            LoadFVst(plugFile);
            FirstPlugIn()->LoadPreset(StateFile().string());
        } catch (const std::exception& e) {
            // Shown once the program runs, so the window is created all the same (and a test
            // can catch the box before it appears).
            const QString text = QString::fromStdString(e.what());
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
        } else {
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
