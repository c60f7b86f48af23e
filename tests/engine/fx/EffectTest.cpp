// The four engine effect kernels, measured: equaliser gains, echo timing, reverb decay time,
// phaser notches, and what every kernel owes its caller (records, reset, stability).
#include "engine/fx/Effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace orvanta::engine;

namespace {

constexpr std::uint32_t kRate = 44100;

double db(double ratio) {
    return 20.0 * std::log10(ratio);
}

// Gain in dB of `effect` (stereo) for a sine of `hz` on the left channel, measured once the
// filter has settled.
double gainAt(Effect& effect, double hz, double seconds = 0.6) {
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    std::vector<float> x(frames * 2);
    for (std::size_t i = 0; i < frames; ++i)
        x[i * 2] = x[i * 2 + 1] = static_cast<float>(
            0.25 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
    effect.reset();
    effect.process(x.data(), frames);
    // a whole number of periods from the second half, so the mean square is exact
    const std::size_t period = static_cast<std::size_t>(std::lround(kRate / hz));
    const std::size_t cycles =
        std::max<std::size_t>((frames / 2) / std::max<std::size_t>(period, 1), 1);
    const std::size_t from = frames - std::min(frames / 2, cycles * period);
    double sum = 0.0;
    for (std::size_t i = from; i < frames; ++i)
        sum += static_cast<double>(x[i * 2]) * x[i * 2];
    const double rms = std::sqrt(sum / static_cast<double>(frames - from));
    return db(rms / (0.25 / std::numbers::sqrt2));
}

std::unique_ptr<Effect> make(EffectType type, std::uint32_t channels = 2) {
    auto effect = createEffect(type, kRate, channels);
    EXPECT_NE(effect, nullptr);
    return effect;
}

PeakEqParams band(int index, float center, float gain, float bandwidth = 2.5f, float q = 0.0f) {
    PeakEqParams p;
    p.band = index;
    p.center = center;
    p.gain = gain;
    p.bandwidth = bandwidth;
    p.q = q;
    return p;
}

// The player's fifteen centres.
constexpr float kCentres[15] = {40,   63,   100,  160,  250,   400,   630,  1000,
                                1600, 2500, 4000, 6300, 10000, 14000, 16000};

// --- equaliser ------------------------------------------------------------------------------

TEST(PeakEq, OneBandMeasuresItsGainAtItsCentre) {
    struct Case {
        float center, gain, bandwidth, q;
    };
    for (const Case c :
         {Case{40, 15, 2.5f, 0}, Case{40, -15, 2.5f, 0}, Case{1000, 15, 2.5f, 0},
          Case{1000, -15, 2.5f, 0}, Case{16000, 15, 2.5f, 0}, Case{16000, -15, 2.5f, 0},
          Case{2500, 6, 1.0f, 0}, Case{630, -9, 0, 2.0f}}) {
        auto eq = make(EffectType::PeakEq);
        // all fifteen bands exist, only one is away from 0 dB
        for (int b = 0; b < 15; ++b)
            ASSERT_TRUE(eq->setParameters(band(b, kCentres[b], 0.0f)));
        ASSERT_TRUE(eq->setParameters(band(3, c.center, c.gain, c.bandwidth, c.q)));
        EXPECT_NEAR(gainAt(*eq, c.center), c.gain, 0.5) << c.center << " Hz at " << c.gain;
        // and far away from the centre the band does (almost) nothing
        const double far = c.center > 4000 ? c.center / 64 : c.center * 64;
        if (far < kRate / 2) {
            EXPECT_LT(std::fabs(gainAt(*eq, far)), 1.0) << c.center << " Hz band at " << far;
        }
    }
}

TEST(PeakEq, FlatEqualiserChangesNoFrequency) {
    auto eq = make(EffectType::PeakEq);
    for (int b = 0; b < 15; ++b)
        ASSERT_TRUE(eq->setParameters(band(b, kCentres[b], 0.0f)));
    for (double hz = 25.0; hz < 20000.0; hz *= 1.25)
        EXPECT_NEAR(gainAt(*eq, hz), 0.0, 0.1) << hz << " Hz";
}

TEST(PeakEq, RecordsAreKeptPerBandAndChecked) {
    auto eq = make(EffectType::PeakEq);
    PeakEqParams p = band(7, 1000.0f, 4.5f);
    p.channel = 1;
    ASSERT_TRUE(eq->setParameters(p));
    EffectParams read = PeakEqParams{.band = 7};
    ASSERT_TRUE(eq->getParameters(read));
    const auto& got = std::get<PeakEqParams>(read);
    EXPECT_EQ(got.band, 7);
    EXPECT_EQ(got.center, 1000.0f);
    EXPECT_EQ(got.gain, 4.5f);
    EXPECT_EQ(got.bandwidth, 2.5f);
    EXPECT_EQ(got.channel, 1);

    EffectParams unset = PeakEqParams{.band = 8};
    EXPECT_FALSE(eq->getParameters(unset));         // a band never set has no record
    EffectParams beyond = PeakEqParams{.band = 40}; // far more bands than the player's 15 fit
    EXPECT_TRUE(eq->setParameters(band(40, 300.0f, 1.0f)));
    EXPECT_TRUE(eq->getParameters(beyond));
    for (const PeakEqParams bad : {band(-1, 1000, 0), band(1000, 1000, 0), band(1, 0, 0),
                                   band(1, 1000, 0, 0.0f, 0.0f), band(1, 1000, 100)})
        EXPECT_FALSE(eq->setParameters(bad));
    EXPECT_FALSE(eq->setParameters(EchoParams{}));
    EffectParams wrong = EchoParams{};
    EXPECT_FALSE(eq->getParameters(wrong));
}

TEST(PeakEq, ChannelMaskLimitsTheBandToItsChannels) {
    auto eq = make(EffectType::PeakEq);
    PeakEqParams p = band(0, 1000.0f, -15.0f);
    p.channel = 1; // left only
    ASSERT_TRUE(eq->setParameters(p));
    std::vector<float> x(kRate * 2);
    for (std::size_t i = 0; i < kRate; ++i)
        x[i * 2] = x[i * 2 + 1] = static_cast<float>(
            0.25 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / kRate));
    const std::vector<float> dry = x;
    eq->process(x.data(), kRate);
    double left = 0;
    for (std::size_t i = kRate / 2; i < kRate; ++i) {
        left = std::max(left, static_cast<double>(std::fabs(x[i * 2])));
        EXPECT_EQ(x[i * 2 + 1], dry[i * 2 + 1]);
    }
    EXPECT_NEAR(db(left / 0.25), -15.0, 0.5);
}

// Moving a slider while the music plays must not click. A click is a jump in the waveform: its
// second difference spikes far above that of the (amplified) tone itself.
TEST(PeakEq, GainChangesWhilePlayingAreSmooth) {
    struct Change {
        float from, to;
    };
    for (const Change c : {Change{0, 15}, Change{15, 0}, Change{-15, 15}, Change{6, -6}}) {
        auto eq = make(EffectType::PeakEq);
        ASSERT_TRUE(eq->setParameters(band(0, 1000.0f, c.from)));
        constexpr std::size_t kFrames = kRate / 2;
        std::vector<float> x(kFrames * 2);
        for (std::size_t i = 0; i < kFrames; ++i)
            x[i * 2] = x[i * 2 + 1] = static_cast<float>(
                0.05 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / kRate));
        // the change lands between two blocks of the kind the player reads
        constexpr std::size_t kBlock = 1152;
        std::size_t at = 0;
        for (int b = 0; at + kBlock <= kFrames; ++b, at += kBlock) {
            if (b == 10) {
                ASSERT_TRUE(eq->setParameters(band(0, 1000.0f, c.to)));
            }
            eq->process(x.data() + at * 2, kBlock);
        }
        // the tone's own second difference at the loudest gain it has
        const double loudest = 0.05 * std::pow(10.0, std::max(c.from, c.to) / 20.0);
        const double tone =
            loudest * std::pow(2.0 * std::sin(std::numbers::pi * 1000.0 / kRate), 2);
        double worst = 0.0;
        for (std::size_t i = 2; i < at; ++i)
            worst = std::max(worst, std::fabs(static_cast<double>(x[i * 2]) - 2.0 * x[i * 2 - 2] +
                                              x[i * 2 - 4]));
        EXPECT_LT(worst, 1.5 * tone) << c.from << " dB to " << c.to << " dB";
        // and the new gain is reached: its level over the last 0.1 s
        double sum = 0.0;
        const std::size_t tail = kRate / 10;
        for (std::size_t i = at - tail; i < at; ++i)
            sum += static_cast<double>(x[i * 2]) * x[i * 2];
        EXPECT_NEAR(db(std::sqrt(sum / tail) / (0.05 / std::numbers::sqrt2)), c.to, 0.5)
            << c.from << " dB to " << c.to << " dB";
        if (c.to == 0.0f) { // back at 0 dB the band is skipped: the sound passes untouched
            const float dry =
                static_cast<float>(0.05 * std::sin(2.0 * std::numbers::pi * 1000.0 *
                                                   static_cast<double>(at - 1) / kRate));
            EXPECT_EQ(x[(at - 1) * 2], dry);
        }
    }
}

