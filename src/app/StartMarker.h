#pragma once
// Remembers a start that did not finish: a plug-in whose loading ends or hangs the program
// would otherwise do so at every start. The marker file is written in the settings folder before
// the plug-ins are restored and removed once the main window is up; a start that finds it left
// behind restores neither the VST plug-in nor the DSP folder's list, and says so. The settings
// stay as they are, so the start after that restores them again.
//
// Threading: UI thread only.

#include <filesystem>

namespace orvanta::app {

class StartMarker {
public:
    static constexpr const char* kFileName = "Orvanta.starting";

    // Notes whether the previous start left its marker, and writes this start's.
    explicit StartMarker(std::filesystem::path home);
    bool previousStartUnfinished() const { return previousUnfinished_; }
    // This start got as far as its window: the marker goes.
    void finished();

private:
    std::filesystem::path file_;
    bool previousUnfinished_ = false;
};

} // namespace orvanta::app
