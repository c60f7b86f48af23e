#pragma once
// An OutputSystem driven by hand: each render step is one update pass and one 10 ms device
// block, so the tests mix exactly what they ask for, much faster than real time.

#include "engine/EngineOptions.h"
#include "engine/output/OutputSystem.h"
#include "engine/output/OutputSystemProbe.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvanta::test {

class ManualOutput {
public:
    static constexpr std::uint32_t kRate = 44100;
    static constexpr std::size_t kBlock = 441;

    ManualOutput() : system(options) {
        EXPECT_TRUE(engine::output::OutputSystemProbe::startManual(system, kRate));
    }

    // Mixes `seconds` of sound and returns it as interleaved stereo floats.
    std::vector<float> render(double seconds) {
        const auto blocks = static_cast<std::size_t>(seconds * kRate / kBlock + 0.5);
        std::vector<float> out(blocks * kBlock * 2);
        for (std::size_t b = 0; b < blocks; ++b) {
            engine::output::OutputSystemProbe::refill(system);
            engine::output::OutputSystemProbe::mix(system, out.data() + b * kBlock * 2, kBlock);
        }
        return out;
    }

    engine::EngineOptions options;
    engine::OutputSystem system;
};

} // namespace orvanta::test