// Several bands in one equaliser make the same samples, to the bit, as each band alone in a
// chain of equalisers: whichever way the bands are grouped for speed (held bands next to each
// other, one gliding, one limited to a channel, idle ones between), none is left out, run twice
// or run out of order.
TEST(PeakEq, ManyBandsMakeWhatEachBandAloneMakesInTurn) {
    struct Setting {
        int band;
        float centre, gain;
        std::int32_t channels;
    };
    const Setting settings[] = {{0, 63, 6, -1},     {2, 250, -4, -1}, {3, 400, 9, -1},
                                {5, 1000, -12, 2},  {7, 2500, 3, -1}, {8, 4000, 5, -1},
                                {11, 10000, -7, -1}};
    constexpr std::size_t kBlock = 1152;
    constexpr std::size_t kBlocks = 12;
    std::vector<float> source(kBlock * kBlocks * 2);
    for (std::size_t i = 0; i < source.size(); ++i) // a busy signal that exercises every band
        source[i] = static_cast<float>(0.2 * std::sin(0.37 * static_cast<double>(i)) +
                                       0.1 * std::sin(0.011 * static_cast<double>(i * i % 9973)));

    auto together = make(EffectType::PeakEq);
    std::vector<std::unique_ptr<Effect>> alone;
    for (const Setting& s : settings) {
        PeakEqParams p = band(s.band, s.centre, s.gain);
        p.channel = s.channels;
        ASSERT_TRUE(together->setParameters(p));
        alone.push_back(make(EffectType::PeakEq));
        ASSERT_TRUE(alone.back()->setParameters(p));
    }
    std::vector<float> mixed = source, chained = source;
    for (std::size_t b = 0; b < kBlocks; ++b) {
        if (b == 4) { // one band moves while the others hold: it glides, they do not
            for (std::size_t k : {std::size_t{2}, std::size_t{5}}) {
                PeakEqParams p = band(settings[k].band, settings[k].centre, -settings[k].gain);
                p.channel = settings[k].channels;
                ASSERT_TRUE(together->setParameters(p));
                ASSERT_TRUE(alone[k]->setParameters(p));
            }
        }
        together->process(mixed.data() + b * kBlock * 2, kBlock);
        for (auto& eq : alone)
            eq->process(chained.data() + b * kBlock * 2, kBlock);
    }
    for (std::size_t i = 0; i < mixed.size(); ++i)
        ASSERT_EQ(mixed[i], chained[i]) << "sample " << i;
    EXPECT_NE(mixed, source);
}

