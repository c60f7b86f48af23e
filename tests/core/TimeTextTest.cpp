#include "core/TimeText.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>

using orvanta::core::FormatTime;
using orvanta::core::TimerBarTexts;

namespace {

struct FormatCase {
    const char* pattern;
    std::int32_t ms;
    const char* expected;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << '"' << c.pattern << "\" " << c.ms;
}

class FormatTimeTable : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTimeTable, GivesTheTextOfThePattern) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(FormatTime(c.pattern, c.ms), c.expected) << c.pattern << " " << c.ms;
}

INSTANTIATE_TEST_SUITE_P(
    EveryPattern, FormatTimeTable,
    ::testing::Values(
        // 1 h 2 min 3.456 s through every pattern
        FormatCase{"ddd.dd", 3723456, "3723.4"},
        FormatCase{"hh:mm:ss.ddd", 3723456, "01:02:03.456"},
        FormatCase{"h:mm:ss.d", 3723456, "1:02:03.4"},
        FormatCase{"hh:mm:ss.dd", 3723456, "01:02:03.45"},
        FormatCase{"mm:ss.d", 3723456, "02:03.4"}, // the minute patterns drop the hours
        FormatCase{"mm:ss.dd", 3723456, "2:03.45"}, FormatCase{"mm:ss.ddd", 3723456, "2:03.456"},
        FormatCase{"h:mm:ss", 3723456, "1:02:03"},
        // patterns outside the table, compared exactly and case-sensitively
        FormatCase{"ss", 3723456, "Nothing"}, FormatCase{"", 0, "Nothing"},
        FormatCase{"H:MM:SS", 1000, "Nothing"}, FormatCase{"h:mm:ss ", 1000, "Nothing"},
        // zero and the boundaries of minutes and hours
        FormatCase{"h:mm:ss.d", 0, "0:00:00.0"}, FormatCase{"ddd.dd", 0, "0000.0"},
        FormatCase{"h:mm:ss", 59999, "0:00:59"}, FormatCase{"h:mm:ss", 60000, "0:01:00"},
        FormatCase{"h:mm:ss", 3599999, "0:59:59"}, FormatCase{"h:mm:ss", 3600000, "1:00:00"},
        // more than 99 hours and more than 9999 seconds only widen the numbers
        FormatCase{"hh:mm:ss.ddd", 360000000, "100:00:00.000"},
        FormatCase{"ddd.dd", 12345678, "12345.6"}, FormatCase{"h:mm:ss", INT_MAX, "596:31:23"},
        // negative counts keep their sign in the seconds and never wrap or crash
        FormatCase{"h:mm:ss", -1000, "0:00:-01"}, FormatCase{"ddd.dd", -1500, "-0001.-5"},
        FormatCase{"hh:mm:ss.ddd", -61001, "00:00:-61.00-1"},
        FormatCase{"h:mm:ss", INT_MIN, "0:00:-2147483"}));

TEST(TimerBarTexts, RulerOfA280SecondTrack) {
    const std::array<std::string, 7> expected{"0:00:34", "0:01:08", "0:01:42", "0:02:16",
                                              "0:02:50", "0:03:24", "0:03:58"};
    EXPECT_EQ(TimerBarTexts(280.0), expected);
}

TEST(TimerBarTexts, ZeroLengthGivesZeroEverywhere) {
    for (const std::string& text : TimerBarTexts(0.0))
        EXPECT_EQ(text, "0:00:00");
}

TEST(TimerBarTexts, HostileLengthsDoNotCrash) {
    // Endless streams report odd lengths; none of these may be undefined behaviour.
    for (double seconds : {-280.0, 1e300, -1e300, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(), 1e7}) {
        for (const std::string& text : TimerBarTexts(seconds))
            EXPECT_FALSE(text.empty());
    }
    EXPECT_EQ(TimerBarTexts(std::numeric_limits<double>::quiet_NaN())[6], "0:00:00");
    // 10 hours: the last label is 85 % of 36000 s = 30600 s, the first a seventh of that
    EXPECT_EQ(TimerBarTexts(36000.0)[6], "8:30:00");
    EXPECT_EQ(TimerBarTexts(36000.0)[0], "1:12:51");
}

} // namespace
