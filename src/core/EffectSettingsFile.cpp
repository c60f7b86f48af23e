/*
 * Converts the effect settings to and from slider positions in one section of the settings file.
 * Reading clamps each number to its slider's range and then takes off the rest position; writing
 * adds the rest position back. The two functions must agree on keys and offsets, or saved settings
 * come back changed.
 */
#include "core/EffectSettingsFile.h"

#include <algorithm>
#include <string>

namespace orvanta::core {

namespace {
const char* const kSection = "FormEffect";

std::string bandKey(std::size_t band) {
    return "sldEq" + std::to_string(band);
}
// Phaser keys count from 1 (slPh1 to slPh6), while the band keys count from 0 (sldEq0 to sldEq14).
std::string phaserKey(std::size_t control) {
    return "slPh" + std::to_string(control + 1);
}
} // namespace

EffectSettings ReadEffectSettings(const SettingsFile& ini) {
    EffectSettings e;
    // The clamp comes before the subtraction, so it works in slider units: a stored 40 becomes 30
    // and then 15 dB, and a missing key gives 15 and so 0 dB.
    for (std::size_t b = 0; b < e.bandGains.size(); ++b)
        e.bandGains[b] =
            std::clamp(ini.readInteger(kSection, bandKey(b), EqSliderRest), 0, EqSliderMax) -
            EqSliderRest;
    e.equaliser = ini.readBool(kSection, "chkEq", false);
    e.rotation = ini.readBool(kSection, "rotate", false);
    e.echo = ini.readBool(kSection, "ckhy", false);
    e.flanger = ini.readBool(kSection, "ckFlanges", false);
    e.reverb = ini.readBool(kSection, "chHx", false);
    e.advancedEcho = ini.readBool(kSection, "ckGjHy", false);
    for (std::size_t i = 0; i < e.phaserControls.size(); ++i)
        e.phaserControls[i] = std::clamp(ini.readInteger(kSection, phaserKey(i), PhaserDefaults[i]),
                                         PhaserSliderMin[i], PhaserSliderMax[i]);
    e.phaser = ini.readBool(kSection, "chkPhs", false);
    e.tempo =
        std::clamp(ini.readInteger(kSection, "sldspeed", TempoSliderRest), 0, TempoSliderMax) -
        TempoSliderRest;
    e.pitch =
        std::clamp(ini.readInteger(kSection, "sldPitch", PitchSliderRest), 0, PitchSliderMax) -
        PitchSliderRest;
    // Cents and reference pitch are stored as they are, with no rest position to take off.
    e.cents = std::clamp(ini.readInteger(kSection, "PitchCents", 0), CentsMin, CentsMax);
    e.referencePitch = std::clamp(ini.readInteger(kSection, "ReferencePitch", ReferencePitchRest),
                                  ReferencePitchMin, ReferencePitchMax);
    return e;
}

// Nothing is clamped on the way out; the limits are applied when reading. A pitch of -5 is stored
// as 25 and read back as -5.
void WriteEffectSettings(SettingsFile& ini, const EffectSettings& e) {
    for (std::size_t b = 0; b < e.bandGains.size(); ++b)
        ini.writeInteger(kSection, bandKey(b), e.bandGains[b] + EqSliderRest);
    ini.writeBool(kSection, "chkEq", e.equaliser);
    ini.writeBool(kSection, "rotate", e.rotation);
    ini.writeBool(kSection, "ckhy", e.echo);
    ini.writeBool(kSection, "ckFlanges", e.flanger);
    ini.writeBool(kSection, "chHx", e.reverb);
    ini.writeBool(kSection, "ckGjHy", e.advancedEcho);
    for (std::size_t i = 0; i < e.phaserControls.size(); ++i)
        ini.writeInteger(kSection, phaserKey(i), e.phaserControls[i]);
    ini.writeBool(kSection, "chkPhs", e.phaser);
    ini.writeInteger(kSection, "sldspeed", e.tempo + TempoSliderRest);
    ini.writeInteger(kSection, "sldPitch", e.pitch + PitchSliderRest);
    ini.writeInteger(kSection, "PitchCents", e.cents);
    ini.writeInteger(kSection, "ReferencePitch", e.referencePitch);
}

} // namespace orvanta::core
