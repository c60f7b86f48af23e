#pragma once
// The filter of the file-open dialogs: the player keeps it as "description|patterns|..." with
// patterns separated by ';'; Qt's dialogs want "description (patterns)" entries joined by ";;".
// Known descriptions are shown in the interface's language (context "FileDialogs").
//
// Threading: a plain function, UI thread.

#include <QString>

#include <string>

namespace orvanta::ui {

QString DialogFilter(const std::string& audioFilter);

} // namespace orvanta::ui
