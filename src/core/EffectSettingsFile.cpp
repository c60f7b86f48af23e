#include "core/EffectSettingsFile.h"

#include <algorithm>
#include <string>

namespace orvanta::core {

namespace {
const char* const kSection = "FormEffect";
// The controls' ranges and rests: band sliders 0..30 with 0 dB at 15, the phaser's six sliders,
// tempo 0..90 with 0 % at 45, pitch 0..60 with 0 at 30.
constexpr int kBandRest = 15;
constexpr std::array<int, 6> kPhaserMin = {-2000, -2000, -1000, 0, 0, 0};
constexpr std::array<int, 6> kPhaserMax = {2000, 2000, 1000, 100, 100, 10000};
constexpr int kTempoRest = 45;
constexpr int kPitchRest = 30;
} // namespace

EffectSettings ReadEffectSettings(const SettingsFile& ini) {
    EffectSettings e;
    for (std::size_t b = 0; b < e.bandGains.size(); ++b)
        e.bandGains[b] =
            std::clamp(ini.readInteger(kSection, "sldEq" + std::to_string(b), kBandRest), 0, 30) -
            kBandRest;
    e.equaliser = ini.readBool(kSection, "chkEq", false);
    e.rotation = ini.readBool(kSection, "rotate", false);
    e.echo = ini.readBool(kSection, "ckhy", false);
    e.flanger = ini.readBool(kSection, "ckFlanges", false);
    e.reverb = ini.readBool(kSection, "chHx", false);
    e.advancedEcho = ini.readBool(kSection, "ckGjHy", false);
    for (std::size_t i = 0; i < 6; ++i)
        e.phaserControls[i] =
            std::clamp(ini.readInteger(kSection, "slPh" + std::to_string(i + 1), PhaserDefaults[i]),
                       kPhaserMin[i], kPhaserMax[i]);
    e.phaser = ini.readBool(kSection, "chkPhs", false);
    e.tempo = std::clamp(ini.readInteger(kSection, "sldspeed", kTempoRest), 0, 90) - kTempoRest;
    e.pitch = std::clamp(ini.readInteger(kSection, "sldPitch", kPitchRest), 0, 60) - kPitchRest;
    return e;
}

} // namespace orvanta::core
