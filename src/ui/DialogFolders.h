#pragma once
// The folders the file dialogs start in: each kind of dialog remembers the folder of the last
// file chosen in it, across runs (section "Folders" of the settings file). Without one, or when
// it is gone, a dialog starts where such files usually are (the music folder for sound files,
// the usual VST folders for plug-ins), else in the user's home, never in whatever folder the
// process happens to run in.
//
// Threading: UI thread only.

#include "core/SettingsFile.h"

#include <QString>

namespace orvanta::ui {

class DialogFolders {
public:
    enum class Kind {
        OpenSound,  // the open and add dialogs of the main window and the playlist
        SaveSound,  // saving as WAVE and exporting what is heard
        VstPlugIn,  // loading a VST plug-in
        DspPlugIns, // the folder of Winamp DSP plug-ins
    };

    // `settings` must outlive this object.
    explicit DialogFolders(core::SettingsFile& settings) : settings_(settings) {}

    // The folder a dialog of this kind starts in.
    QString start(Kind kind) const;
    // A file (or, for DspPlugIns, a folder) was chosen: its folder is where the next dialog of
    // this kind starts, in this run and the next. An empty choice (cancel) changes nothing; a
    // settings file that cannot be written keeps the folder for this run only.
    void remember(Kind kind, const QString& chosen);

private:
    core::SettingsFile& settings_;
    QString remembered_[4];
};

} // namespace orvanta::ui
