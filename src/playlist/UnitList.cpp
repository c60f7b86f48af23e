/*
 * Shows the playlist in a small tool window and keeps it in step with the file on disk. paths_
 * holds the full paths and ListBox1 their display texts, row for row, so an edit has to change
 * both and then tell the player through playlistEdited(). Construction reads the file and
 * destruction writes it back. Files from the dialog and from a drop both pass through
 * AddPlaylistEntry(), and playlistIndex_ remembers the row that the highlight returns to after a
 * drop or a deletion.
 */
#include "playlist/UnitList.h"

#include "core/Player.h"
#include "core/SettingsFile.h"
#include "playlist/PlaylistFile.h"
#include "playlist/UnitDrag.h"
#include "ui/DialogFilter.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeData>

namespace orvanta::playlist {

namespace {
// The settings section of Left, Top and Visible; with another name the values stored so far would
// no longer be found.
const char* kSection = "FormList";
}

TFormList::TFormList(core::Player& player, core::SettingsFile& settings, std::filesystem::path home,
                     std::function<void(const QString&)> showErrors, QWidget* parent)
    : ToolWindow(QCoreApplication::translate("PlaylistWindow", "播放列表"), parent),
      player_(player), settings_(settings), home_(std::move(home)),
      showError_(std::move(showErrors)) {
    setObjectName(QStringLiteral("FormList"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(240, 259);
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("WenQuanYi Micro Hei")});
    // Set in pixels, like the fixed geometry of the window and its controls, so the text keeps its
    // proportion to them whatever the font DPI.
    font.setPixelSize(11);
    setFont(font);

    ListBox1 = new QListWidget(this);
    ListBox1->setGeometry(13, 6, 215, 223);
    ListBox1->setUniformItemSizes(true); // large lists stay fast
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QPalette pal = ListBox1->palette();
    pal.setColor(QPalette::Base, QColor(64, 64, 64));
    pal.setColor(QPalette::Text, Qt::white);
    ListBox1->setPalette(pal);
    // Without this policy the list does not emit customContextMenuRequested, and the popup menu
    // connected below would not open.
    ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);

    btninc = new QPushButton(QStringLiteral("+"), this);
    btninc->setGeometry(15, 235, 21, 17);
    btninc->setToolTip(QCoreApplication::translate("PlaylistWindow", "添加音频文件"));
    btndec = new QPushButton(QStringLiteral("-"), this);
    btndec->setGeometry(45, 235, 21, 17);
    btndec->setToolTip(QCoreApplication::translate("PlaylistWindow", "删除列表里的一个条目"));

    PopupMenu1 = new QMenu(this);
    muAddFile =
        PopupMenu1->addAction(QCoreApplication::translate("PlaylistWindow", "添加文件...."));
    mumPlays =
        PopupMenu1->addAction(QCoreApplication::translate("PlaylistWindow", "播放选中的文件"));
    PopupMenu1->addSeparator();
    QMenu* mudel0 = PopupMenu1->addMenu(QCoreApplication::translate("PlaylistWindow", "删除"));
    mudels = mudel0->addAction(QCoreApplication::translate("PlaylistWindow", "删除选中"));
    mudeladd = mudel0->addAction(QCoreApplication::translate("PlaylistWindow", "删除全部"));
    mumsave = PopupMenu1->addAction(
        QCoreApplication::translate("PlaylistWindow", "立即保存当前播放列表状态"));

    connect(ListBox1, &QListWidget::itemDoubleClicked, this, &TFormList::ListBox1DblClick);
    connect(ListBox1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(ListBox1->mapToGlobal(at)); });
    // The buttons and the menu actions share their slots, so a change to adding or deleting
    // reaches both.
    connect(btninc, &QPushButton::clicked, this, &TFormList::muAddFileClick);
    connect(btndec, &QPushButton::clicked, this, &TFormList::mudelsClick);
    connect(muAddFile, &QAction::triggered, this, &TFormList::muAddFileClick);
    connect(mumPlays, &QAction::triggered, this, &TFormList::mumPlaysClick);
    connect(mudels, &QAction::triggered, this, &TFormList::mudelsClick);
    connect(mudeladd, &QAction::triggered, this, &TFormList::mudeladdClick);
    connect(mumsave, &QAction::triggered, this, &TFormList::mumsaveClick);

    // This has to be in place before FormCreate(), which reports an unreadable playlist through
    // showError_; calling an empty std::function throws.
    if (!showError_)
        showError_ = [this](const QString& text) {
            QMessageBox::critical(this, QCoreApplication::translate("PlaylistWindow", "出错了"),
                                  text);
        };
    FormCreate();
}

