#pragma once
// One setting asked in a small modal dialog (a slider with its value beside it).

namespace orvanta_dsp {

// Shows the dialog titled `title`; `title` and `label` are source texts of the context
// "DspSettings", shown in the language of the program's translator. True with `value` changed when
// the user confirms. Does nothing (false) when the process has no Qt application to show it in.
bool askSetting(const char* title, const char* label, const char* unit, int minimum, int maximum,
                int& value);

} // namespace orvanta_dsp
