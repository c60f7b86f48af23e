#include "core/SampleEffects.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <type_traits>

namespace orvanta::core {

namespace {

// The widest floating type the processor computes in hardware: the 64-bit-mantissa extended
// format on x86, double elsewhere (where long double is either double itself or a slow software
// quad).
using Wide =
    std::conditional_t<std::numeric_limits<long double>::digits == 64, long double, double>;

constexpr float Pi = static_cast<float>(std::numbers::pi); // 3.1415927

// The number of whole left/right pairs in a block of `length` bytes of floats.
std::uint32_t pairsIn(std::uint32_t length) {
    return length / sizeof(float) / 2;
}

} // namespace

float FloatMod(float x, float m) {
    Wide q = Wide{x} / Wide{m};
    // The quotients met here are small: a plain conversion truncates them without a library call.
    constexpr Wide kExact = Wide{4611686018427387904.0}; // 2^62
    q = std::fabs(q) < kExact ? static_cast<Wide>(static_cast<std::int64_t>(q)) : std::trunc(q);
    return static_cast<float>(Wide{x} - q * Wide{m});
}

void RotateProc(engine::Handle, engine::Handle, void* buffer, std::uint32_t length, void* user) {
    auto& state = *static_cast<RotateState*>(user);
    auto* s = static_cast<float*>(buffer);
    const std::uint32_t pairs = pairsIn(length);
    float phase = state.phase;
    for (std::uint32_t k = 0; k < pairs; ++k) {
        // Sine and cosine in double: the extended ones are done in software and would cost a
        // third of the whole chain, while a double is exact far beyond the float it lands in.
        const double p = phase;
        const Wide left = std::fabs(std::sin(p));
        const Wide right = std::fabs(std::cos(p));
        s[2 * k] = static_cast<float>(s[2 * k] * left);
        s[2 * k + 1] = static_cast<float>(s[2 * k + 1] * right);
        phase = FloatMod(static_cast<float>(Wide{phase} + Wide{RotateStep}), Pi);
    }
    state.phase = phase;
}

void EchoProc(engine::Handle, engine::Handle, void* buffer, std::uint32_t length, void* user) {
    auto& state = *static_cast<EchoState*>(user);
    auto* s = static_cast<float*>(buffer);
    const std::uint32_t pairs = pairsIn(length);
    std::int32_t pos = state.pos;
    for (std::uint32_t k = 0; k < pairs; ++k) {
        // The ring keeps the output, so each side hears the other side's echo again: the
        // repeats alternate sides and halve each time.
        StereoFrame& e = state.ring[static_cast<std::size_t>(pos)];
        const float l = static_cast<float>(Wide{s[2 * k]} + Wide{e.right} / 2);
        const float r = static_cast<float>(Wide{s[2 * k + 1]} + Wide{e.left} / 2);
        s[2 * k] = e.left = l;
        s[2 * k + 1] = e.right = r;
        pos = pos == EchoRingFrames - 1 ? 0 : pos + 1;
    }
    state.pos = pos;
}

void FlangerProc(engine::Handle, engine::Handle, void* buffer, std::uint32_t length, void* user) {
    auto& state = *static_cast<FlangerState*>(user);
    auto* s = static_cast<float*>(buffer);
    const std::uint32_t pairs = pairsIn(length);
    std::int32_t pos = state.pos;
    float sweep = state.sweep;
    float step = state.sweepStep;
    for (std::uint32_t k = 0; k < pairs; ++k) {
        // Slot (pos + d) holds the input of 350 - d frames ago; both slots are read before this
        // frame's input is stored, so a slot equal to pos still gives the oldest sample.
        const std::int64_t p1 =
            static_cast<std::int64_t>(Wide{static_cast<Wide>(pos)} + Wide{sweep}) %
            FlangerRingFrames;
        const std::int64_t p2 = (p1 + 1) % FlangerRingFrames;
        const Wide f = FloatMod(sweep, 1.0f);
        const StereoFrame a = state.ring[static_cast<std::size_t>(p1)];
        const StereoFrame b = state.ring[static_cast<std::size_t>(p2)];
        const float inLeft = s[2 * k];
        const float inRight = s[2 * k + 1];
        s[2 * k] = static_cast<float>((1 - f) * a.left + b.left * f + inLeft);
        s[2 * k + 1] = static_cast<float>((1 - f) * a.right + b.right * f + inRight);
        state.ring[static_cast<std::size_t>(pos)] = {inLeft, inRight};
        pos = pos == FlangerRingFrames - 1 ? 0 : pos + 1;
        sweep = static_cast<float>(Wide{sweep} + Wide{step});
        // The sweep is not pulled back: it turns one step beyond each bound.
        if (sweep < 0.0f || sweep > static_cast<float>(FlangerRingFrames))
            step = -step;
    }
    state.pos = pos;
    state.sweep = sweep;
    state.sweepStep = step;
}

} // namespace orvanta::core
