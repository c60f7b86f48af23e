#pragma once
// Replacing a file whole and atomically: the text goes to a file beside it, reaches the disk, and
// is then renamed over the old one, so a crash or a full disk never leaves half a file behind.
//
// Threading: a plain function, safe from any thread (two writers of the same file race on the
// rename, and the last one wins whole).

#include <filesystem>
#include <string>
#include <string_view>

namespace orvanta::platform {

// True when the file now holds exactly `text`. On failure the old file is untouched, nothing is
// left beside it, and `error` holds the system's reason.
bool writeFileAtomically(const std::filesystem::path& file, std::string_view text,
                         std::string& error);

} // namespace orvanta::platform
