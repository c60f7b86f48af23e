#pragma once
// The effect settings as the effect manager keeps them in the settings file (section
// "FormEffect"), read without the window: for a render from the command line. Values out of a
// control's range are held to it, as the window's controls hold them.
//
// Threading: any thread; reads the file.

#include "core/EffectSettings.h"
#include "core/SettingsFile.h"

namespace orvanta::core {

EffectSettings ReadEffectSettings(const SettingsFile& settings);

} // namespace orvanta::core
