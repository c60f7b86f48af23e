/*
 * Brings one channel to the listener's settings by comparing them with those last applied and
 * acting on the differences. ChannelEffects::apply is the way in: it switches effects through
 * switchEffect and writes the parameters that changed. The handles and the last applied value
 * carry over between calls. So forget must run when a channel is freed, or a new channel given the
 * same handle would look already set up.
 */
#include "core/EffectSettings.h"

#include <algorithm>
#include <cmath>

namespace orvanta::core {

using engine::Attribute;
using engine::EffectType;
using engine::Handle;

// The reference is held to 415..466 first, so the logarithm never sees zero or a negative number.
// Pitch 2 with 50 cents at 440 gives 2 + 0.5 + 0 = 2.5; a reference of 415 alone gives about
// -1.01. The pitch itself is not clamped here.
double PitchSemitones(const EffectSettings& settings) {
    const int reference = std::clamp(settings.referencePitch, ReferencePitchMin, ReferencePitchMax);
    return settings.pitch + std::clamp(settings.cents, CentsMin, CentsMax) / 100.0 +
           12.0 * std::log2(reference / static_cast<double>(ReferencePitchRest));
}

// Position in the array decides the field, so the order must match PhaserDefaults. Those defaults
// give a dry mix of 0.999, a feedback of -0.06, a rate of 0.2 and a frequency of 100.
engine::PhaserParams PhaserRecord(const std::array<int, 6>& controls, int channelMask) {
    auto value = [&](int i, double scale) {
        return static_cast<float>(controls[static_cast<std::size_t>(i)] / scale);
    };
    engine::PhaserParams p;
    p.dryMix = value(0, 1000.0);
    p.wetMix = value(1, 1000.0);
    p.feedback = value(2, 1000.0);
    p.rate = value(3, 10.0);
    p.range = value(4, 10.0);
    p.frequency = value(5, 10.0);
    p.channel = channelMask;
    return p;
}

ChannelEffects::ChannelEffects(engine::Engine& engine)
    : engine_(engine), rotate_(std::make_unique<RotateState>()),
      echo_(std::make_unique<EchoState>()), flanger_(std::make_unique<FlangerState>()) {
    // The program's own effects work on float blocks, and the engine's run on them alike.
    engine_.setOption(engine::Option::FloatDsp, 1);
}

ChannelEffects::~ChannelEffects() = default;

// Makes no engine calls: the old handles are simply dropped, and the empty applied_ makes the next
// apply count its channel as fresh.
void ChannelEffects::forget() {
    channel_ = 0;
    applied_.reset();
    handles_ = {};
}

template <typename Add, typename Remove>
void ChannelEffects::switchEffect(bool on, bool wasOn, Handle& handle, Add add, Remove remove) {
    if (on == wasOn)
        return;
    if (on) {
        handle = add();
    } else {
        remove(handle);
        handle = 0;
    }
}

void ChannelEffects::apply(Handle channel, const EffectSettings& settings) {
    if (channel != channel_) {
        forget();
        channel_ = channel;
    }
    // With no channel nothing is recorded, so applied_ stays empty.
    if (channel_ == 0)
        return;
    const bool fresh = !applied_.has_value();
    // Default settings have every switch off, so on a fresh channel each wanted effect counts as
    // newly switched on.
    const EffectSettings before = fresh ? EffectSettings{} : *applied_;

    // The program's own effects: a fresh state every time one is switched on, made before the
    // callback is attached, so nothing else touches it.
    auto sampleEffect = [&](bool on, bool wasOn, Handle& handle, engine::DspProc proc, auto& state,
                            int priority) {
        switchEffect(
            on, wasOn, handle,
            [&] {
                *state = {};
                return engine_.channelSetDsp(channel_, proc, state.get(), priority);
            },
            [&](Handle h) { engine_.channelRemoveDsp(channel_, h); });
    };
    auto engineEffect = [&](bool on, bool wasOn, Handle& handle, EffectType type, int priority) {
        switchEffect(
            on, wasOn, handle, [&] { return engine_.channelSetFx(channel_, type, priority); },
            [&](Handle h) { engine_.channelRemoveFx(channel_, h); });
    };

    // The order decides the order of effects of equal priority on the channel.
    sampleEffect(settings.rotation, before.rotation, handles_.rotation, RotateProc, rotate_,
                 RotatePriority);
    sampleEffect(settings.echo, before.echo, handles_.echo, EchoProc, echo_, EchoPriority);
    sampleEffect(settings.flanger, before.flanger, handles_.flanger, FlangerProc, flanger_,
                 FlangerPriority);

    if (settings.equaliser != before.equaliser) {
        engineEffect(settings.equaliser, before.equaliser, handles_.eq, EffectType::PeakEq, 0);
        // The bands get their centres before the gains, because writeEqualiserGains reads each
        // band back and changes only its gain. After switching off, the handle is 0 and there is
        // nothing to write.
        if (settings.equaliser) {
            engine::PeakEqParams band{0, EqBandwidth, 0.0f, 0.0f, 0.0f, -1};
            for (int b = 0; b < EqBands; ++b) {
                band.band = b;
                band.center = EqCentres[static_cast<std::size_t>(b)];
                engine_.fxSetParameters(handles_.eq, band);
            }
            writeEqualiserGains(settings);
        }
    } else if (settings.equaliser && settings.bandGains != before.bandGains) {
        // Gains moved while the equaliser is off are not sent; switching it on writes them all.
        writeEqualiserGains(settings);
    }

    engineEffect(settings.reverb, before.reverb, handles_.reverb, EffectType::Reverb, 0);
    engineEffect(settings.advancedEcho, before.advancedEcho, handles_.advancedEcho,
                 EffectType::Echo, 0);

    if (fresh || settings.tempo != before.tempo)
        engine_.channelSetAttribute(channel_, Attribute::Tempo, static_cast<float>(settings.tempo));
    // Comparing the sum rather than its parts means a move from 1 semitone to 100 cents, both 1.0,
    // makes no call.
    if (fresh || PitchSemitones(settings) != PitchSemitones(before))
        engine_.channelSetAttribute(channel_, Attribute::TempoPitch,
                                    static_cast<float>(PitchSemitones(settings)));

    if (settings.phaser != before.phaser) {
        engineEffect(settings.phaser, before.phaser, handles_.phaser, EffectType::Phaser, 1);
        if (settings.phaser)
            writePhaser(settings);
    } else if (settings.phaser && settings.phaserControls != before.phaserControls) {
        writePhaser(settings);
    }

    // Without this record the next call would count as fresh and add every switched-on effect a
    // second time.
    applied_ = settings;
}

void ChannelEffects::writeEqualiserGains(const EffectSettings& settings) {
    // Each band's bandwidth, centre and channel mask come back from the effect itself (the engine
    // fills a record of the effect's own kind, so the record stays a band record).
    engine::EffectParams record = engine::PeakEqParams{};
    for (int b = 0; b < EqBands; ++b) {
        std::get<engine::PeakEqParams>(record).band = b;
        engine_.fxGetParameters(handles_.eq, record);
        std::get<engine::PeakEqParams>(record).gain =
            static_cast<float>(settings.bandGains[static_cast<std::size_t>(b)]);
        engine_.fxSetParameters(handles_.eq, record);
    }
}

void ChannelEffects::writePhaser(const EffectSettings& settings) {
    // The effect's own channel mask is kept; the six sound controls come from the settings.
    int mask = -1;
    engine::EffectParams record = engine::PhaserParams{};
    // If the read fails or gives back another kind of record, the mask stays at -1.
    if (engine_.fxGetParameters(handles_.phaser, record))
        if (const auto* read = std::get_if<engine::PhaserParams>(&record))
            mask = read->channel;
    engine_.fxSetParameters(handles_.phaser, PhaserRecord(settings.phaserControls, mask));
}

} // namespace orvanta::core
