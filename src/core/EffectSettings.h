#pragma once
// What the listener has chosen to do to the sound, as a plain value: the equaliser, the five
// switched effects, the phaser, tempo and pitch. (The plug-in stages after them have their own
// switches, kept by the stages themselves: see OutputStage.h.) The effect
// manager edits one and hands it to the player; every chain that makes sound from a track (the
// playing one, one rendered offline) gets its effects from ChannelEffects::apply with such a value,
// so the same settings give the same samples everywhere.
//
// Threading: EffectSettings is a value and may be copied anywhere. A ChannelEffects belongs to the
// thread that owns its channel's set-up (the UI thread for the playing chain); apply() may run
// while another thread reads the channel, since the engine orders effect changes against reads.

#include "core/SampleEffects.h"
#include "engine/Engine.h"

#include <array>
#include <memory>
#include <optional>

namespace orvanta::core {

inline constexpr int EqBands = 15;
inline constexpr float EqBandwidth = 2.5f; // semitones
inline constexpr std::array<float, EqBands> EqCentres = {
    40, 63, 100, 160, 250, 400, 630, 1000, 1600, 2500, 4000, 6300, 10000, 14000, 16000};
// The phaser's six controls in their slider units: dry and wet mix and feedback in thousandths,
// rate, range and frequency in tenths.
inline constexpr std::array<int, 6> PhaserDefaults = {999, -999, -60, 2, 60, 1000};

struct EffectSettings {
    bool equaliser = false;
    std::array<int, EqBands> bandGains{}; // dB, -15..15
    bool reverb = false;
    bool echo = false;         // the program's own short echo
    bool advancedEcho = false; // the engine's echo
    bool flanger = false;
    bool rotation = false;
    bool phaser = false;
    std::array<int, 6> phaserControls = PhaserDefaults;
    int tempo = 0; // percent, -45..45
    int pitch = 0; // semitones, -30..30
    // Fine pitch, added to the semitones: cents (-100..100), and the tuning the music is moved
    // to, as the frequency of A4 (415..466 Hz; 440 changes nothing).
    int cents = 0;
    int referencePitch = 440;

    bool operator==(const EffectSettings&) const = default;
};

inline constexpr int TempoMin = -45, TempoMax = 45;
inline constexpr int PitchMin = -30, PitchMax = 30;
inline constexpr int CentsMin = -100, CentsMax = 100;
inline constexpr int ReferencePitchMin = 415, ReferencePitchMax = 466, ReferencePitchRest = 440;

// The whole pitch change the tempo stage is given, in (fractional) semitones.
double PitchSemitones(const EffectSettings& settings);

// The engine's phaser record for the six controls, on `channelMask`.
engine::PhaserParams PhaserRecord(const std::array<int, 6>& controls, int channelMask);

// The effects one EffectSettings puts on one tempo channel: the engine's effect handles and the
// state of the program's own sample effects. apply() brings the channel to the settings with as
// few engine calls as it takes: an effect switched on is added fresh, one switched off is removed,
// changed parameters are written; on a channel it has not seen yet every effect is added, in a
// fixed order that decides the order of effects of equal priority.
class ChannelEffects {
public:
    // Asks the engine for float samples in the effect chains (a setting of the whole engine),
    // which the program's own effects need; make it before the channels it will put effects on.
    explicit ChannelEffects(engine::Engine& engine);
    ~ChannelEffects();
    ChannelEffects(const ChannelEffects&) = delete;
    ChannelEffects& operator=(const ChannelEffects&) = delete;

    void apply(engine::Handle channel, const EffectSettings& settings);
    // The channel is gone (freed with its effects): the next apply starts afresh.
    void forget();
    engine::Handle channel() const { return channel_; }

    // Handles on the current channel (0 = none), for tests and the benchmarks.
    struct Handles {
        engine::Handle eq = 0, reverb = 0, advancedEcho = 0, phaser = 0;
        engine::Handle rotation = 0, echo = 0, flanger = 0;
    };
    const Handles& handles() const { return handles_; }

private:
    // Puts one switched effect on or off; `add` makes it and returns its handle.
    template <typename Add, typename Remove>
    void switchEffect(bool on, bool wasOn, engine::Handle& handle, Add add, Remove remove);
    void writeEqualiserGains(const EffectSettings& settings);
    void writePhaser(const EffectSettings& settings);

    engine::Engine& engine_;
    engine::Handle channel_ = 0;
    std::optional<EffectSettings> applied_; // what the channel has now; none for a new channel
    Handles handles_;
    // The sample effects' state lives as long as this object, at fixed addresses the callbacks
    // are given.
    std::unique_ptr<RotateState> rotate_;
    std::unique_ptr<EchoState> echo_;
    std::unique_ptr<FlangerState> flanger_;
};

} // namespace orvanta::core
