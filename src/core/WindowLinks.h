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

// The effect manager's handlers that put each switched-on effect on a new tempo channel with the
// window's current settings. The main window runs them, in a fixed order, for every new track.
class EffectsAccess {
public:
    virtual ~EffectsAccess() = default;
    virtual void ckrotateClick() = 0;  // left-right rotation
    virtual void ckhyClick() = 0;      // echo
    virtual void ckFlangesClick() = 0; // flanger
    virtual void CheckBox2Click() = 0; // equaliser
    virtual void chHxClick() = 0;      // reverb
    virtual void ckGjHyClick() = 0;    // advanced echo
    virtual void sldspeedChange() = 0; // tempo
    virtual void sldPitchChange() = 0; // pitch
    virtual void chkPhsClick() = 0;    // phaser
};

// Runs the handlers above in their order (the order decides the order of equal-priority
// effects on the channel).
inline void ReapplyEffects(EffectsAccess& effects) {
    effects.ckrotateClick();
    effects.ckhyClick();
    effects.ckFlangesClick();
    effects.CheckBox2Click();
    effects.chHxClick();
    effects.ckGjHyClick();
    effects.sldspeedChange();
    effects.sldPitchChange();
    effects.chkPhsClick();
}

// The hosted VST plug-in's musical time, fed by the main window's position timer while the VST
// stage runs.
class VstAccess {
public:
    virtual ~VstAccess() = default;
    // samplePos: position in frames of the track; ppqPos: position in quarter notes.
    virtual void SetTimePosition(double samplePos, double ppqPos) = 0;
};

} // namespace orvanta::core