// --- echo -----------------------------------------------------------------------------------

double ms(std::size_t frame) {
    return static_cast<double>(frame) * 1000.0 / kRate;
}

// Frames where |x| on `side` passes `threshold`, with their values.
std::vector<std::pair<std::size_t, float>> peaks(const std::vector<float>& x, std::size_t side,
                                                 float threshold = 0.01f) {
    std::vector<std::pair<std::size_t, float>> found;
    for (std::size_t i = 0; i < x.size() / 2; ++i) {
        if (std::fabs(x[i * 2 + side]) > threshold)
            found.emplace_back(i, x[i * 2 + side]);
    }
    return found;
}

TEST(Echo, ClassicDefaultsRepeatAnImpulseAfterHalfASecondAtHalfLevel) {
    auto echo = make(EffectType::Echo);
    EffectParams read = EchoParams{.wetDryMix = 0, .feedback = 0};
    ASSERT_TRUE(echo->getParameters(read));
    const auto& d = std::get<EchoParams>(read);
    EXPECT_EQ(d.wetDryMix, 50.0f);
    EXPECT_EQ(d.feedback, 50.0f);
    EXPECT_EQ(d.leftDelay, 500.0f);
    EXPECT_EQ(d.rightDelay, 500.0f);
    EXPECT_FALSE(d.panDelay);

    std::vector<float> x(static_cast<std::size_t>(kRate) * 2 * 2); // 2 s
    x[0] = x[1] = 1.0f;
    echo->process(x.data(), x.size() / 2);
    for (std::size_t side : {0u, 1u}) {
        const auto p = peaks(x, side);
        ASSERT_GE(p.size(), 4u);
        EXPECT_EQ(p[0].first, 0u);
        EXPECT_FLOAT_EQ(p[0].second, 0.5f); // the dry half
        const double repeatMs = ms(p[1].first);
        EXPECT_NEAR(repeatMs, 500.0, 1.0);
        EXPECT_FLOAT_EQ(p[1].second, 0.5f); // the wet half of the first repeat
        EXPECT_NEAR(ms(p[2].first), 1000.0, 1.0);
        EXPECT_FLOAT_EQ(p[2].second, 0.25f); // each repeat fed back at 50 %
        EXPECT_FLOAT_EQ(p[3].second, 0.125f);
    }
}

