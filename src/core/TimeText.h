#pragma once
// Time texts of the main window: FormatTime and the seven labels of the time ruler.
//
// Threading: pure functions without state, safe from any thread.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvanta::core {

// Formats a millisecond count by one of the fixed patterns ("ddd.dd", "hh:mm:ss.ddd",
// "h:mm:ss.d", "hh:mm:ss.dd", "mm:ss.d", "mm:ss.dd", "mm:ss.ddd", "h:mm:ss"); any other pattern
// gives "Nothing". Patterns compare exactly and case-sensitively.
std::string FormatTime(std::string_view pattern, std::int32_t milliseconds);

// The texts of the ruler labels Tm1..Tm7 for a track of the given length: label i shows i
// sevenths of 85 % of the length as "h:mm:ss".
std::array<std::string, 7> TimerBarTexts(double seconds);

} // namespace orvanta::core
