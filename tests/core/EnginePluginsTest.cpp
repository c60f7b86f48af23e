/*
 * Checks the file-dialog filter string that results from the built-in patterns and whatever
 * add-ins load. BuildAudioFilter is tested alone on given lists; LoadEnginePlugins is run against
 * temporary folders of dummy files, with a fake engine holding a table from file name to the
 * formats that add-in brings. The fake's call log then shows which files were tried, and the
 * returned filter shows which of them counted.
 */
#include "core/EnginePlugins.h"

#include "support/FakeEngine.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using orvanta::core::BuildAudioFilter;
using orvanta::core::LoadEnginePlugins;
using orvanta::testing::FakeEngine;

namespace {
const std::string kBuiltIn =
    "*.mp3;*.wav;*.w64;*.ogg;*.oga;*.opus;*.flac;*.aif;*.aiff;*.aifc;*.caf;"
    "*.au;*.snd;*.voc;*.mo3;*.xm;*.mod;*.s3m;*.it;*.mtm";
const std::string kNoAddIns =
    "所支持的音频文件(" + kBuiltIn + ")|" + kBuiltIn + "|所有文件(*.*)|*.*";
// An add-in's patterns are appended to the combined entry with a semicolon after them as well, and
// it gets an entry of its own before the catch-all. Nothing is deduplicated: *.flac is already
// built in and still appears twice.
const std::string kWithFlac = "所支持的音频文件(" + kBuiltIn + ";*.flac;)|" + kBuiltIn +
                              ";*.flac;|FLAC(*.flac)|*.flac|所有文件(*.*)|*.*";
} // namespace

TEST(AudioFilter, WithoutAndWithAnAddIn) {
    EXPECT_EQ(orvanta::core::kBuiltInPatterns, kBuiltIn);
    EXPECT_EQ(BuildAudioFilter({}), kNoAddIns);
    EXPECT_EQ(BuildAudioFilter({{"FLAC", "*.flac"}}), kWithFlac);
}

// bassbroken.so has no entry in the fake's table, so it is tried but adds nothing to the filter;
// hence two load calls and one format. A folder that doesn't exist gives the plain built-in
// filter.
TEST(AudioFilter, LoadsMatchingAddInsAndSkipsThoseThatFail) {
    fs::path dir = fs::temp_directory_path() / "orvanta-addins-test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char* name : {"bassflac.so", "bassbroken.so", "notbass.so"})
        std::ofstream(dir / name) << "x";

    FakeEngine engine;
    engine.addIns["bassflac.so"] = {{"FLAC", "*.flac"}};
    EXPECT_EQ(LoadEnginePlugins(engine, dir), kWithFlac);
    EXPECT_EQ(engine.count("pluginLoad"), 2u); // notbass.so is not an add-in name
    EXPECT_FALSE(engine.called("pluginLoad(" + (dir / "notbass.so").string()));

    FakeEngine none;
    EXPECT_EQ(LoadEnginePlugins(none, dir / "missing"), kNoAddIns);
    fs::remove_all(dir);
}

// The program's folder first, then the home's: an add-in of the same name is loaded once, from the
// program's folder; one only the home has is loaded too.
TEST(AudioFilter, LoadsTheProgramsAddInsThenTheHomesOnce) {
    const fs::path root = fs::temp_directory_path() / "orvanta-addins-two";
    fs::remove_all(root);
    for (const char* folder : {"program", "home"})
        fs::create_directories(root / folder);
    std::ofstream(root / "program" / "bassflac.so") << "x";
    std::ofstream(root / "home" / "bassflac.so") << "x";
    std::ofstream(root / "home" / "bassmine.so") << "x";

    FakeEngine engine;
    engine.addIns["bassflac.so"] = {{"FLAC", "*.flac"}};
    engine.addIns["bassmine.so"] = {{"Mine", "*.mine"}};
    const std::string filter = LoadEnginePlugins(engine, {root / "program", root / "home"});
    EXPECT_EQ(engine.count("pluginLoad"), 2u);
    EXPECT_TRUE(engine.called("pluginLoad(" + (root / "program" / "bassflac.so").string()));
    EXPECT_TRUE(engine.called("pluginLoad(" + (root / "home" / "bassmine.so").string()));
    // The entries follow the order of the folders passed in, so the program's format precedes the
    // home's.
    EXPECT_NE(filter.find("|FLAC(*.flac)|*.flac|Mine(*.mine)|*.mine|"), std::string::npos)
        << filter;
    fs::remove_all(root);
}
