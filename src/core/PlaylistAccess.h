#pragma once
// The playlist as the player sees it: its rows and their paths, the row playing and the row
// highlighted. The playlist window implements it (and keeps the list's file); the player walks it
// for next, previous and the advance at a track's end.
//
// Threading: UI thread only.

#include <string>

namespace orvanta::core {

class PlaylistAccess {
public:
    virtual ~PlaylistAccess() = default;
    virtual int RowCount() const = 0;
    virtual int SelectedRow() const = 0; // -1 when no row is highlighted
    virtual void SelectRow(int row) = 0;
    virtual int PlaylistIndex() const = 0;
    virtual void SetPlaylistIndex(int row) = 0;
    // Appends a row; a name the playlist cannot keep (one that would not stay one line of its
    // file) is refused with a message, and the row count stays as it was.
    virtual void AddPlaylistEntry(const std::string& path) = 0;
    // The path of a row; empty for a row that does not exist.
    virtual std::string EntryPath(int row) const = 0;
};

} // namespace orvanta::core
