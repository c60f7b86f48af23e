#pragma once
// A top-level window's position as the settings file keeps it ("Left", "Top").
//
// A stored value can be anything an int holds, but window systems keep positions in 16 bits and
// add frame margins to them: a window moved to 2147483647 came back as -2147483647 and was saved
// so. The window is therefore placed at the nearest position a window system can hold, and the
// value read is what gets saved again as long as the window stays where it was put; once it is
// moved, its new position is saved.
//
// Threading: UI thread only.

#include <QPoint>
#include <QWidget>

#include <algorithm>

namespace orvanta::ui {

class WindowPlace {
public:
    static constexpr int kLimit = 32767;

    void place(QWidget& window, int left, int top) {
        read_ = QPoint(left, top);
        placed_ = QPoint(std::clamp(left, -kLimit, kLimit), std::clamp(top, -kLimit, kLimit));
        window.move(placed_);
    }

    // What to save: the value read while the window is where it was put.
    QPoint toSave(const QWidget& window) const {
        return window.pos() == placed_ ? read_ : window.pos();
    }

private:
    QPoint read_;
    QPoint placed_;
};

} // namespace orvanta::ui
