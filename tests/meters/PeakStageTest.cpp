#include "meters/PeakStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace orvanta::meters;

TEST(PeakStage, MeasuresAndRoundTripsTheSamples) {
    Peaks peaks;
    PeakStage stage(peaks);
    // channel 0 (left) and channel 1 (right) interleaved
    std::int16_t first[] = {-32768, 100};
    stage.process(2, first, sizeof first);
    EXPECT_EQ(peaks.left, 1.0f);
    EXPECT_EQ(peaks.right, 100.0f / 32768.0f);
    EXPECT_EQ(first[0], -32767);

    // the peak decays by 0.9999 per frame and follows louder samples
    std::int16_t block[] = {-32768, 100, 32767, -5, 16385, 0, 16384, 0};
    stage.process(2, block, sizeof block);
    const float decayed = 1.0f * 0.9999f * 0.9999f * 0.9999f * 0.9999f;
    EXPECT_FLOAT_EQ(peaks.left, std::max(decayed, 32767.0f / 32768 * 0.9999f * 0.9999f));
    const std::int16_t expected[] = {-32767, 100, 32766, -5, 16384, 0, 16384, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(block[i], expected[i]) << i;
}

TEST(PeakStage, AMonoSourceDrivesBothMetersFromEvenAndOddSamples) {
    Peaks peaks;
    PeakStage stage(peaks);
    std::int16_t block[] = {16384, 8192, 0, 0};
    stage.process(2, block, sizeof block);
    EXPECT_GT(peaks.left, peaks.right);
    EXPECT_NEAR(peaks.left, 0.5f, 1e-3);
    EXPECT_NEAR(peaks.right, 0.25f, 1e-3);
}

TEST(PeakStage, BadBlocksChangeNothing) {
    Peaks peaks;
    PeakStage stage(peaks);
    std::int16_t block[] = {1000, 1000};
    stage.process(2, nullptr, 4);
    stage.process(0, block, 4);
    stage.process(2, block, -4);
    EXPECT_EQ(peaks.left, 0.0f);
    EXPECT_EQ(block[0], 1000);
}

// While no meter is seen the stage measures nothing, yet every 16-bit value plays exactly as it
// does while measured; the peaks start from silence, not from an old peak, when measured again.
TEST(PeakStage, UnmeasuredBlocksPlayTheSameAndLeaveThePeaksAlone) {
    std::vector<std::int16_t> measured, unmeasured;
    for (int v = -32768; v <= 32767; ++v)
        measured.push_back(static_cast<std::int16_t>(v));
    measured.push_back(0); // an odd count of samples: the last, half a frame, is left alone
    measured.back() = 12345;
    unmeasured = measured;
    const auto bytes = static_cast<std::int32_t>(measured.size() * 2);

    Peaks peaks;
    PeakStage stage(peaks);
    stage.process(2, measured.data(), bytes);
    EXPECT_GT(peaks.left, 0.9f);
    stage.setMeasuring(false);
    EXPECT_EQ(peaks.left, 0.0f);
    EXPECT_EQ(peaks.right, 0.0f);
    stage.process(2, unmeasured.data(), bytes);
    EXPECT_EQ(peaks.left, 0.0f) << "nobody reads the peaks: nothing measured";
    EXPECT_EQ(peaks.right, 0.0f);
    EXPECT_EQ(unmeasured, measured);

    stage.setMeasuring(true);
    std::int16_t quiet[] = {100, -200};
    stage.process(2, quiet, sizeof quiet);
    EXPECT_FLOAT_EQ(peaks.left, 100.0f / 32768.0f);
    EXPECT_FLOAT_EQ(peaks.right, 200.0f / 32768.0f);
}

TEST(Meters, BarHeightsAndDecibelTexts) {
    struct Case {
        float peak;
        int height;
        const char* db;
    } cases[] = {{1.0f, 114, "00"},          {0.5f, 89, "-06"},     {0.1f, 30, "-20"},
                 {0.00001f, 0, "00"},        {0.001f, -138, "-60"}, {0.000011f, -303, "-99"},
                 {0.0000102f, -305, "-100"}, {0.0f, 0, "00"}};
    for (const Case& c : cases) {
        EXPECT_EQ(MeterBarHeight(c.peak, 114, 28), c.height) << c.peak;
        EXPECT_EQ(MeterDbText(c.peak), c.db) << c.peak;
    }
}