TEST(Echo, PanDelayAlternatesTheRepeatsBetweenTheSides) {
    auto echo = make(EffectType::Echo);
    ASSERT_TRUE(echo->setParameters(EchoParams{
        .wetDryMix = 100, .feedback = 50, .leftDelay = 200, .rightDelay = 300, .panDelay = true}));
    std::vector<float> x(static_cast<std::size_t>(kRate) * 2);
    x[0] = 1.0f; // left only
    echo->process(x.data(), x.size() / 2);
    const auto left = peaks(x, 0);
    const auto right = peaks(x, 1);
    ASSERT_GE(left.size(), 2u);
    ASSERT_GE(right.size(), 1u);
    // left after 200 ms, then the right after 300 ms more, then the left after 200 ms more
    EXPECT_NEAR(ms(left[0].first), 200.0, 0.1);
    EXPECT_NEAR(ms(right[0].first), 500.0, 0.1);
    EXPECT_FLOAT_EQ(right[0].second, 0.5f);
    EXPECT_NEAR(ms(left[1].first), 700.0, 0.1);
}

TEST(Echo, RejectsDelaysBeyondTwoSeconds) {
    auto echo = make(EffectType::Echo);
    EXPECT_TRUE(echo->setParameters(EchoParams{.leftDelay = 2000, .rightDelay = 1}));
    EXPECT_FALSE(echo->setParameters(EchoParams{.leftDelay = 2001}));
    EXPECT_FALSE(echo->setParameters(EchoParams{.wetDryMix = 101}));
    EXPECT_FALSE(echo->setParameters(EchoParams{.feedback = -1}));
    EffectParams read = EchoParams{};
    ASSERT_TRUE(echo->getParameters(read));
    EXPECT_EQ(std::get<EchoParams>(read).leftDelay, 2000.0f); // the refused records changed nothing
}

// --- reverb ---------------------------------------------------------------------------------

