#pragma once
// A top-level window's position as the settings file keeps it ("Left", "Top" of the window's
// section): the top-left corner of its frame.
//
// A stored value can be anything an int holds, or a place on a screen that is no longer there.
// The window is placed within 16 bits (what window systems hold) and then onto a screen the user
// sees (ScreenPlace's rule), and that place is what gets saved while the window stays there.
// A window that has its native window before it is shown (a plug-in's editor needs one) is put by
// its client area, a title bar lower than its frame: it keeps the place it was given, instead of
// creeping up by a title bar each run.
//
// Threading: UI thread only.

#include "core/SettingsFile.h"

#include <QPoint>
#include <QWidget>

#include <string>

namespace orvanta::ui {

class WindowPlace {
public:
    static constexpr int kLimit = 32767;

    // Puts the window's frame at (left, top), within 16 bits and on a visible screen.
    void place(QWidget& window, int left, int top);
    // Reads "Left" and "Top" of the section (the given design place where they are missing) and
    // places the window there.
    void restore(QWidget& window, const core::SettingsFile& ini, const std::string& section,
                 int designLeft, int designTop);
    // Both keys were in the settings file (not a first start for this window).
    bool restored() const { return restored_; }

    // Call from the window's show event (sent before the window is mapped).
    void aboutToShow(const QWidget& window);

    // What to save: where its frame stands, or where it was put while the user has not moved it.
    QPoint toSave(const QWidget& window) const;

private:
    QPoint placed_;
    QPoint clientAtShow_;
    bool shown_ = false;
    bool restored_ = false;
};

} // namespace orvanta::ui
