#include "meters/PeakStage.h"

#include <gtest/gtest.h>

#include <algorithm>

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