// RT60 in seconds from the impulse response's energy decay (Schroeder integration), fitted
// between -5 and -25 dB and extended to 60 dB.
double decayTime(const std::vector<float>& response) {
    std::vector<double> energy(response.size());
    double sum = 0.0;
    for (std::size_t i = response.size(); i-- > 0;) {
        sum += static_cast<double>(response[i]) * response[i];
        energy[i] = sum;
    }
    std::size_t at5 = 0, at25 = 0;
    for (std::size_t i = 0; i < energy.size(); ++i) {
        const double level = 10.0 * std::log10(energy[i] / energy[0]);
        if (at5 == 0 && level <= -5.0)
            at5 = i;
        if (level <= -25.0) {
            at25 = i;
            break;
        }
    }
    return static_cast<double>(at25 - at5) / kRate * 3.0;
}

std::vector<float> reverbResponse(const ReverbParams& params, double seconds) {
    auto reverb = make(EffectType::Reverb);
    EXPECT_TRUE(reverb->setParameters(params));
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    std::vector<float> x(frames * 2);
    x[0] = x[1] = 1.0f;
    reverb->process(x.data(), frames);
    std::vector<float> left(frames - 1);
    for (std::size_t i = 1; i < frames; ++i) // without the dry impulse itself
        left[i - 1] = x[i * 2];
    return left;
}

TEST(Reverb, DecayTimeFollowsTheReverbTime) {
    auto reverb = make(EffectType::Reverb);
    EffectParams read = ReverbParams{.reverbTime = 1};
    ASSERT_TRUE(reverb->getParameters(read));
    const auto& d = std::get<ReverbParams>(read);
    EXPECT_EQ(d.inGain, 0.0f);
    EXPECT_EQ(d.reverbMix, 0.0f);
    EXPECT_EQ(d.reverbTime, 1000.0f);
    EXPECT_EQ(d.highFreqRtRatio, 0.001f);

    for (const float ms : {1000.0f, 2500.0f, 300.0f}) {
        const double rt = decayTime(reverbResponse(ReverbParams{.reverbTime = ms}, 4.0));
        EXPECT_NEAR(rt, ms / 1000.0, ms / 1000.0 * 0.2) << "reverb time " << ms << " ms";
    }
}

TEST(Reverb, HighFrequenciesDieSoonerWithASmallRatio) {
    // brightness of the tail: how often it crosses zero, late in the decay
    auto crossingsLate = [](const std::vector<float>& r) {
        int n = 0;
        for (std::size_t i = kRate / 4; i < kRate / 2; ++i)
            n += (r[i - 1] < 0.0f) != (r[i] < 0.0f);
        return n;
    };
    const int dark = crossingsLate(reverbResponse(ReverbParams{.highFreqRtRatio = 0.001f}, 0.6));
    const int bright = crossingsLate(reverbResponse(ReverbParams{.highFreqRtRatio = 0.999f}, 0.6));
    EXPECT_LT(dark * 2, bright);
}

TEST(Reverb, MixAndInputGainScaleTheReverberation) {
    const auto full = reverbResponse(ReverbParams{}, 0.5);
    const auto quieter = reverbResponse(ReverbParams{.inGain = -6, .reverbMix = -6}, 0.5);
    double a = 0, b = 0;
    for (std::size_t i = 0; i < full.size(); ++i) {
        a += full[i] * full[i];
        b += quieter[i] * quieter[i];
    }
    EXPECT_NEAR(10.0 * std::log10(b / a), -12.0, 0.1);
}

// --- phaser ---------------------------------------------------------------------------------

TEST(Phaser, DryOnlyPassesTheSoundAndTheWetPathCutsNotches) {
    auto phaser = make(EffectType::Phaser);
    ASSERT_TRUE(phaser->setParameters(PhaserParams{.dryMix = 1, .wetMix = 0}));
    EXPECT_NEAR(gainAt(*phaser, 441.0), 0.0, 1e-4); // a whole number of samples a period

    // A still sweep (rate 0) at its base: dry and wet in equal parts cancel where the all-pass
    // chain turns the phase by half a turn, and add up where it does not turn it.
    ASSERT_TRUE(phaser->setParameters(
        PhaserParams{.dryMix = 0.5f, .wetMix = 0.5f, .feedback = 0, .rate = 0, .frequency = 1000}));
    double deepest = 0.0, highest = -100.0;
    for (double hz = 50.0; hz < 20000.0; hz *= 1.05) {
        const double g = gainAt(*phaser, hz, 0.3);
        deepest = std::min(deepest, g);
        highest = std::max(highest, g);
    }
    EXPECT_LT(deepest, -20.0);
    EXPECT_NEAR(highest, 0.0, 0.5);
}

