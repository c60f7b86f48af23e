#include "playlist/PlaylistFile.h"

#include "core/Globals.h"
#include "platform/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace orvanta::playlist {
namespace fs = std::filesystem;

std::vector<std::string> ParsePlaylist(std::string_view text) {
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos)
        text = text.substr(0, nul);
    std::vector<std::string> entries;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n')
            continue;
        entries.emplace_back(text.substr(start, i - start));
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        entries.emplace_back(text.substr(start));
    return entries;
}

std::vector<std::string> ReadPlaylistFile(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(file, ec))
        return {};
    std::ifstream in(file, std::ios::binary);
    if (!in || fs::is_directory(file, ec))
        throw PlaylistFileError("无法打开文件 \"" + file.string() + "\": " + std::strerror(errno));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw PlaylistFileError("无法读取文件 \"" + file.string() + "\"");
    return ParsePlaylist(text);
}

void WritePlaylistFile(const fs::path& file, const std::vector<std::string>& paths) {
    std::string text;
    std::size_t size = 0;
    for (const std::string& p : paths)
        size += p.size() + 2;
    text.reserve(size);
    for (const std::string& p : paths) {
        text += p;
        text += "\r\n";
    }
    std::string error;
    if (!platform::writeFileAtomically(file, text, error))
        throw PlaylistFileError("无法写入文件 \"" + file.string() + "\": " + error);
}

std::string EntryDisplayText(int number, const std::string& path) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%.3d", number);
    return std::string(digits) + "-" + core::FileNamePart(path);
}

} // namespace orvanta::playlist
