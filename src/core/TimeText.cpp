#include "core/TimeText.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace orvanta::core {

namespace {
// printf's "%.Nd": at least N digits, zero-padded, sign in front. By hand rather than through
// snprintf, whose parsing of the format was most of the time display's work on every tick.
std::string digits(std::int64_t value, int minDigits) {
    char buffer[24];
    char* end = buffer + sizeof buffer;
    char* p = end;
    // the magnitude as unsigned, so the most negative value has one too
    std::uint64_t rest =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
        *--p = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    while (end - p < minDigits && p > buffer + 1)
        *--p = '0';
    if (value < 0)
        *--p = '-';
    return std::string(p, end);
}
} // namespace

std::string FormatTime(std::string_view pattern, std::int32_t milliseconds) {
    // 64-bit arithmetic so that no value of the 32-bit input can overflow.
    const std::int64_t ms = milliseconds;
    const std::int64_t s = ms / 1000;
    // Minutes and hours are counted only while the remainder is above 59, so a negative count
    // keeps its whole value in the seconds (and the minutes) and never wraps.
    std::int64_t m = 0, sec = s;
    if (s > 59) {
        m = s / 60;
        sec = s % 60;
    }
    std::int64_t h = 0, mm = m;
    if (m > 59) {
        h = m / 60;
        mm = m % 60;
    }
    const std::int64_t t = (ms / 100) % 10;
    const std::int64_t u = (ms / 10) % 10;
    const std::int64_t v = ms % 10;

    auto d = [](std::int64_t x) { return digits(x, 1); };
    if (pattern == "ddd.dd")
        return digits(s, 4) + "." + d(t);
    if (pattern == "hh:mm:ss.ddd")
        return digits(h, 2) + ":" + digits(mm, 2) + ":" + digits(sec, 2) + "." + d(t) + d(u) + d(v);
    if (pattern == "h:mm:ss.d")
        return d(h) + ":" + digits(mm, 2) + ":" + digits(sec, 2) + "." + d(t);
    if (pattern == "hh:mm:ss.dd")
        return digits(h, 2) + ":" + digits(mm, 2) + ":" + digits(sec, 2) + "." + d(t) + d(u);
    if (pattern == "mm:ss.d")
        return digits(mm, 2) + ":" + digits(sec, 2) + "." + d(t);
    if (pattern == "mm:ss.dd")
        return d(mm) + ":" + digits(sec, 2) + "." + d(t) + d(u);
    if (pattern == "mm:ss.ddd")
        return d(mm) + ":" + digits(sec, 2) + "." + d(t) + d(u) + d(v);
    if (pattern == "h:mm:ss")
        return d(h) + ":" + digits(mm, 2) + ":" + digits(sec, 2);
    return "Nothing";
}

std::array<std::string, 7> TimerBarTexts(double seconds) {
    // trunc(seconds * 850) as a 64-bit integer; values a 64-bit integer cannot hold (and NaN)
    // are clamped first, since converting them would be undefined.
    const double scaled = seconds * 850.0;
    std::int64_t whole = 0;
    constexpr double limit = 9.0e18;
    if (std::isnan(scaled))
        whole = 0;
    else if (scaled >= limit)
        whole = static_cast<std::int64_t>(limit);
    else if (scaled <= -limit)
        whole = -static_cast<std::int64_t>(limit);
    else
        whole = static_cast<std::int64_t>(std::trunc(scaled));

    std::array<std::string, 7> texts;
    for (int i = 1; i <= 7; ++i) {
        // The product is taken in 64 bits with wrap-around, then the quotient narrowed to the
        // 32-bit millisecond count FormatTime takes (modular, as the label always showed).
        const auto product = static_cast<std::int64_t>(static_cast<std::uint64_t>(whole) *
                                                       static_cast<std::uint64_t>(i));
        const auto ms = static_cast<std::int32_t>(static_cast<std::uint32_t>(
            static_cast<std::uint64_t>(product / 7) & std::numeric_limits<std::uint32_t>::max()));
        texts[static_cast<size_t>(i - 1)] = FormatTime("h:mm:ss", ms);
    }
    return texts;
}

} // namespace orvanta::core
