#pragma once
// Whether any window of the program can be seen: shown, not minimised, and exposed by the
// window system (a window another program unmapped, or one a window manager iconified behind
// Qt's back, is not). Menus and dialogs count as windows. Told as it changes, a moment after
// the change settles, so a window that is hidden while another is shown in its place does not
// blink the answer.
//
// Threading: UI thread only.

#include <QObject>
#include <QTimer>

namespace orvanta::ui {

class SeenWatch : public QObject {
    Q_OBJECT
public:
    // Watches every window of the application from now on (as the application's event filter).
    explicit SeenWatch(QObject* parent = nullptr);
    ~SeenWatch() override;

    bool seen() const { return seen_; }
    // Looks at the windows now (also done by itself after each change).
    void recheck();

signals:
    void seenChanged(bool seen);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTimer settle_;
    bool seen_ = true;
};

} // namespace orvanta::ui
