#pragma once
// TFormList: the playlist window. Two parallel lists (the paths, kept as plain strings, and the
// numbered display texts in ListBox1), the index of the current entry, and PlayList.m3u in the
// home folder, read at creation and written on request and at exit. The player walks it through
// PlaylistAccess; a row the user plays is played by the player.
//
// Threading: UI thread only.

#include "core/PlaylistAccess.h"
#include "ui/ToolWindow.h"
#include "ui/WindowPlace.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orvanta::core {
class Player;
class SettingsFile;
} // namespace orvanta::core

namespace orvanta::playlist {

class TFormList : public ui::ToolWindow, public core::PlaylistAccess {
    Q_OBJECT
public:
    // `home` holds PlayList.m3u; `settings` must outlive the window (written when it is
    // destroyed). showErrors reports file errors to the user; by default an error box (tests
    // pass their own).
    TFormList(core::Player& player, core::SettingsFile& settings, std::filesystem::path home,
              std::function<void(const QString&)> showErrors = nullptr, QWidget* parent = nullptr);
    ~TFormList() override;

    // --- what the player relies on ---
    int RowCount() const override { return static_cast<int>(paths_.size()); }
    int SelectedRow() const override;
    void SelectRow(int row) override;
    int PlaylistIndex() const override { return playlistIndex_; }
    void SetPlaylistIndex(int row) override { playlistIndex_ = row; }
    void AddPlaylistEntry(const std::string& path) override;
    std::string EntryPath(int row) const override;
    // Plays the row through the player (the row becomes the current one).
    bool PlayPlaylistEntry(int row);

    // --- handlers ---
    void muAddFileClick();
    void AddChosenFiles(const std::vector<std::string>& paths); // the dialog's accepted files
    void DropFiles(const std::vector<std::string>& paths);      // files dropped on the window
    void ListBox1DblClick();
    void mumPlaysClick();
    void mudelsClick();
    void mudeladdClick();
    void mumsaveClick();

    const std::vector<std::string>& Paths() const { return paths_; }
    std::filesystem::path PlaylistPath() const;

    QListWidget* ListBox1;
    QPushButton *btninc, *btndec;
    QMenu* PopupMenu1;
    QAction *muAddFile, *mumPlays, *mudels, *mudeladd, *mumsave;

protected:
    void visibilityChosen(bool visible) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void FormCreate();
    void FormDestroy();
    // Highlights the current entry after a change, or entry 0 when the list holds one entry or
    // the index fell off the end.
    void settleHighlight();

    core::Player& player_;
    core::SettingsFile& settings_;
    std::filesystem::path home_;
    std::function<void(const QString&)> showError_;
    std::vector<std::string> paths_; // the path list
    bool unreadFile_ = false;        // the playlist file was there but could not be read
    int playlistIndex_ = 0;
};

} // namespace orvanta::playlist
