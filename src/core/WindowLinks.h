#pragma once
// What the main window needs from windows that sit in layers above it (the playlist, the effect
// manager). They implement these small interfaces and register with the main window after it is
// created, so the main window never depends on their code.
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
    virtual void AddPlaylistEntry(const std::string& path) = 0;
    // Opens the row's path and, when that works, announces it to the main window.
    virtual bool PlayPlaylistEntry(int row) = 0;
};

class EffectsAccess {
public:
    virtual ~EffectsAccess() = default;
    // Runs the effect handlers in their fixed order so every switched-on effect lands on the new
    // tempo channel with the window's current settings.
    virtual void ReapplyEffects() = 0;
};

} // namespace orvanta::core
