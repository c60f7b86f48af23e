/*
 * Checks the wildcard matcher against a table of names, then the folder search against a real
 * temporary folder. The matcher has to ignore case and cover the whole name, a star may stand for
 * nothing, and a question mark takes exactly one character. The search test uses the matcher
 * itself to build the listing it expects, so a wrong pattern rule shows in the table first.
 */
#include "platform/FileSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;
using orvanta::platform::findFiles;
using orvanta::platform::matchesPattern;

TEST(FileSearch, PatternMatching) {
    // A star must be able to give up its first stopping place: for a.so.so and *.so it has to take
    // "a.so", not just "a", or the trailing .so is left unmatched.
    struct Case {
        const char* name;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"bassflac.so", "bass*.so", true},
        {"BASSFLAC.SO", "bass*.so", true},
        {"bass.so", "bass*.so", true},
        {"bass.so.bak", "bass*.so", false},
        {"libbass.so", "bass*.so", false},
        {"dsp_sps.so", "dsp_*.so", true},
        {"dsp_.so", "dsp_?.so", false},
        {"dsp_a.so", "dsp_?.so", true},
        {"a.so.so", "*.so", true},
        {"", "*", true},
        {"", "?", false},
        {"x", "", false},
        {"bass_a_b.so", "bass*_*.so", true},
        {"aaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*c", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchesPattern(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
}

TEST(FileSearch, FindsMatchingFilesInTheFolderOnly) {
    fs::path dir = fs::temp_directory_path() / "orvanta-filesearch-test";
    // Leftovers of an aborted run would add names to the listing.
    fs::remove_all(dir);
    fs::create_directories(dir / "bassdir.so"); // a folder with a matching name is not a file
    for (const char* name : {"bassopus.so", "BassFlac.SO", "basswma.dll", "other.so"})
        std::ofstream(dir / name) << "x";

    std::vector<fs::path> found = findFiles(dir, "bass*.so");
    std::vector<std::string> names;
    for (const fs::path& p : found)
        names.push_back(p.filename().string());
    // Byte order puts capitals first, so BassFlac.SO comes before bassopus.so.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"BassFlac.SO", "bassopus.so"}));

    // the order is the file system's own listing
    std::vector<fs::path> listed;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file() && matchesPattern(entry.path().filename().string(), "bass*.so"))
            listed.push_back(entry.path());
    EXPECT_EQ(found, listed);

    EXPECT_TRUE(findFiles(dir / "missing", "*").empty());
    fs::remove_all(dir);
}
