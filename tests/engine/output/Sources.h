#pragma once
// Stream procedures for the output tests: a tone, repeatable noise, a constant level, each
// writing 16-bit frames and counting how it was called.

#include "Signal.h"
#include "engine/EngineTypes.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace orvanta::test {

struct TestSource {
    enum class Kind { Tone, Noise, Level };
    Kind kind = Kind::Tone;
    double rate = 44100.0;
    double hz = 1000.0;
    double amplitude = 0.5;
    std::uint32_t channels = 2;
    // 0: fill every request; otherwise at most this many frames per call
    std::uint32_t maxFrames = 0;
    std::atomic<std::uint64_t> frame{0};
    std::atomic<std::uint64_t> calls{0};
    std::atomic<bool> inside{false};

    static std::uint32_t proc(engine::Handle, void* buffer, std::uint32_t length, void* user) {
        auto& self = *static_cast<TestSource*>(user);
        self.inside.store(true);
        self.calls.fetch_add(1);
        const std::uint32_t frameBytes = self.channels * 2;
        std::uint32_t frames = length / frameBytes;
        if (self.maxFrames != 0)
            frames = std::min(frames, self.maxFrames);
        auto* out = static_cast<std::uint8_t*>(buffer);
        std::uint64_t n = self.frame.load();
        for (std::uint32_t f = 0; f < frames; ++f, ++n) {
            double v = self.amplitude;
            if (self.kind == Kind::Tone)
                v *=
                    std::sin(2.0 * std::numbers::pi * self.hz * static_cast<double>(n) / self.rate);
            else if (self.kind == Kind::Noise)
                v *= noiseAt(n);
            const auto s = static_cast<std::int16_t>(std::lround(v * 32767.0));
            for (std::uint32_t c = 0; c < self.channels; ++c)
                std::memcpy(out + (f * self.channels + c) * 2, &s, 2);
        }
        self.frame.store(n);
        self.inside.store(false);
        return frames * frameBytes;
    }
};

} // namespace orvanta::test