// The child widgets are deleted later, by the base class, so the window is still whole while its
// place and list are saved.
TFormList::~TFormList() {
    FormDestroy();
}

std::filesystem::path TFormList::PlaylistPath() const {
    return home_ / "PlayList.m3u";
}

void TFormList::FormCreate() {
    core::SettingsFile& ini = settings_;
    place_.restore(*this, ini, kSection, 192, 107);
    // Long texts scroll sideways up to twice the list's width.
    ListBox1->setMinimumWidth(0);
    setAcceptDrops(true);

    // A missing file gives an empty list without an exception. Only a file that is there but
    // unreadable or not text comes to the handler, and unreadFile_ then keeps FormDestroy() from
    // overwriting it with nothing.
    try {
        paths_ = ReadPlaylistFile(PlaylistPath());
    } catch (const PlaylistFileError& e) {
        paths_.clear();
        unreadFile_ = true;
        showError_(QString::fromStdString(e.what()));
    }
    // The texts are gathered first and added in one call. Numbers start at 1, so paths_[0] shows
    // as "001-" and its file name.
    QStringList texts;
    texts.reserve(static_cast<int>(paths_.size()));
    for (std::size_t i = 0; i < paths_.size(); ++i)
        texts << QString::fromStdString(EntryDisplayText(static_cast<int>(i + 1), paths_[i]));
    ListBox1->addItems(texts);
    if (paths_.size() == 1) {
        playlistIndex_ = 0;
        SelectRow(0);
    }
    if (ini.readBool(kSection, "Visible", false))
        show();
}

// Runs from the destructor, where an escaping exception would end the program, hence the handler
// for everything. A list that was read properly and then emptied by the user is still written, as
// an empty file.
void TFormList::FormDestroy() {
    try {
        core::SettingsFile& ini = settings_;
        const QPoint at = place_.toSave(*this);
        ini.writeInteger(kSection, "Left", at.x());
        ini.writeInteger(kSection, "Top", at.y());
        // A file that could not be read is not replaced by the empty list that stood for it;
        // once the user has put entries in, they are what is saved.
        if (!(unreadFile_ && paths_.empty()))
            WritePlaylistFile(PlaylistPath(), paths_);
    } catch (...) {
        // at exit a failed save is given up silently
    }
}

// Stores the value FormCreate() reads to decide whether to show the window. A failed write is
// dropped, since it costs no more than that remembered state.
void TFormList::visibilityChosen(bool visible) {
    try {
        settings_.writeBool(kSection, "Visible", visible);
    } catch (...) {
    }
}

// Asks for the selection, not the current row, because Qt lets a row be current without being
// selected. Returns -1 when nothing is selected, which callers must check before using it as an
// index.
int TFormList::SelectedRow() const {
    const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
    return selected.isEmpty() ? -1 : ListBox1->row(selected.first());
}

