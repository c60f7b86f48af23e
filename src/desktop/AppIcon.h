#pragma once
// The program's icon for its windows: the theme's "orvanta" icon when the desktop has one
// (installed with the program, data/orvanta.svg), otherwise the same picture drawn here, since
// Qt reads no SVG without its SVG module.
//
// Threading: UI thread (after the application object exists).

#include <QIcon>

namespace orvanta::desktop {

QIcon appIcon();

} // namespace orvanta::desktop
