#pragma once
// Finding files in a folder by a name pattern such as "bass*.so" or "dsp_*.so".
//
// Threading: plain functions, safe from any thread.

#include <filesystem>
#include <string_view>
#include <vector>

namespace orvanta::platform {

// True when the name matches the pattern: '*' is any run of characters, '?' any one character,
// letters compare without regard to ASCII case (plug-in names are written either way).
bool matchesPattern(std::string_view name, std::string_view pattern);

// The regular files of the folder (not its sub-folders) whose names match the pattern, in the
// order the file system lists them. A missing or unreadable folder gives an empty list.
std::vector<std::filesystem::path> findFiles(const std::filesystem::path& folder,
                                             std::string_view pattern);

} // namespace orvanta::platform
