/*
 * Lists the regular files of one folder whose bare names pass a wildcard match; a listing that
 * breaks off midway returns what was found so far.
 */
#include "platform/FileSearch.h"

#include <system_error>

namespace orvanta::platform {
namespace fs = std::filesystem;

namespace {
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
} // namespace

bool matchesPattern(std::string_view name, std::string_view pattern) {
    // Iterative wildcard match with one back-tracking point: linear in practice and never
    // recursive, so a long hostile pattern cannot exhaust the stack.
    size_t n = 0, p = 0;
    size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            // A mismatch goes back to the latest star and lets it take one more character. With
            // "a*bc" on "abbc" the star first takes nothing, "c" fails against the second "b",
            // then the star takes one "b" and the rest fits.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left over match nothing, so "bass*" accepts "bass".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::vector<fs::path> findFiles(const fs::path& folder, std::string_view pattern) {
    std::vector<fs::path> found;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return found;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        // Kept apart from ec, so an entry whose type cannot be read is skipped without ending the
        // listing.
        std::error_code typeError;
        if (!it->is_regular_file(typeError))
            continue;
        if (matchesPattern(it->path().filename().string(), pattern))
            found.push_back(it->path());
    }
    return found;
}

} // namespace orvanta::platform
