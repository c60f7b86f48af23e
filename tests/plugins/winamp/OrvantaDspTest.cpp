// The library that comes with the player: listed for a new user, and its two modules doing what
// a listener would tell apart.
#include "DspTestSupport.h"

#include "core/Playback.h"
#include "plugins/winamp/LWADSP.h"
#include "support/FakeEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace orvanta;
namespace fs = std::filesystem;

namespace {

const fs::path kLibrary = fs::path(ORVANTA_PLUGINS_DIR) / "dsp_orvanta.so";

// A 440 Hz stereo tone, `left` and `right` its peak levels.
std::vector<short> tone(int frames, double left, double right) {
    // Samples are interleaved, left at the even index and right at the odd one, so a block holds
    // twice as many values as frames.
    std::vector<short> s(static_cast<std::size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const double v = std::sin(2.0 * std::numbers::pi * 440.0 * i / 44100.0);
        s[2 * i] = static_cast<short>(std::lround(left * v));
        s[2 * i + 1] = static_cast<short>(std::lround(right * v));
    }
    return s;
}

// RMS level of the side (half the difference) or the mid (half the sum) of the channels. Peaks of
// 8000 and 4000 give a side peaking at 2000 and a mid at 6000.
double rms(const std::vector<short>& s, bool side) {
    double sum = 0;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
        const double v = side ? (s[i] - s[i + 1]) / 2.0 : (s[i] + s[i + 1]) / 2.0;
        sum += v * v;
    }
    return std::sqrt(sum / static_cast<double>(s.size() / 2));
}

struct OrvantaDspTest : ::testing::Test {
    winamp::TDspLoader loader;
    void SetUp() override { ASSERT_TRUE(loader.LoadDspLibrary(kLibrary.string(), nullptr)); }
    int run(int module, std::vector<short>& block) {
        // Starts as true so that the check below passes only if the loader has cleared it.
        bool faulted = true;
        const int n = loader.ModifyDspSamples(
            module, block.data(), static_cast<int>(block.size() / 2), 16, 2, 44100, faulted);
        EXPECT_FALSE(faulted);
        return n;
    }
};

TEST_F(OrvantaDspTest, ANewUserFindsTheLibraryAndItsTwoModulesOnThePage) {
    orvanta::testing::FakeEngine engine;
    core::Playback playback(engine);
    // the build's bin folder is the home folder of a portable copy
    test::PageHarness h(playback, fs::path(ORVANTA_PLUGINS_DIR).parent_path());
    // The row is looked up by file name, so other libraries in the same folder do not disturb the
    // test.
    const int row = h.rowOf(QStringLiteral("dsp_orvanta.so"));
    ASSERT_GE(row, 0);
    EXPECT_EQ(h.rowText(row, 0), QStringLiteral("Orvanta DSP 效果 v1.0"));
    h.selectRow(row);
    EXPECT_EQ(h.modules(), (QStringList{QStringLiteral("Orvanta 立体声扩展"),
                                        QStringLiteral("Orvanta 柔和峰值限制器")}));
    h.Button3->click();
    EXPECT_TRUE(h.page->DspStarted());
    h.Button4->click();
}

TEST_F(OrvantaDspTest, TheWidenerDoublesTheSideAndKeepsTheMid) {
    std::vector<short> block = tone(1152, 8000, 4000);
    const double mid = rms(block, false), side = rms(block, true);
    EXPECT_EQ(run(0, block), 1152);
    // The mid may move slightly, because the samples are rounded back to 16 bits.
    EXPECT_NEAR(rms(block, false), mid, 1.0);
    // Twice the side amplitude is 20 * log10(2) = 6.02 dB. Peaks of 8000 and 4000 become about
    // 10000 and 2000: the mid of 6000 stays and the side goes from 2000 to 4000.
    EXPECT_NEAR(20.0 * std::log10(rms(block, true) / side), 6.02, 0.05) << "200 % width";

    std::vector<short> mono = tone(1152, 8000, 8000);
    const std::vector<short> before = mono;
    run(0, mono);
    EXPECT_EQ(mono, before) << "no side, nothing to widen";
}

TEST_F(OrvantaDspTest, TheLimiterHoldsPeaksUnderItsCeilingAndLeavesQuietSoundAlone) {
    loader.InitDspModule(1);
    // A peak of 8000 is about -12.2 dBFS, well under the ceiling, so the block has to come back
    // sample for sample.
    std::vector<short> quiet = tone(4410, 8000, 8000);
    const std::vector<short> before = quiet;
    run(1, quiet);
    EXPECT_EQ(quiet, before) << "under -6 dBFS nothing changes";

    std::vector<short> loud = tone(4410, 30000, 30000);
    run(1, loud);
    // Compares by magnitude so that a negative peak counts as much as a positive one. The shorts
    // are promoted to int first, so even -32768 has a valid absolute value.
    const short peak = *std::max_element(
        loud.begin(), loud.end(), [](short a, short b) { return std::abs(a) < std::abs(b); });
    // 32768 * 10^(-6/20) is about 16422.9, rounded up here to a whole sample value. The input peak
    // of 30000 lies well above it.
    EXPECT_LE(std::abs(peak), 16423) << "-6 dBFS";
    EXPECT_GT(std::abs(peak), 15000) << "held at the ceiling, not silenced";
}

} // namespace
