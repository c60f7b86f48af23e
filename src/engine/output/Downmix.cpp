/*
 * Builds a pair of left and right weights for each source channel. Mono and stereo are answered
 * directly; wider streams are first mapped from channel index to speaker, then each speaker gets
 * its weight, and last both sides are divided by the larger of their two sums. No state is kept,
 * so the result depends on the channel count alone.
 */
#include "engine/output/Downmix.h"

#include <algorithm>
#include <numbers>

namespace orvanta::engine::output {

namespace {
enum class Speaker {
    FrontLeft,
    FrontRight,
    Centre,
    Lfe,
    BackLeft,
    BackRight,
    BackCentre,
    SideLeft,
    SideRight
};

// The speakers of each channel count, in the order the channels come.
bool layout(std::uint32_t channels, std::array<Speaker, kMaxDownmixChannels>& out) noexcept {
    using enum Speaker;
    // Entries past the channel count become FrontLeft, the enum's zero value, so a reader of `out`
    // must stop at `channels`.
    switch (channels) {
    case 3:
        out = {FrontLeft, FrontRight, Centre};
        return true;
    case 4:
        out = {FrontLeft, FrontRight, BackLeft, BackRight};
        return true;
    case 5:
        out = {FrontLeft, FrontRight, Centre, BackLeft, BackRight};
        return true;
    case 6:
        out = {FrontLeft, FrontRight, Centre, Lfe, BackLeft, BackRight};
        return true;
    case 7:
        out = {FrontLeft, FrontRight, Centre, Lfe, BackCentre, SideLeft, SideRight};
        return true;
    case 8:
        out = {FrontLeft, FrontRight, Centre, Lfe, BackLeft, BackRight, SideLeft, SideRight};
        return true;
    default:
        return false;
    }
}
} // namespace

DownmixWeights downmixWeights(std::uint32_t channels) noexcept {
    DownmixWeights w;
    if (channels == 1) {
        w.left[0] = w.right[0] = 1.0f;
        return w;
    }
    if (channels == 2) {
        w.left[0] = w.right[1] = 1.0f;
        return w;
    }
    std::array<Speaker, kMaxDownmixChannels> speakers{};
    // Zero or more than eight channels leave here with all weights zero, before the loops below
    // could index past the arrays.
    if (!layout(channels, speakers))
        return w;
    constexpr float kHalfPower = std::numbers::sqrt2_v<float> / 2.0f; // -3 dB
    for (std::uint32_t c = 0; c < channels; ++c) {
        switch (speakers[c]) {
        case Speaker::FrontLeft:
            w.left[c] = 1.0f;
            break;
        case Speaker::FrontRight:
            w.right[c] = 1.0f;
            break;
        case Speaker::Centre:
            w.left[c] = w.right[c] = kHalfPower;
            break;
        case Speaker::BackCentre:
            w.left[c] = w.right[c] = 0.5f; // -3 dB to the back, -3 dB again across both sides
            break;
        case Speaker::BackLeft:
        case Speaker::SideLeft:
            w.left[c] = kHalfPower;
            break;
        case Speaker::BackRight:
        case Speaker::SideRight:
            w.right[c] = kHalfPower;
            break;
        case Speaker::Lfe:
            break;
        }
    }
    float sumLeft = 0.0f, sumRight = 0.0f;
    for (std::uint32_t c = 0; c < channels; ++c) {
        sumLeft += w.left[c];
        sumRight += w.right[c];
    }
    // One divisor for both sides keeps the left-right balance, and the front speakers in each
    // layout keep it above zero. Six channels sum to 1 + 0.707 + 0.707 = 2.414 a side, so the
    // fronts end at 0.414 and the centre and backs at 0.293.
    const float loudest = std::max(sumLeft, sumRight);
    for (std::uint32_t c = 0; c < channels; ++c) {
        w.left[c] /= loudest;
        w.right[c] /= loudest;
    }
    return w;
}

} // namespace orvanta::engine::output
