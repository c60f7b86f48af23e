#include "core/EnginePlugins.h"

#include "support/FakeEngine.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using orvanta::core::BuildAudioFilter;
using orvanta::core::LoadEnginePlugins;
using orvanta::testing::FakeEngine;

namespace {
const std::string kNoAddIns =
    "所支持的音频文件(*.mp3;*.wav;*.ogg;*.mo3;*.xm;*.mod;*.s3m;*.it;*.mtm;*.aif)|*.mp3;*.wav;*.ogg;"
    "*.mo3;*.xm;*.mod;*.s3m;*.it;*.mtm;*.aif|所有文件(*.*)|*.*";
const std::string kWithFlac =
    "所支持的音频文件(*.mp3;*.wav;*.ogg;*.mo3;*.xm;*.mod;*.s3m;*.it;*.mtm;*.aif;*.flac;)|*.mp3;*."
    "wav;*.ogg;*.mo3;*.xm;*.mod;*.s3m;*.it;*.mtm;*.aif;*.flac;|FLAC(*.flac)|*.flac|所有文件(*.*)|*."
    "*";
} // namespace

TEST(AudioFilter, WithoutAndWithAnAddIn) {
    EXPECT_EQ(BuildAudioFilter({}), kNoAddIns);
    EXPECT_EQ(BuildAudioFilter({{"FLAC", "*.flac"}}), kWithFlac);
}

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
