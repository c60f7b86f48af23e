#include "plugins/winamp/DspPage.h"

#include "core/Playback.h"
#include "platform/FileSearch.h"
#include "platform/LibraryProbe.h"
#include "plugins/winamp/WaWinClass.h"
#include "ui/ToolWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTreeWidget>
#include <QVariant>

#include <algorithm>

namespace orvanta::winamp {

namespace {
#ifdef _WIN32
constexpr char LibraryPattern[] = "dsp_*.dll";
#else
constexpr char LibraryPattern[] = "dsp_*.so";
#endif

// Where the hidden list keeps a row's modules as the probe reported them.
constexpr int ModulesRole = Qt::UserRole;

// What the probe reported of a DSP library: its description and its modules' descriptions.
struct ProbedLibrary {
    QString description;
    QStringList modules;
};

ProbedLibrary readProbeReport(const std::string& text) {
    ProbedLibrary library;
    for (const QString& line : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("L ")))
            library.description = line.mid(2);
        else if (line.startsWith(QLatin1String("M ")) && library.modules.size() < 8)
            library.modules << line.mid(2);
    }
    return library;
}
} // namespace

TDspPage::TDspPage(const DspPageControls& controls, core::Playback& playback, DspStage& stage,
                   const std::vector<std::filesystem::path>& folders, QWidget* window, bool listNow)
    : QObject(window), c_(controls), playback_(playback), stage_(stage), window_(window) {
    stage_.Switch.store(false, std::memory_order_seq_cst);
    stage_.wait();
    stage_.setModule(&TDspPage::ModifyDspStage, this);
    playback_.setStage(core::StageSlot::Dsp, &stage_);

    // While a module runs, a look now and then whether the stage had to give it up.
    watch_.setInterval(250);
    connect(&watch_, &QTimer::timeout, this, &TDspPage::checkModule);
    connect(c_.Button1, &QPushButton::clicked, this, &TDspPage::Button1Click);
    connect(c_.Button2, &QPushButton::clicked, this, &TDspPage::Button2Click);
    connect(c_.Button3, &QPushButton::clicked, this, &TDspPage::Button3Click);
    connect(c_.Button4, &QPushButton::clicked, this, &TDspPage::Button4Click);
    connect(c_.ListView1, &QTreeWidget::itemSelectionChanged, this, &TDspPage::ListView1Change);
    // toggled, not clicked: a box set from code runs its handler too, as the window expects.
    connect(c_.CheckBox1, &QCheckBox::toggled, this, &TDspPage::CheckBox1Click);
    if (c_.clr)
        connect(c_.clr, &QAction::triggered, this, &TDspPage::clrClick);
    const QObject* owned[] = {c_.Edit1,     c_.Button1,  c_.Button2,   c_.Button3,   c_.Button4,
                              c_.ListView1, c_.ListBox1, c_.ComboBox1, c_.CheckBox1, c_.clr};
    for (const QObject* control : owned)
        if (control)
            connect(control, &QObject::destroyed, this, [this] { controlsGone_ = true; });

    std::error_code ec;
    for (std::size_t i = 0; listNow && i < folders.size(); ++i) {
        const std::filesystem::path plugins = folders[i] / "Plugins";
        if (i == 0 || std::filesystem::is_directory(plugins, ec))
            ScanDspDirectory(QString::fromStdString(plugins.string()));
    }
    // The folder shown is the program's own; the others only add their rows.
    if (!folders.empty())
        c_.Edit1->setText(QString::fromStdString((folders.front() / "Plugins").string()));
}

TDspPage::~TDspPage() {
    stage_.Switch.store(false, std::memory_order_seq_cst);
    // A module that does not come back is left as it is; the loader keeps its library mapped.
    if (!stage_.wait())
        running_.AbandonDspLibrary();
}

int TDspPage::ModifyDspStage(void* context, int module, std::int16_t* block, int frames, int bits,
                             int channels, int rate) {
    auto* page = static_cast<TDspPage*>(context);
    // The block passes as it came while no library is loaded.
    if (!page->running_.DspLoaded())
        return DspStage::kLeaveBlock;
    InsideDspStage inside;
    bool faulted = false;
    const int answer =
        page->running_.ModifyDspSamples(module, block, frames, bits, channels, rate, faulted);
    // Nothing of the page is touched after the module's return: a module given up for not
    // answering may return long after the page is gone. After a fault the stage switches itself
    // off until "开关" is set again; the box itself keeps its tick.
    if (faulted)
        return DspStage::kFaulted;
    return answer < 0 ? DspStage::kLeaveBlock : answer;
}

