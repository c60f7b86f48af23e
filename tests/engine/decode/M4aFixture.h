#pragma once
// An M4A (AAC) file, which only the FFmpeg add-in reads, made with FFmpeg's own encoder.

#include <string>

namespace orvanta::test {

// A stereo 1 kHz tone of `seconds`; false when this FFmpeg has no AAC encoder.
bool writeM4a(const std::string& path, int rate, int seconds);

// The same tone with another of FFmpeg's encoders (`codecId` is an AVCodecID) in another
// container (an FFmpeg muxer name); false when this FFmpeg lacks either.
bool writeEncoded(const std::string& path, int rate, int seconds, int codecId,
                  const char* container);

} // namespace orvanta::test
