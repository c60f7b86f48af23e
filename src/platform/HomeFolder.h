#pragma once
// The program's home folder: where Orvanta.ini and PlayList.m3u live; and the folders of the
// program's own files (AddIns/ and Plugins/).
//
// Threading: plain functions, safe from any thread; homeFolder() touches the environment and the
// file system, so call it from the UI thread at start-up and keep the result.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::platform {

// The folder that holds the running executable (portable installs keep their files there).
std::filesystem::path executableFolder();

// What decides the home folder, gathered so the rule can be tested without touching the process.
struct HomeFolderInputs {
    std::optional<std::string> orvantaHome;   // ORVANTA_HOME
    std::filesystem::path executableFolder;   // folder of the executable
    std::optional<std::string> xdgConfigHome; // XDG_CONFIG_HOME
    std::optional<std::string> userHome;      // HOME
    bool installed = false;                   // the executable is an installed copy
};

// The rule: ORVANTA_HOME when set and not empty; otherwise the executable's folder when it is
// writable and not an installed copy (portable use); otherwise $XDG_CONFIG_HOME/orvanta, falling
// back to $HOME/.config/orvanta as the XDG rules say.
std::filesystem::path
resolveHomeFolder(const HomeFolderInputs& in,
                  const std::function<bool(const std::filesystem::path&)>& isWritable);

// The home folder of this process, created when missing. Ends with no separator.
std::filesystem::path homeFolder();

// An installed copy runs from <prefix>/bin and keeps its add-ins and plug-ins in
// <prefix>/lib/orvanta (the relative path is fixed when the program is built). Returns that folder
// when it exists beside the given executable folder, otherwise an empty path (a copy that runs from
// its own folder, such as the build tree).
std::filesystem::path installedProgramFolder(const std::filesystem::path& executableFolder);

// The folders whose AddIns/ and Plugins/ the program uses, in the order they are searched: first
// the program's own (an installed copy's files folder, else the executable's folder, where a
// build or an unpacked copy keeps them), then the home folder when it is another one, so a user
// may add their own. `installed` is installedProgramFolder() of the executable's folder.
std::vector<std::filesystem::path> programFilesFolders(const std::filesystem::path& installed,
                                                       const std::filesystem::path& executable,
                                                       const std::filesystem::path& home);
// The same for this process.
std::vector<std::filesystem::path> programFilesFolders(const std::filesystem::path& home);

// True when the current user may create files in the folder.
bool isWritableFolder(const std::filesystem::path& folder);

} // namespace orvanta::platform
