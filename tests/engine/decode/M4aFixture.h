#pragma once
// An M4A (AAC) file, which only the FFmpeg add-in reads, made with FFmpeg's own encoder.

#include <string>

namespace orvanta::test {

// A stereo 1 kHz tone of `seconds`; false when this FFmpeg has no AAC encoder.
bool writeM4a(const std::string& path, int rate, int seconds);

} // namespace orvanta::test
