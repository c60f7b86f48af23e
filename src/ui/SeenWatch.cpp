/*
 * Tracks whether a window of the program is on view. An event filter on the application starts a
 * single-shot timer at window changes, and its timeout runs recheck(), which emits seenChanged
 * only when the answer differs from seen_.
 */
#include "ui/SeenWatch.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace orvanta::ui {

namespace {
// Long enough to take a hide and the show that replaces it as one change.
constexpr int kSettleMs = 100;

bool AnyWindowSeen() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->isMinimized())
            continue;
        // Null until the widget has a native window.
        const QWindow* native = window->windowHandle();
        if (native != nullptr && native->isExposed())
            return true;
    }
    return false;
}
} // namespace

SeenWatch::SeenWatch(QObject* parent) : QObject(parent) {
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, &SeenWatch::recheck);
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

SeenWatch::~SeenWatch() {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void SeenWatch::recheck() {
    const bool now = AnyWindowSeen();
    if (now == seen_)
        return;
    // Stored before the signal, so a slot calling seen() gets the new answer.
    seen_ = now;
    emit seenChanged(now);
}

bool SeenWatch::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Expose:
    case QEvent::WindowStateChange:
        // A running timer is not restarted: events at 0 and 60 ms give one check at about 100 ms,
        // and a steady stream cannot postpone it.
        if (!settle_.isActive())
            settle_.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace orvanta::ui
