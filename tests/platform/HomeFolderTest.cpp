#include "platform/HomeFolder.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using orvanta::platform::HomeFolderInputs;
using orvanta::platform::resolveHomeFolder;

namespace {

struct HomeCase {
    const char* what;
    HomeFolderInputs in;
    bool exeWritable;
    fs::path expected;
};

void PrintTo(const HomeCase& c, std::ostream* os) {
    *os << c.what;
}

class HomeFolderRule : public ::testing::TestWithParam<HomeCase> {};

TEST_P(HomeFolderRule, PicksTheFolder) {
    const HomeCase& c = GetParam();
    auto writable = [&](const fs::path& p) { return p == c.in.executableFolder && c.exeWritable; };
    EXPECT_EQ(resolveHomeFolder(c.in, writable), c.expected) << c.what;
}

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

TEST(HomeFolder, ExecutableFolderHoldsThisTest) {
    fs::path folder = orvanta::platform::executableFolder();
    EXPECT_TRUE(fs::exists(folder / "platform_tests"));
}

TEST(HomeFolder, EnvironmentVariableNamesAndCreatesTheFolder) {
    fs::path wanted = fs::temp_directory_path() / "orvanta-home-test" / "nested";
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
    EXPECT_TRUE(orvanta::platform::installedProgramFolder(prefix / "bin").empty());
    fs::create_directories(prefix / "lib" / "orvanta");
    EXPECT_EQ(orvanta::platform::installedProgramFolder(prefix / "bin"),
              prefix / "lib" / "orvanta");
    // The build tree has no such folder: add-ins stay in the home folder there.
    EXPECT_TRUE(
        orvanta::platform::installedProgramFolder(orvanta::platform::executableFolder()).empty());
    EXPECT_EQ(orvanta::platform::programFilesFolder("/some/home"), fs::path("/some/home"));
    fs::remove_all(prefix);
}

} // namespace
