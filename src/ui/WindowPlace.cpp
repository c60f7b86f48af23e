#include "ui/WindowPlace.h"

#include "ui/ScreenPlace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace orvanta::ui {

void WindowPlace::place(QWidget& window, int left, int top) {
    const QPoint within(std::clamp(left, -kLimit, kLimit), std::clamp(top, -kLimit, kLimit));
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.push_back(screen->availableGeometry());
    // Before the window is shown its frame is not known; the usual one is assumed.
    QSize frame = window.frameGeometry().size();
    if (!window.isVisible())
        frame = window.size().grownBy(kFrameAllowance);
    placed_ = OntoScreen(QRect(within, frame), screens);
    window.move(placed_);
    // A window already on its way to the screen is moved by its client area while its frame is
    // not known yet; the window system is told where its frame goes.
    if (window.isVisible() && window.windowHandle())
        window.windowHandle()->setFramePosition(placed_);
}

void WindowPlace::restore(QWidget& window, const core::SettingsFile& ini,
                          const std::string& section, int designLeft, int designTop) {
    const auto left = ini.readValue(section, "Left");
    const auto top = ini.readValue(section, "Top");
    restored_ = left.has_value() && top.has_value();
    place(window, ini.readInteger(section, "Left", designLeft),
          ini.readInteger(section, "Top", designTop));
}

void WindowPlace::aboutToShow(const QWidget& window) {
    if (!std::exchange(shown_, true))
        clientAtShow_ = window.geometry().topLeft();
}

QPoint WindowPlace::toSave(const QWidget& window) const {
    // A window that got its native window before it was first shown (the VST window makes one
    // for its plug-in's editor) is put by its client area, since its frame is not known before
    // the window manager maps it: its frame then stands a title bar higher than placed. Saving
    // that frame place made it creep up by a title bar each run; while its client area has not
    // moved since it was shown, the place it was put is what stays.
    if (shown_ && window.geometry().topLeft() == clientAtShow_)
        return placed_;
    return window.pos();
}

} // namespace orvanta::ui
