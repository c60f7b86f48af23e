#include "playlist/PlaylistFile.h"

#include "core/Playback.h"
#include "platform/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace orvanta::playlist {
namespace fs = std::filesystem;

std::vector<std::string> ParsePlaylist(std::string_view text) {
    std::vector<std::string> entries;
    auto add = [&](std::string_view line) {
        // a NUL ends its own line, not the list: the entries after it are kept
        entries.emplace_back(line.substr(0, line.find('\0')));
    };
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n')
            continue;
        add(text.substr(start, i - start));
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        add(text.substr(start));
    return entries;
}

bool LooksLikePlaylistText(std::string_view text) {
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF"))
        return false; // UTF-16
    // Control bytes other than line ends and tabs are rare in text (a stray NUL or two) and
    // common in anything else: UTF-16 without a mark has a NUL in every other byte, and random
    // data one control byte in nine.
    std::size_t control = 0;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\r' && b != '\n' && b != '\t') || b == 0x7F)
            ++control;
    }
    return control * 20 <= text.size();
}

std::vector<std::string> ReadPlaylistFile(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(file, ec))
        return {};
    std::ifstream in(file, std::ios::binary);
    if (!in || fs::is_directory(file, ec))
        throw PlaylistFileError("无法打开文件 \"" + file.string() + "\": " + std::strerror(errno));
    std::string text;
    try {
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        throw PlaylistFileError("无法读取文件 \"" + file.string() + "\"");
    }
    if (in.bad() || !LooksLikePlaylistText(text))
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
