/*
 * Puts small INI texts on disk, runs SettingsFile over them and compares both the values it
 * returns and the exact bytes it leaves behind. Each test works in a folder of its own, built
 * before the test and removed after it. Reads are expected to fall back to the caller's default
 * whenever a value can't be used, while writes either reach the disk or throw and leave the old
 * content whole.
 */
#include "core/SettingsFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace fs = std::filesystem;
using orvanta::core::SettingsFile;
using orvanta::core::SettingsWriteError;

namespace {

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so different tests can run at once without sharing
        // a folder; two runs of the same test would collide.
        dir = fs::temp_directory_path() /
              ("orvanta-ini-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an interrupted earlier run may have left, as a stale Orvanta.ini would break
        // the first-write test.
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = dir / "Orvanta.ini";
    }
    void TearDown() override {
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    // Binary mode keeps \r\n as given. The temporary stream closes at the end of the statement, so
    // the text is on disk before a SettingsFile reads it.
    void put(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    std::string contents() const {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir, file;
};

TEST_F(SettingsFileTest, ReadsValuesWithoutRegardToCase) {
    put("[FormMain]\nLeft=10\nTOP = 20\nmuloopplay=1\n[formlist]\nVisible=0\n");
    SettingsFile ini(file);
    // The default differs from the stored value here and below, so a failed lookup can't pass as a
    // successful one.
    EXPECT_EQ(ini.readInteger("formmain", "left", 196), 10);
    EXPECT_EQ(ini.readInteger("FormMain", "Top", 114), 20);
    EXPECT_TRUE(ini.readBool("FORMMAIN", "MuLoopPlay", false));
    EXPECT_FALSE(ini.readBool("FormList", "Visible", true));
}

TEST_F(SettingsFileTest, MissingOrMalformedValuesGiveTheDefault) {
    // A value must be an integer from end to end: 12x is refused rather than read as 12, and
    // 99999999999 is beyond a 32-bit integer. The Left=1 under [Else] must not stand in for the
    // bad Left of FormMain.
    put("[FormMain]\nLeft=abc\nTop=\nVolume=12x\nBig=99999999999\nNeg=-7\nPlus=+5\nTrue=2\n"
        "Other=5\n[Else]\nLeft=1\n");
    SettingsFile ini(file);
    EXPECT_EQ(ini.readInteger("FormMain", "Left", 196), 196);
    EXPECT_EQ(ini.readInteger("FormMain", "Top", 114), 114);
    EXPECT_EQ(ini.readInteger("FormMain", "Volume", 100), 100);
    EXPECT_EQ(ini.readInteger("FormMain", "Big", 3), 3);
    EXPECT_EQ(ini.readInteger("FormMain", "Neg", 3), -7);
    EXPECT_EQ(ini.readInteger("FormMain", "Plus", 3), 5);
    EXPECT_TRUE(ini.readBool("FormMain", "True", false)); // any non-zero integer is true
    EXPECT_EQ(ini.readInteger("FormMain", "Absent", 42), 42);
    EXPECT_EQ(ini.readInteger("NoSection", "Left", 42), 42);
    // Constructing on a file that does not exist is no error; reads then give the defaults.
    SettingsFile missing(dir / "none.ini");
    EXPECT_EQ(missing.readInteger("FormMain", "Left", 196), 196);
}

TEST_F(SettingsFileTest, WritesKeepEveryOtherLineAndReachTheDiskAtOnce) {
    // Left also stands in an earlier section, so a write that ignored sections would change the
    // wrong line.
    put("; kept "
        "comment\r\n[FormList]\r\nLeft=5\r\n\r\n[FormMain]\r\nleft=1\r\nTop=2\r\n[Tail]\r\nx="
        "y\r\n");
    SettingsFile ini(file);
    ini.writeInteger("FormMain", "Left", 300);     // replaced in place, key spelling kept
    ini.writeBool("FormMain", "muloopplay", true); // added after the last key of the section
    ini.writeString("New", "Name", "中文");        // a new section at the end
    // Added lines take over the file's \r\n endings, and the new section is set off by a blank
    // line.
    EXPECT_EQ(contents(), "; kept comment\r\n[FormList]\r\nLeft=5\r\n\r\n[FormMain]\r\nleft=300\r\n"
                          "Top=2\r\nmuloopplay=1\r\n[Tail]\r\nx=y\r\n\r\n[New]\r\nName=中文\r\n");
    // another object on the same file sees the writes
    EXPECT_EQ(SettingsFile(file).readString("new", "name", ""), "中文");
    EXPECT_FALSE(fs::exists(dir / "Orvanta.ini.tmp"));
}

TEST_F(SettingsFileTest, FirstWriteCreatesTheFile) {
    SettingsFile ini(file);
    ini.writeInteger("FormMain", "Volume", 30);
    EXPECT_EQ(contents(), "[FormMain]\nVolume=30\n");
}

TEST_F(SettingsFileTest, AFailedWriteThrowsAndLeavesTheFileWhole) {
    put("[FormMain]\nLeft=1\n");
    SettingsFile ini(file);
    // Text that would break the file's lines is refused rather than written.
    EXPECT_THROW(ini.writeString("FormMain", "Title", "a\nb"), SettingsWriteError);
    // Written out, this would read back as key a with the value b=1.
    EXPECT_THROW(ini.writeString("FormMain", "a=b", "1"), SettingsWriteError);
    // A folder that cannot be written to (the file is replaced by a rename beside it).
    SettingsFile elsewhere(dir / "missing-folder" / "Orvanta.ini");
    EXPECT_THROW(elsewhere.writeInteger("FormMain", "Left", 2), SettingsWriteError);
    EXPECT_EQ(contents(), "[FormMain]\nLeft=1\n");
}

} // namespace

TEST_F(SettingsFileTest, AFileThatIsNotReadableTextGivesDefaultsAndIsLeftAsItWas) {
    // The explicit length is needed because the text holds zero bytes, which would end a plain C
    // string early. The literal is split before the 5 because \05 would be read as a single octal
    // escape.
    const std::string utf16("\xFF\xFE[\0F\0o\0r\0m\0M\0a\0i\0n\0]\0\n\0T\0o\0p\0=\0"
                            "5\0\n\0",
                            36);
    // It opens with a well-formed section holding Top=5, yet 114 is expected below: one unreadable
    // part rules out the whole file, not just its own lines.
    const std::string junk("[FormMain]\nTop=5\n\x89PNG\r\n\x1a\n\0\0\x80\xFF", 28);
    struct Case {
        const char* name;
        std::string bytes; // empty for a folder
        bool locked = false;
    } cases[] = {
        {"a folder", ""},
        {"UTF-16", utf16},
        {"binary junk", junk},
        {"no permission", "[FormMain]\nTop=5\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves a folder under this name, and a file could not be created over it.
        fs::remove_all(file);
        if (c.bytes.empty())
            fs::create_directory(file);
        else
            put(c.bytes);
        if (c.locked) {
            fs::permissions(file, fs::perms::none);
            if (std::ifstream(file).is_open())
                continue; // permission bits do not stop root
        }

        SettingsFile ini(file);
        EXPECT_EQ(ini.readInteger("FormMain", "Top", 114), 114);
        EXPECT_THROW(ini.writeInteger("FormMain", "Top", 7), SettingsWriteError);
        if (c.bytes.empty()) {
            EXPECT_TRUE(fs::is_directory(file));
        } else {
            // The locked file needs its read bit back before its bytes can be compared.
            fs::permissions(file, fs::perms::owner_read, fs::perm_options::add);
            EXPECT_EQ(contents(), c.bytes);
        }
    }
}
