#pragma once
// Small helpers of the VST road: four-character codes, byte order of program files, and the
// sample conversions of the audio bridge.
//
// Threading: pure functions, any thread; nothing allocates.

#include <cmath>
#include <cstdint>
#include <string_view>

namespace orvanta::vst {

// Packs four characters with the first one in the top byte ("VstP" -> 0x56737450).
constexpr std::int32_t FourCharCode(char a, char b, char c, char d) {
    return static_cast<std::int32_t>(
        (static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) << 24) |
        (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 16) |
        (static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 8) |
        static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)));
}

constexpr std::int32_t FourCharCode(std::string_view code) {
    return code.size() < 4 ? 0 : FourCharCode(code[0], code[1], code[2], code[3]);
}

constexpr std::uint32_t Swap32(std::uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// A 16-bit sample as the bridge hands it to the plug-in: full scale is 1.0.
inline float SampleToFloat(std::int16_t sample) {
    return static_cast<float>(sample) * (1.0f / 32768.0f);
}

// The plug-in's value back as a 16-bit sample: limited to -1 ... 1 (a value that is not a number
// counts as -1), scaled by 32767 and rounded to the nearest integer, halves to even. So full scale
// after the bridge is +-32767, never -32768.
inline std::int16_t FloatToSample(float value) {
    float v = value;
    if (!(v >= -1.0f)) // also catches NaN
        v = -1.0f;
    else if (v > 1.0f)
        v = 1.0f;
    return static_cast<std::int16_t>(std::nearbyint(v * 32767.0f));
}

} // namespace orvanta::vst
