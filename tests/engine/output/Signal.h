#pragma once
// Small measurements on recorded sound for the output tests: frequency by zero crossings, level,
// silence, and the largest second difference (a click shows up there long before it is heard).

#include "support/ZeroCrossings.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace orvanta::test {

// One channel of interleaved stereo frames.
inline std::vector<float> channel(const std::vector<float>& stereo, std::size_t which) {
    std::vector<float> out(stereo.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = stereo[i * 2 + which];
    return out;
}

inline std::vector<float> slice(const std::vector<float>& x, std::size_t from, std::size_t count) {
    from = std::min(from, x.size());
    count = std::min(count, x.size() - from);
    return {x.begin() + static_cast<std::ptrdiff_t>(from),
            x.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

// Hz, from the time between the first and the last rising zero crossing (interpolated).
inline double frequencyOf(const std::vector<float>& x, double rate) {
    return zeroCrossingFrequency(x.data(), x.size(), 1, rate);
}

// The part of x between its first and its last rising zero crossing, so a level measured on it
// is not biased by a partial cycle.
inline std::vector<float> wholeCycles(const std::vector<float>& x) {
    std::size_t first = 0, last = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            if (first == 0)
                first = i;
            last = i;
        }
    }
    return slice(x, first, last - first);
}

inline double rmsOf(const std::vector<float>& x) {
    double sum = 0.0;
    for (float v : x)
        sum += static_cast<double>(v) * v;
    return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

inline double peakOf(const std::vector<float>& x) {
    double peak = 0.0;
    for (float v : x)
        peak = std::max(peak, static_cast<double>(std::fabs(v)));
    return peak;
}

inline double decibels(double ratio) {
    return 20.0 * std::log10(ratio);
}

inline double largestSecondDifference(const std::vector<float>& x) {
    double worst = 0.0;
    for (std::size_t i = 2; i < x.size(); ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(x[i]) - 2.0 * x[i - 1] + x[i - 2]));
    return worst;
}

// Index of the first sample where at least `run` samples in a row are below `threshold`, or
// x.size().
inline std::size_t findSilence(const std::vector<float>& x, std::size_t run, float threshold,
                               std::size_t from = 0) {
    std::size_t count = 0;
    for (std::size_t i = from; i < x.size(); ++i) {
        count = std::fabs(x[i]) < threshold ? count + 1 : 0;
        if (count == run)
            return i + 1 - run;
    }
    return x.size();
}

inline std::size_t findSound(const std::vector<float>& x, float threshold, std::size_t from = 0) {
    for (std::size_t i = from; i < x.size(); ++i) {
        if (std::fabs(x[i]) >= threshold)
            return i;
    }
    return x.size();
}

// A repeatable noise sample for frame n, in -1..1: sound that never repeats, so where it
// continues after a gap can be found exactly.
inline float noiseAt(std::uint64_t n) {
    std::uint64_t z = n + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<float>(static_cast<double>(z >> 11) / 4503599627370496.0 - 1.0);
}

// Normalised correlation of x[xFrom..] with the noise from frame `n` on, over `length` samples.
inline double noiseCorrelation(const std::vector<float>& x, std::size_t xFrom, std::uint64_t n,
                               std::size_t length) {
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (std::size_t i = 0; i < length && xFrom + i < x.size(); ++i) {
        const double a = x[xFrom + i];
        const double b = noiseAt(n + i);
        xy += a * b;
        xx += a * a;
        yy += b * b;
    }
    return xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
}

// The noise frame that x[xFrom] plays, searched among 0..limit.
inline std::uint64_t locateInNoise(const std::vector<float>& x, std::size_t xFrom,
                                   std::uint64_t limit, std::size_t length = 1024) {
    std::uint64_t best = 0;
    double bestScore = -2.0;
    for (std::uint64_t n = 0; n < limit; ++n) {
        const double score = noiseCorrelation(x, xFrom, n, length);
        if (score > bestScore) {
            bestScore = score;
            best = n;
        }
    }
    return best;
}

} // namespace orvanta::test
