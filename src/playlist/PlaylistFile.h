#pragma once
// The playlist file PlayList.m3u and the numbered display texts of the entries.
//
// Threading: plain functions, safe from any thread.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::playlist {

class PlaylistFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every line of the text is an entry, as it stands up to a NUL in it: lines end at CR, LF or
// CR LF, empty lines and lines starting with '#' are entries too, and a last line without an end
// still counts.
std::vector<std::string> ParsePlaylist(std::string_view text);

// False for what is not a playlist of text lines: UTF-16, binary data.
bool LooksLikePlaylistText(std::string_view text);

// Reads the whole file; a missing file is an empty playlist. Throws PlaylistFileError when the
// file exists but cannot be read, or is not text (the caller then leaves it as it is).
std::vector<std::string> ReadPlaylistFile(const std::filesystem::path& file);

// Writes every entry followed by CR LF, replacing the file atomically (written beside it, then
// renamed), so a crash never leaves half a playlist. Throws PlaylistFileError on failure.
void WritePlaylistFile(const std::filesystem::path& file, const std::vector<std::string>& paths);

// "003-a.mp3": the number with at least three digits, a hyphen, the file-name part of the path.
std::string EntryDisplayText(int number, const std::string& path);

} // namespace orvanta::playlist
