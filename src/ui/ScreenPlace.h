#pragma once
// Where a top-level window may stand: on a screen the user can see, and, at the first start,
// beside the main window rather than on top of its buttons. Plain arithmetic on rectangles (the
// screens' available areas and the windows' frames), so the rules are tested without a display.
//
// Threading: plain functions, any thread.

#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

namespace orvanta::ui {

// Room a window manager's frame takes around a window's client area (title bar on top), assumed
// before the window is shown and its real frame is known.
inline constexpr QMargins kFrameAllowance{4, 30, 4, 4};

// A window whose frame is at least this much inside one screen, its top edge included, can be
// grabbed and moved by the user: it stays where it is.
inline constexpr int kVisibleGrip = 64;

// The top-left for a window whose frame is `frame`: unchanged when the frame's top strip shows on
// a screen (at least kVisibleGrip pixels wide), else moved into the screen nearest to it, as far
// inside as its size allows. No screens: unchanged.
QPoint OntoScreen(const QRect& frame, const QList<QRect>& screens);

// Places for windows of the given frame sizes beside the main window's frame, in order, each on
// `screen` and overlapping neither the main window nor the windows placed before it; a window
// with no such place gets no value (it keeps its own).
std::vector<std::optional<QPoint>> BesidePlaces(const QRect& main, const std::vector<QSize>& sizes,
                                                const QRect& screen);

} // namespace orvanta::ui
