#include "platform/HomeFolder.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using orvanta::platform::HomeFolderInputs;
using orvanta::platform::resolveHomeFolder;

namespace {

// The braces for the inputs give, in order, the environment value, the executable's folder, the
// XDG folder, HOME and, where present, the mark of an installed copy.
struct HomeCase {
    const char* what;
    HomeFolderInputs in;
    bool exeWritable;
    fs::path expected;
};

// GoogleTest finds this through the argument's namespace and prints the case's name in place of
// its raw bytes, so it has to stay beside HomeCase.
void PrintTo(const HomeCase& c, std::ostream* os) {
    *os << c.what;
}

class HomeFolderRule : public ::testing::TestWithParam<HomeCase> {};

TEST_P(HomeFolderRule, PicksTheFolder) {
    const HomeCase& c = GetParam();
    // Only the executable's folder can ever be writable here. The XDG and HOME cases still expect
    // their folder, so the rule must not demand write access there.
    auto writable = [&](const fs::path& p) { return p == c.in.executableFolder && c.exeWritable; };
    EXPECT_EQ(resolveHomeFolder(c.in, writable), c.expected) << c.what;
}

// The environment value comes first, then a writable executable folder, then XDG, then HOME with
// .config. The installed mark switches off the second step: /home/u/.local/bin is writable, yet
// the result is /home/u/.cfg/orvanta.
INSTANTIATE_TEST_SUITE_P(
    Cases, HomeFolderRule,
    ::testing::Values(
        HomeCase{"environment wins", {"/data/orv", "/opt/orv", "/x", "/home/u"}, true, "/data/orv"},
        HomeCase{"portable use", {std::nullopt, "/opt/orv", "/x", "/home/u"}, true, "/opt/orv"},
        HomeCase{"empty variable is unset", {"", "/opt/orv", "/x", "/home/u"}, true, "/opt/orv"},
        HomeCase{"installed copy uses XDG",
                 {std::nullopt, "/usr/bin", "/home/u/.cfg", "/home/u"},
                 false,
                 "/home/u/.cfg/orvanta"},
        HomeCase{"relative XDG is ignored",
                 {std::nullopt, "/usr/bin", "rel/cfg", "/home/u"},
                 false,
                 "/home/u/.config/orvanta"},
        HomeCase{"no XDG falls back to HOME",
                 {std::nullopt, "/usr/bin", std::nullopt, "/home/u"},
                 false,
                 "/home/u/.config/orvanta"},
        HomeCase{"installed copy uses XDG even where it may write",
                 {std::nullopt, "/home/u/.local/bin", "/home/u/.cfg", "/home/u", true},
                 true,
                 "/home/u/.cfg/orvanta"},
        HomeCase{"environment wins over an installed copy",
                 {"/data/orv", "/usr/bin", "/x", "/home/u", true},
                 false,
                 "/data/orv"}));

// Holds only while the test program is built under the name platform_tests.
TEST(HomeFolder, ExecutableFolderHoldsThisTest) {
    fs::path folder = orvanta::platform::executableFolder();
    EXPECT_TRUE(fs::exists(folder / "platform_tests"));
}

TEST(HomeFolder, EnvironmentVariableNamesAndCreatesTheFolder) {
    fs::path wanted = fs::temp_directory_path() / "orvanta-home-test" / "nested";
    // Removing the parent takes away both levels, so the check below proves that homeFolder
    // creates the whole path.
    fs::remove_all(wanted.parent_path());
    ::setenv("ORVANTA_HOME", wanted.c_str(), 1);
    EXPECT_EQ(orvanta::platform::homeFolder(), wanted);
    EXPECT_TRUE(fs::is_directory(wanted));
    ::unsetenv("ORVANTA_HOME");
    fs::remove_all(wanted.parent_path());
}

TEST(HomeFolder, AnInstalledCopyIsKnownByItsFilesFolderBesideBin) {
    const fs::path prefix = fs::temp_directory_path() / "orvanta-installed-test";
    fs::remove_all(prefix);
    fs::create_directories(prefix / "bin");
    // The same question is asked before and after lib/orvanta exists and must get different
    // answers, so a result remembered from the first call would fail.
    EXPECT_TRUE(orvanta::platform::installedProgramFolder(prefix / "bin").empty());
    fs::create_directories(prefix / "lib" / "orvanta");
    EXPECT_EQ(orvanta::platform::installedProgramFolder(prefix / "bin"),
              prefix / "lib" / "orvanta");
    // The build tree has no such folder: add-ins stay in the home folder there.
    EXPECT_TRUE(
        orvanta::platform::installedProgramFolder(orvanta::platform::executableFolder()).empty());
    fs::remove_all(prefix);
}

// Add-ins and plug-ins come from the program's own folder first, then from the home folder when
// that is another one.
TEST(HomeFolder, ProgramFilesComeFromTheProgramsFolderThenTheHomes) {
    using orvanta::platform::programFilesFolders;
    using Folders = std::vector<fs::path>;
    // An empty installed folder stands for a portable copy, whose executable folder then leads the
    // list. For an installed copy /usr/bin does not appear at all. The home is compared as a
    // place, not as text: /opt/./orv/ adds no second entry to /opt/orv.
    struct Case {
        const char* what;
        fs::path installed, executable, home;
        Folders expected;
    } cases[] = {
        {"portable copy", "", "/opt/orv", "/opt/orv", {"/opt/orv"}},
        {"same folder spelled otherwise", "", "/opt/orv", "/opt/./orv/", {"/opt/orv"}},
        {"home named elsewhere", "", "/opt/orv", "/data/orv", {"/opt/orv", "/data/orv"}},
        {"installed copy",
         "/usr/lib/orvanta",
         "/usr/bin",
         "/home/u/.config/orvanta",
         {"/usr/lib/orvanta", "/home/u/.config/orvanta"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(programFilesFolders(c.installed, c.executable, c.home), c.expected) << c.what;

    // This process: the build tree's bin holds the program's folders whatever the home is.
    const fs::path bin = orvanta::platform::executableFolder();
    EXPECT_EQ(programFilesFolders(bin), Folders{bin});
    const fs::path elsewhere = fs::temp_directory_path() / "orvanta-home-elsewhere";
    EXPECT_EQ(programFilesFolders(elsewhere), (Folders{bin, elsewhere}));
}

} // namespace
