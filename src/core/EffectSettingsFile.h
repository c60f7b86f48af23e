#pragma once
// The effect settings as the effect manager keeps them in the settings file (section
// "FormEffect"), in its controls' own units: read by the window at start and by a render from the
// command line, written by the window at exit. Values out of a control's range are held to it, as
// the window's controls hold them.
//
// Threading: any thread; reads and writes the file.

#include "core/EffectSettings.h"
#include "core/SettingsFile.h"

#include <array>

namespace orvanta::core {

// The controls' units: band sliders 0..30 with 0 dB at 15, the phaser's six sliders in the units
// of PhaserDefaults, tempo 0..90 with 0 % at 45, pitch 0..60 with no change at 30.
inline constexpr int EqSliderRest = 15;
inline constexpr int EqSliderMax = 30;
inline constexpr std::array<int, 6> PhaserSliderMin = {-2000, -2000, -1000, 0, 0, 0};
inline constexpr std::array<int, 6> PhaserSliderMax = {2000, 2000, 1000, 100, 100, 10000};
inline constexpr int TempoSliderRest = 45;
inline constexpr int TempoSliderMax = 90;
inline constexpr int PitchSliderRest = 30;
inline constexpr int PitchSliderMax = 60;

EffectSettings ReadEffectSettings(const SettingsFile& settings);
// Writes every value; the first write that fails throws (SettingsWriteError), ending the group.
void WriteEffectSettings(SettingsFile& settings, const EffectSettings& effects);

} // namespace orvanta::core
