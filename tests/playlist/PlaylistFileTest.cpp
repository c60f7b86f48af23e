/*
 * Checks the playlist format in both directions: splitting text into entries, writing entries
 * back, telling text from other data, and the numbered names shown to the user. Reading accepts
 * several line ends while writing uses CR LF only, and empty lines survive the round trip as
 * entries.
 */
#include "playlist/PlaylistFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace orvanta::playlist;

TEST(PlaylistFile, EveryLineIsAnEntryWhateverItsEnd) {
    using V = std::vector<std::string>;
    // The text is a std::string with a given length where it holds a NUL, since a plain literal
    // would be cut off there.
    struct Case {
        std::string text;
        V entries;
    } cases[] = {
        {"a.mp3\r\n\r\n#x\r\n", {"a.mp3", "", "#x"}},
        {"a.mp3\n\n#x\n", {"a.mp3", "", "#x"}},
        {"a.mp3\r\r#x\r", {"a.mp3", "", "#x"}},
        {"a.mp3\r\n b.mp3 \nc", {"a.mp3", " b.mp3 ", "c"}},       // no trimming, last line counts
        {std::string("a\r\nb\0c\r\nd\r\n", 11), {"a", "b", "d"}}, // a NUL ends only its line
        {std::string("\0\r\nd", 4), {"", "d"}},
        {"", {}},
        {"\r\n", {""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParsePlaylist(c.text), c.entries) << c.text;
}

TEST(PlaylistFile, SavedFilesEndEveryLineWithCrLfAndReadBack) {
    fs::path dir = fs::temp_directory_path() / "orvanta-m3u-test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::vector<std::string> paths{"/音乐/a.mp3", "", "#x", "C:\\b.ogg"};
    WritePlaylistFile(dir / "PlayList.m3u", paths);
    std::ifstream in(dir / "PlayList.m3u", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "/音乐/a.mp3\r\n\r\n#x\r\nC:\\b.ogg\r\n");
    EXPECT_EQ(ReadPlaylistFile(dir / "PlayList.m3u"), paths);
    EXPECT_FALSE(fs::exists(dir / "PlayList.m3u.tmp"));

    // No entries give an empty file, whereas one empty entry would be a lone CR LF.
    WritePlaylistFile(dir / "PlayList.m3u", {});
    EXPECT_EQ(fs::file_size(dir / "PlayList.m3u"), 0u);
    // A missing file counts as an empty playlist; only a path that exists but cannot be read
    // throws.
    EXPECT_TRUE(ReadPlaylistFile(dir / "missing.m3u").empty());
    EXPECT_THROW(ReadPlaylistFile(dir), PlaylistFileError); // a folder cannot be read
    EXPECT_THROW(WritePlaylistFile(dir / "no" / "PlayList.m3u", paths), PlaylistFileError);
    fs::remove_all(dir);
}

TEST(PlaylistFile, WhatIsNotTextIsNotReadAsAPlaylist) {
    std::string bare16;
    for (const char c : std::string("C:\\a.mp3\r\n"))
        bare16 += std::string{c, '\0'};
    // The same text is tried with and without its byte order mark, so recognition cannot hang on
    // the mark alone.
    const std::string utf16 = "\xFF\xFE" + bare16;
    std::string junk(4000, '\0');
    // A fixed formula in place of a random generator gives the same bytes at every run.
    for (std::size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (const std::string& text : {utf16, bare16, junk})
        EXPECT_FALSE(LooksLikePlaylistText(text));
    // A single NUL among ordinary text is tolerated, unlike one after every character.
    const std::string withNul = std::string("a.mp3\r\nb") + '\0' + ".mp3\r\n/音乐/c.mp3\r\n\td";
    EXPECT_TRUE(LooksLikePlaylistText(withNul));
    EXPECT_TRUE(LooksLikePlaylistText(""));
}

// Numbers are padded to three digits but never cut, and the name starts after the last slash,
// backslash or drive colon.
TEST(PlaylistFile, DisplayTexts) {
    EXPECT_EQ(EntryDisplayText(3, "C:\\Music\\a.mp3"), "003-a.mp3");
    EXPECT_EQ(EntryDisplayText(1000, "/m/z.ogg"), "1000-z.ogg");
    EXPECT_EQ(EntryDisplayText(2, ""), "002-");
    EXPECT_EQ(EntryDisplayText(12, "d:x.wav"), "012-x.wav");
}
