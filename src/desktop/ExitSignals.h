#pragma once
// Turns the signals that ask a program to end (SIGTERM from a logout or `kill`, SIGINT from the
// terminal, SIGHUP when the terminal goes away) into a Qt signal on the UI thread, so the program
// ends the same orderly way as its own exit command: every window writes its settings, the
// playlist is saved and the sound fades out.
//
// The handler only writes one byte into a socket pair (async-signal-safe); a socket notifier on
// the UI thread reads it. Each handler is installed with SA_RESETHAND: a second signal of the
// same kind ends the program at once, should the orderly exit ever hang.
//
// Threading: construct, destroy and receive exitRequested on the UI thread. At most one object
// exists at a time (the handler reaches it through a process-wide descriptor).

#include <QObject>

#include <initializer_list>
#include <memory>
#include <vector>

#include <csignal>

class QSocketNotifier;

namespace orvanta::desktop {

class ExitSignals : public QObject {
    Q_OBJECT
public:
    explicit ExitSignals(std::initializer_list<int> signalNumbers = {SIGTERM, SIGINT, SIGHUP},
                         QObject* parent = nullptr);
    // Puts the earlier handlers back.
    ~ExitSignals() override;
    ExitSignals(const ExitSignals&) = delete;
    ExitSignals& operator=(const ExitSignals&) = delete;

    bool active() const { return notifier_ != nullptr; }

signals:
    // Once, for the first signal that arrived.
    void exitRequested(int signalNumber);

private:
    void readPending();

    int fds_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    std::vector<std::pair<int, struct sigaction>> previous_;
    bool reported_ = false;
};

} // namespace orvanta::desktop
