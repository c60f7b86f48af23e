#pragma once
// How the player lives on a Linux desktop, in one object the program entry creates first thing:
// - the command line is opened like a drop once the windows are up;
// - one running copy per home folder: a later start hands its command line over and ends, and
//   the running copy opens it and raises its main window;
// - SIGTERM, SIGINT, SIGHUP and the desktop session's logout ask the player to end the program
//   the orderly way (the main window's exit), so every window saves its settings and the
//   playlist is written;
// - MPRIS on the session bus, when there is one.
//
// Threading: UI thread only.

#include "desktop/CommandLine.h"

#include <QObject>
#include <QStringList>

#include <filesystem>
#include <memory>

class QSessionManager;

class QWidget;

namespace orvanta::core {
class Player;
}

namespace orvanta::desktop {

class ExitSignals;
class Mpris;
class SingleInstance;

class DesktopSession : public QObject {
    Q_OBJECT
public:
    // arguments: the program's arguments after its own name. Decides at once whether another
    // copy takes over; the exit signals are caught from here on.
    DesktopSession(const std::filesystem::path& home, const QStringList& arguments,
                   QObject* parent = nullptr);
    ~DesktopSession() override;

    // True when a running copy took the command line: the program should end now.
    bool handedOver() const { return handedOver_; }

    // Connects everything to the player once the windows are created and shown; `mainWindow` is
    // what a hand-over and MPRIS's Raise bring to the front.
    void attach(core::Player& player, QWidget& mainWindow);

    Mpris* mpris() const { return mpris_.get(); }

private:
    void openFromOutside(const QStringList& words);

    QList<OpenItem> startItems_;
    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<ExitSignals> exitSignals_;
    std::unique_ptr<Mpris> mpris_;
    QList<QStringList> early_; // hand-overs that came before the windows were up
    core::Player* player_ = nullptr;
    bool handedOver_ = false;
    bool exitRequested_ = false;
};

} // namespace orvanta::desktop