TEST(Phaser, ClassicSettingsStayBoundedAndTheRecordRoundTrips) {
    auto phaser = make(EffectType::Phaser);
    EffectParams read = PhaserParams{};
    ASSERT_TRUE(phaser->getParameters(read));
    EXPECT_EQ(std::get<PhaserParams>(read).rate, 0.2f);
    const PhaserParams extreme{.dryMix = 2,
                               .wetMix = -2,
                               .feedback = 1,
                               .rate = 10,
                               .range = 10,
                               .frequency = 1000,
                               .channel = -1};
    ASSERT_TRUE(phaser->setParameters(extreme));
    ASSERT_TRUE(phaser->getParameters(read));
    EXPECT_EQ(std::get<PhaserParams>(read).feedback, 1.0f);
    EXPECT_FALSE(phaser->setParameters(PhaserParams{.feedback = 1.5f}));
    EXPECT_FALSE(phaser->setParameters(PhaserParams{.frequency = -1}));

    std::vector<float> x(static_cast<std::size_t>(kRate) * 2 * 5);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(std::sin(static_cast<double>(i) * 0.37) * 0.5);
    phaser->process(x.data(), x.size() / 2);
    float peak = 0.0f;
    for (float v : x) {
        ASSERT_TRUE(std::isfinite(v));
        peak = std::max(peak, std::fabs(v));
    }
    EXPECT_LT(peak, 100.0f);
}

// --- every kernel ---------------------------------------------------------------------------

class EveryKernel : public ::testing::TestWithParam<EffectType> {};

TEST_P(EveryKernel, ResetForgetsTheHistoryAndOtherRecordsAreRefused) {
    auto effect = make(GetParam());
    ASSERT_EQ(effect->type(), GetParam());
    if (GetParam() == EffectType::PeakEq) {
        ASSERT_TRUE(effect->setParameters(band(0, 100.0f, 12.0f)));
    }
    std::vector<float> x(8192 * 2, 0.0f);
    x[0] = x[1] = 1.0f;
    effect->process(x.data(), 8192);
    effect->reset();
    std::vector<float> silence(44100 * 2, 0.0f);
    effect->process(silence.data(), 44100);
    for (float v : silence)
        ASSERT_EQ(v, 0.0f);

    const EffectParams others[] = {PeakEqParams{}, PhaserParams{}, EchoParams{}, ReverbParams{}};
    int accepted = 0;
    for (const EffectParams& p : others)
        accepted += effect->setParameters(p) ? 1 : 0;
    EXPECT_EQ(accepted, 1); // only its own kind
}

INSTANTIATE_TEST_SUITE_P(Kernels, EveryKernel,
                         ::testing::Values(EffectType::PeakEq, EffectType::Phaser, EffectType::Echo,
                                           EffectType::Reverb));

TEST(EffectFactory, MakesNothingForUnknownTypesOrEmptyFormats) {
    EXPECT_EQ(createEffect(static_cast<EffectType>(12345), kRate, 2), nullptr);
    EXPECT_EQ(createEffect(EffectType::Echo, 0, 2), nullptr);
    EXPECT_EQ(createEffect(EffectType::Echo, kRate, 0), nullptr);
    // mono and six channels work as well as stereo
    for (std::uint32_t channels : {1u, 6u}) {
        auto echo = createEffect(EffectType::Echo, kRate, channels);
        ASSERT_NE(echo, nullptr);
        std::vector<float> x(kRate * channels, 0.0f);
        x[channels - 1] = 1.0f;
        echo->process(x.data(), kRate);
        EXPECT_FLOAT_EQ(x[(kRate / 2) * channels + channels - 1], 0.5f);
    }
}

} // namespace