void TDspPage::ScanDspDirectory(const QString& folder) {
    c_.Edit1->setText(folder);
    std::vector<std::filesystem::path> files =
        platform::findFiles(std::filesystem::path(folder.toStdString()), LibraryPattern);
    // The file system lists in no useful order; by name the list reads the same every time.
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.filename() < b.filename(); });
    for (const std::filesystem::path& path : files) {
        // Looked at in a process of its own first: a file that is no library, or a library
        // whose loading ends, hangs or crashes that process, is listed without a description
        // or modules, and this process never maps it.
        const platform::ProbeReport report = platform::LibraryProbe::probe("dsp", path);
        auto* item = new QListWidgetItem(QString::fromStdString(path.string()));
        QString description;
        if (!report.offered()) {
            item->setData(ModulesRole, QStringList());
        } else if (!report.text.empty()) {
            const ProbedLibrary probed = readProbeReport(report.text);
            description = probed.description;
            item->setData(ModulesRole, probed.modules);
        } else {
            lister_.LoadDspLibrary(path.string(), nullptr);
            description = QString::fromStdString(lister_.GetDspLibraryDescription());
            lister_.FreeDspLibrary();
        }
        c_.ListBox1->addItem(item);
        auto* row = new QTreeWidgetItem(c_.ListView1);
        row->setText(0, description);
        row->setText(1, QString::fromStdString(path.filename().string()));
    }
}

QString TDspPage::BrowseForDspDirectory(const QString& title) {
    if (chooseFolder)
        return chooseFolder(title);
    // The effect manager's dialog folders, when the program gave it any.
    const auto* tool = qobject_cast<const ui::ToolWindow*>(window_);
    const QString start = tool ? tool->dialogStart(ui::DialogFolders::Kind::DspPlugIns) : QString();
    const QString folder =
        QFileDialog::getExistingDirectory(window_, title, start, QFileDialog::ShowDirsOnly);
    if (tool)
        tool->dialogChosen(ui::DialogFolders::Kind::DspPlugIns, folder);
    return folder;
}

void TDspPage::Button1Click() {
    if (controlsGone())
        return;
    const QString folder =
        BrowseForDspDirectory(QCoreApplication::translate("DspPage", "请选择有Dsp*.dll的目录"));
    if (folder.isEmpty())
        return;
    ScanDspDirectory(folder);
    c_.Edit1->setText(folder);
}

int TDspPage::selectedRow() const {
    const QList<QTreeWidgetItem*> selected = c_.ListView1->selectedItems();
    if (selected.isEmpty())
        return -1;
    const int row = c_.ListView1->indexOfTopLevelItem(selected.front());
    return row >= 0 && row < c_.ListBox1->count() ? row : -1;
}

void TDspPage::ListView1Change() {
    if (controlsGone())
        return;
    c_.ComboBox1->clear();
    const int row = selectedRow();
    if (row < 0)
        return;
    const QVariant probed = c_.ListBox1->item(row)->data(ModulesRole);
    if (probed.isValid()) {
        c_.ComboBox1->addItems(probed.toStringList());
    } else {
        lister_.LoadDspLibrary(c_.ListBox1->item(row)->text().toStdString(), nullptr);
        for (int index = 0; index < lister_.GetDspModuleCount(); ++index)
            c_.ComboBox1->addItem(QString::fromStdString(lister_.GetDspModuleDescription(index)));
        lister_.FreeDspLibrary();
    }
    if (c_.ComboBox1->count() > 0)
        c_.ComboBox1->setCurrentIndex(0);
}

