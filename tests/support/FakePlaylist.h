#pragma once
// A playlist in memory that records which rows the player opened.
#include "core/PlaylistAccess.h"

#include <string>
#include <vector>

namespace orvanta::testing {

struct FakePlaylist : core::PlaylistAccess {
    int RowCount() const override { return static_cast<int>(rows.size()); }
    int SelectedRow() const override { return selected; }
    void SelectRow(int row) override { selected = row; }
    int PlaylistIndex() const override { return index; }
    void SetPlaylistIndex(int row) override { index = row; }
    void AddPlaylistEntry(const std::string& path) override { rows.push_back(path); }
    std::string EntryPath(int row) const override {
        played.push_back(row);
        return row >= 0 && row < RowCount() ? rows[static_cast<std::size_t>(row)] : std::string();
    }
    std::vector<std::string> rows;
    mutable std::vector<int> played; // rows whose path the player asked for, to open them
    int selected = -1;
    int index = 0;
};

} // namespace orvanta::testing
