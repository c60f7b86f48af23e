/*
 * Works out the folder the program writes to and the folders its program files are looked up in.
 * Both answers start from the executable's folder and from whether an installed folder exists
 * relative to it. homeFolder gathers these and the environment, lets resolveHomeFolder choose, and
 * creates the chosen folder. The choice itself gets its inputs and the write test as arguments, so
 * it reads no environment variable and touches no disk on its own.
 */
#include "platform/HomeFolder.h"

#include <cstdlib>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace orvanta::platform {
namespace fs = std::filesystem;

namespace {
// A variable set to an empty string counts as unset.
std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}
} // namespace

fs::path executableFolder() {
    std::error_code ec;
#ifdef _WIN32
    wchar_t buffer[32768];
    DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
    fs::path exe = n > 0 ? fs::path(std::wstring(buffer, n)) : fs::current_path(ec);
#else
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return fs::current_path(ec);
#endif
    return exe.parent_path();
}

bool isWritableFolder(const fs::path& folder) {
#ifdef _WIN32
    return _waccess(folder.c_str(), 2) == 0;
#else
    return ::access(folder.c_str(), W_OK) == 0;
#endif
}

fs::path resolveHomeFolder(const HomeFolderInputs& in,
                           const std::function<bool(const fs::path&)>& isWritable) {
    if (in.orvantaHome && !in.orvantaHome->empty())
        return fs::path(*in.orvantaHome);
    // A copy that is not installed keeps its files beside the executable if it can write there;
    // otherwise the user's configuration folders are tried.
    if (!in.installed && !in.executableFolder.empty() && isWritable(in.executableFolder))
        return in.executableFolder;
    // An XDG_CONFIG_HOME that is not absolute must be ignored (XDG base directory rules).
    if (in.xdgConfigHome && fs::path(*in.xdgConfigHome).is_absolute())
        return fs::path(*in.xdgConfigHome) / "orvanta";
    if (in.userHome && !in.userHome->empty())
        return fs::path(*in.userHome) / ".config" / "orvanta";
    // Last resort without any usable variable: this folder may be unwritable, or empty if it could
    // not be found.
    return in.executableFolder;
}

#ifndef ORVANTA_INSTALLED_FILES_RELATIVE
// Relative to the executable's folder, and the build may define another value: "/usr/bin" leads to
// "/usr/lib/orvanta".
#define ORVANTA_INSTALLED_FILES_RELATIVE "../lib/orvanta"
#endif

fs::path installedProgramFolder(const fs::path& exeFolder) {
    if (exeFolder.empty())
        return {};
    std::error_code ec;
    const fs::path folder = (exeFolder / ORVANTA_INSTALLED_FILES_RELATIVE).lexically_normal();
    // An empty path means "not installed"; homeFolder and programFilesFolders both rely on that.
    return fs::is_directory(folder, ec) ? folder : fs::path();
}

namespace {
// "/a/b/" and "/a/./b" name "/a/b".
fs::path tidy(const fs::path& folder) {
    fs::path p = folder.lexically_normal();
    // Normalising keeps a trailing separator, which leaves the file name empty; the parent of
    // "/a/b/" is "/a/b". The root has no relative part and stays as it is.
    if (!p.has_filename() && p.has_relative_path())
        p = p.parent_path();
    return p;
}
} // namespace

std::vector<fs::path> programFilesFolders(const fs::path& installed, const fs::path& executable,
                                          const fs::path& home) {
    std::vector<fs::path> folders;
    const fs::path own = installed.empty() ? executable : installed;
    if (!own.empty())
        folders.push_back(tidy(own));
    if (!home.empty()) {
        // The same folder named another way (a trailing separator, "..", a link) is searched once.
        std::error_code ec;
        // Names are compared first because equivalent needs folders that exist; its error counts
        // as "different", so a missing home is still listed.
        const bool same = !folders.empty() && (folders.front() == tidy(home) ||
                                               fs::equivalent(folders.front(), home, ec));
        if (!same)
            folders.push_back(tidy(home));
    }
    return folders;
}

std::vector<fs::path> programFilesFolders(const fs::path& home) {
    const fs::path exeFolder = executableFolder();
    return programFilesFolders(installedProgramFolder(exeFolder), exeFolder, home);
}

fs::path homeFolder() {
    const fs::path exeFolder = executableFolder();
    HomeFolderInputs in{environment("ORVANTA_HOME"), exeFolder, environment("XDG_CONFIG_HOME"),
                        environment("HOME"), !installedProgramFolder(exeFolder).empty()};
    fs::path home = resolveHomeFolder(in, isWritableFolder);
    std::error_code ec;
    fs::create_directories(home, ec); // a failure shows later as files that cannot be written
    return home;
}

} // namespace orvanta::platform