void TDspPage::Button3Click() {
    if (controlsGone())
        return;
    if (c_.ComboBox1->count() == 0 || DspStarted_)
        return;
    const int row = selectedRow();
    if (row < 0)
        return;
    // Looked at again: the file may have changed since it was listed. (One that is gone
    // starts nothing, as before: the stage passes the sound until "关闭插件".)
    const std::string path = c_.ListBox1->item(row)->text().toStdString();
    const platform::ProbeReport report = platform::LibraryProbe::probe("dsp", path);
    if (!report.offered() && report.outcome != platform::ProbeReport::Outcome::Missing) {
        tell(QCoreApplication::translate("DspPage", "无法加载音效插件: %1")
                 .arg(c_.ListBox1->item(row)->text()));
        return;
    }
    stage_.resume(); // a module given up before does not keep the next one from running
    QObject* owner = window_ ? static_cast<QObject*>(window_) : this;
    const int x = window_ ? window_->x() : 0;
    const int y = window_ ? window_->y() : 0;
    moduleWindow_ = CreateWinampWindow(owner, playback_,
                                       core::FileNamePart(playback_.SourceInfo().fileName), x, y);
    running_.LoadDspLibrary(path, moduleWindow_->handle());
    // A started module's library stays mapped for the rest of the run: a thread of its own may
    // still run its code (or ask the host) after Quit.
    running_.KeepDspLibraryMapped();
    const int index = c_.ComboBox1->currentIndex();
    stage_.ModuleIndex.store(index);
    if (!running_.InitDspModule(index)) {
        // A module that faults while it starts is not started: nothing of it runs, and its
        // library stays mapped (its code may be referenced still) but is no longer ours.
        running_.AbandonDspLibrary();
        return;
    }
    c_.ComboBox1->setEnabled(false);
    c_.ListView1->setEnabled(false);
    stage_.Switch.store(c_.CheckBox1->isChecked(), std::memory_order_seq_cst);
    DspStarted_ = true;
    c_.Button1->setEnabled(false);
    watch_.start();
}

void TDspPage::checkModule() {
    if (DspStarted_ && stage_.abandoned())
        giveUpModule();
}

void TDspPage::giveUpModule() {
    // Neither Quit nor unloading: the module is still inside a call, so its library stays
    // mapped for the rest of the run and the module is never called again.
    stage_.Switch.store(false, std::memory_order_seq_cst);
    running_.AbandonDspLibrary();
    settleIdle();
    tell(QCoreApplication::translate("DspPage",
                                     "音效插件没有响应,已被停用。\n它在本次运行中不会再被调用。"));
}

void TDspPage::settleIdle() {
    watch_.stop();
    DspStarted_ = false;
    if (controlsGone())
        return;
    c_.ComboBox1->setEnabled(true);
    c_.ListView1->setEnabled(true);
    c_.Button1->setEnabled(true);
}

void TDspPage::tell(const QString& text) {
    if (showMessage) {
        showMessage(text);
        return;
    }
    // Not modal: the sound and the windows go on while it is shown.
    auto* box =
        new QMessageBox(QMessageBox::Warning, QCoreApplication::translate("DspPage", "音效插件"),
                        text, QMessageBox::Ok, window_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TDspPage::Button2Click() {
    if (controlsGone())
        return;
    if (c_.ComboBox1->count() == 0 || !DspStarted_)
        return;
    // The selector is disabled while started, so the started module is the one shown.
    if (!running_.ConfigDspModule(stage_.ModuleIndex.load())) {
        // Treated like a fault while processing: the stage goes off, the page stays usable.
        stage_.Switch.store(false, std::memory_order_seq_cst);
    }
}

void TDspPage::CheckBox1Click() {
    if (controlsGone())
        return;
    if (DspStarted_)
        stage_.Switch.store(c_.CheckBox1->isChecked(), std::memory_order_seq_cst);
}

void TDspPage::Button4Click() {
    if (controlsGone())
        return;
    if (!DspStarted_)
        return;
    stage_.Switch.store(false, std::memory_order_seq_cst);
    if (!stage_.wait()) {
        giveUpModule();
        return;
    }
    if (running_.QuitDspModule(stage_.ModuleIndex.load()))
        running_.FreeDspLibrary();
    else
        running_.AbandonDspLibrary(); // Quit faulted: whatever it left running keeps its code
    settleIdle();
}

void TDspPage::clrClick() {
    if (controlsGone())
        return;
    // A started module keeps running and can still be stopped: it lives in running_.
    c_.ListView1->clear();
    c_.ListBox1->clear();
    c_.ComboBox1->clear();
}

} // namespace orvanta::winamp
