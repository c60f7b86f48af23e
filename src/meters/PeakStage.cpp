#include "meters/PeakStage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orvanta::meters {

namespace {
// std::nearbyint for |v| below 2^22 in the default rounding mode, without a call into libm for
// every sample (the baseline x86-64 has no rounding instruction): adding 1.5 * 2^23 leaves no
// bits for a fraction, so the sum is rounded to the nearest integer, ties to even.
inline float roundToNearest(float v) noexcept {
    constexpr float kShift = 12582912.0f;
    return (v + kShift) - kShift;
}
} // namespace

void PeakStage::reserve(int channels, std::size_t frames) {
    if (channels <= 0)
        return;
    if (work_.size() < static_cast<std::size_t>(channels))
        work_.resize(static_cast<std::size_t>(channels));
    for (auto& w : work_)
        w.reserve(frames);
}

void PeakStage::setMeasuring(bool measuring) noexcept {
    measuring_.store(measuring, std::memory_order_relaxed);
    if (!measuring) {
        // A block being measured right now may still store its peaks once; the meter shown
        // again reads them for one tick at most before the next block replaces them.
        peaks_.left.store(0.0f, std::memory_order_relaxed);
        peaks_.right.store(0.0f, std::memory_order_relaxed);
    }
}

void PeakStage::process(int channels, std::int16_t* block, std::int32_t bytes) noexcept {
    if (channels < 1 || block == nullptr || bytes <= 0)
        return;
    constexpr float scaleIn = 1.0f / 32768.0f;
    if (!measuring_.load(std::memory_order_relaxed)) {
        // Nobody reads the peaks: only the float round trip, sample by sample in place, with
        // the same arithmetic, so what plays does not depend on whether a meter is seen.
        const auto n = static_cast<std::size_t>(channels);
        const std::size_t samples = static_cast<std::size_t>(bytes) / (2 * n) * n;
        for (std::size_t i = 0; i < samples; ++i) {
            const float clamped = std::clamp(static_cast<float>(block[i]) * scaleIn, -1.0f, 1.0f);
            block[i] = static_cast<std::int16_t>(roundToNearest(clamped * 32767.0f));
        }
        return;
    }
    try {
        const auto n = static_cast<std::size_t>(channels);
        const std::size_t frames = static_cast<std::size_t>(bytes) / (2 * n);
        if (work_.size() < n)
            work_.resize(n);
        for (std::size_t c = 0; c < n; ++c) {
            work_[c].resize(frames); // no allocation once the capacity is there
            for (std::size_t j = 0; j < frames; ++j)
                work_[c][j] = static_cast<float>(block[c + n * j]) * scaleIn;
        }
        float left = peaks_.left.load(std::memory_order_relaxed);
        float right = peaks_.right.load(std::memory_order_relaxed);
        const bool hasRight = n > 1;
        for (std::size_t j = 0; j < frames; ++j) {
            left *= 0.9999f;
            right *= 0.9999f;
            left = std::max(left, std::fabs(work_[0][j]));
            if (hasRight)
                right = std::max(right, std::fabs(work_[1][j]));
        }
        peaks_.left.store(left, std::memory_order_relaxed);
        peaks_.right.store(right, std::memory_order_relaxed);
        for (std::size_t c = 0; c < n; ++c)
            for (std::size_t j = 0; j < frames; ++j) {
                const float clamped = std::clamp(work_[c][j], -1.0f, 1.0f);
                block[c + n * j] = static_cast<std::int16_t>(roundToNearest(clamped * 32767.0f));
            }
    } catch (...) {
        // a failed allocation leaves the block as it is and the peaks as they were
    }
}

int MeterBarHeight(float peak, int base, int scale) {
    if (!(peak > 1e-5f))
        return 0;
    const double h = std::log10(static_cast<double>(peak)) * scale * 3 + base;
    if (!std::isfinite(h))
        return 0;
    return static_cast<int>(std::nearbyint(h));
}

std::string MeterDbText(float peak) {
    if (!(peak > 1e-5f))
        return "00";
    const double db = std::nearbyint(20.0 * std::log10(static_cast<double>(peak)));
    if (!std::isfinite(db))
        return "00";
    char text[16];
    std::snprintf(text, sizeof text, "%.2d", static_cast<int>(db));
    return text;
}

} // namespace orvanta::meters
