#pragma once
// The frequency of a tone from its rising zero crossings, interpolated between samples: the test
// programs measure what the decoders and the mixer produce with it.

#include <cstddef>

namespace orvanta::test {

// `count` samples of one channel, `stride` apart (the channel count of interleaved frames);
// 0 when fewer than two crossings are found.
template <typename Sample>
double zeroCrossingFrequency(const Sample* samples, std::size_t count, std::size_t stride,
                             double rate) {
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < count; ++i) {
        const double a = samples[(i - 1) * stride];
        const double b = samples[i * stride];
        if (a < 0.0 && b >= 0.0) {
            const double t = static_cast<double>(i - 1) + (-a) / (b - a);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    return (crossings - 1) * rate / (last - first);
}

} // namespace orvanta::test