void TFormList::SelectRow(int row) {
    // A row outside the list clears both the selection and the current row, so callers may pass an
    // index that has gone stale, or 0 for an empty list.
    if (row < 0 || row >= ListBox1->count()) {
        ListBox1->clearSelection();
        ListBox1->setCurrentRow(-1);
        return;
    }
    ListBox1->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

void TFormList::AddPlaylistEntry(const std::string& path) {
    // The file keeps one entry a line, so a name holding a line end (or a NUL, where a line is
    // read up to) would come back as other names, or as none.
    if (path.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        showError_(QCoreApplication::translate("PlaylistWindow",
                                               "文件名里含有换行符,不能加入播放列表:\n%1")
                       .arg(QString::fromStdString(path).simplified()));
        return;
    }
    // The path and its row are added together, before the player is told, so paths_ and ListBox1
    // already agree when playlistEdited() runs.
    paths_.push_back(path);
    // count() is taken before the row goes in: with two rows present the new one is numbered 003.
    ListBox1->addItem(QString::fromStdString(EntryDisplayText(ListBox1->count() + 1, path)));
    player_.playlistEdited();
}

std::string TFormList::EntryPath(int row) const {
    // An index outside the list gives an empty string instead of reading past paths_.
    if (row < 0 || row >= RowCount())
        return {};
    return paths_[static_cast<std::size_t>(row)];
}

bool TFormList::PlayPlaylistEntry(int row) {
    if (row < 0 || row >= RowCount())
        return false;
    return player_.open(EntryPath(row), false);
}

void TFormList::muAddFileClick() {
    const QStringList chosen = QFileDialog::getOpenFileNames(
        this, QCoreApplication::translate("PlaylistWindow", "选择需要添加的文件,可多选"),
        dialogStart(ui::DialogFolders::Kind::OpenSound), ui::DialogFilter(player_.audioFilter()),
        nullptr, QFileDialog::ReadOnly);
    // A cancelled dialog returns an empty list; leaving here keeps the remembered folder as it was
    // and makes chosen.front() below valid.
    if (chosen.isEmpty())
        return;
    dialogChosen(ui::DialogFolders::Kind::OpenSound, chosen.front());
    std::vector<std::string> paths;
    for (const QString& p : chosen)
        paths.push_back(p.toStdString());
    AddChosenFiles(paths);
}

void TFormList::AddChosenFiles(const std::vector<std::string>& paths) {
    for (const std::string& p : paths)
        AddPlaylistEntry(p);
    // Only a list that now holds exactly one entry gets its row selected. Adding one file to an
    // empty list highlights it; adding three leaves the selection alone, unlike DropFiles().
    if (RowCount() == 1) {
        playlistIndex_ = 0;
        SelectRow(0);
    }
}

// Puts the highlight back on playlistIndex_ after rows have come or gone. If playlistIndex_ is 4
// and a deletion leaves four rows, SelectRow(4) clears the selection, then 4 > 3 holds, so the
// index falls back to 0 and the first row is selected. In an empty list SelectRow(0) finds no row
// and nothing stays selected.
void TFormList::settleHighlight() {
    if (RowCount() == 1) {
        playlistIndex_ = 0;
        SelectRow(0);
    } else {
        SelectRow(playlistIndex_);
    }
    if (playlistIndex_ > RowCount() - 1) {
        playlistIndex_ = 0;
        SelectRow(0);
    }
}

void TFormList::DropFiles(const std::vector<std::string>& paths) {
    for (const std::string& p : paths)
        AddPlaylistEntry(p);
    settleHighlight();
}

void TFormList::dragEnterEvent(QDragEnterEvent* event) {
    // Qt delivers no drop unless the drag is accepted here. Web addresses pass this test too, but
    // DroppedFileNames() skips them, so a drop may add nothing.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TFormList::dropEvent(QDropEvent* event) {
    DropFiles(DroppedFileNames(event->mimeData()));
    event->acceptProposedAction();
}

void TFormList::ListBox1DblClick() {
    const int row = SelectedRow();
    if (row < 0)
        return;
    // The remembered row moves only when the player reports that it opened the file; after a
    // failure the highlight still returns to the earlier one.
    if (PlayPlaylistEntry(row))
        playlistIndex_ = row;
}

void TFormList::mumPlaysClick() {
    ListBox1DblClick();
}

void TFormList::mudelsClick() {
    if (RowCount() == 0)
        return;
    const int row = SelectedRow();
    // With nothing selected no entry is removed, but the highlight is still settled below, so the
    // button then just selects the remembered row.
    if (row >= 0) {
        paths_.erase(paths_.begin() + row);
        // takeItem() removes the row and hands the item to the caller, so without the delete it
        // would leak.
        delete ListBox1->takeItem(row);
        player_.playlistEdited();
    }
    settleHighlight();
}

void TFormList::mudeladdClick() {
    paths_.clear();
    ListBox1->clear();
    // Back to the first row, so the index does not point past the end of whatever is added next.
    playlistIndex_ = 0;
    player_.playlistEdited();
}

void TFormList::mumsaveClick() {
    // Unlike the save at exit, a failure here is shown to the user, and the exception must not
    // travel on into Qt's event handling.
    try {
        WritePlaylistFile(PlaylistPath(), paths_);
    } catch (const PlaylistFileError& e) {
        showError_(QString::fromStdString(e.what()));
    }
}

} // namespace orvanta::playlist
