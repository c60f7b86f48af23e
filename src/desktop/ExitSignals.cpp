/*
 * Carries an exit signal from handler context to the UI thread. The handler writes the signal's
 * number as one byte into a socket pair, and a notifier on the other end has readPending() emit
 * exitRequested. The write end is process-wide because a signal handler is given no object. The
 * pair must exist before the handlers are installed, and the destructor restores the old handlers
 * before it closes the pair.
 */
#include "desktop/ExitSignals.h"

#include <QSocketNotifier>

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

namespace orvanta::desktop {

namespace {
volatile std::sig_atomic_t g_writeFd = -1;

extern "C" void onExitSignal(int signalNumber) {
    // write() may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    // Non-blocking: when the pipe is full a request is already waiting, so nothing is lost.
    [[maybe_unused]] const ssize_t n = ::write(g_writeFd, &byte, 1);
    errno = savedErrno;
}
} // namespace

ExitSignals::ExitSignals(std::initializer_list<int> signalNumbers, QObject* parent)
    : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds_) != 0) {
        fds_[0] = fds_[1] = -1;
        return; // without the pair the signals keep their default action
    }
    g_writeFd = fds_[1];
    notifier_ = new QSocketNotifier(fds_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ExitSignals::readPending);

    for (int number : signalNumbers) {
        struct sigaction action {};
        action.sa_handler = onExitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        struct sigaction before {};
        if (::sigaction(number, &action, &before) == 0)
            previous_.emplace_back(number, before);
    }
}

ExitSignals::~ExitSignals() {
    for (auto& [number, before] : previous_)
        ::sigaction(number, &before, nullptr);
    g_writeFd = -1;
    delete notifier_;
    for (int fd : fds_)
        if (fd >= 0)
            ::close(fd);
}

void ExitSignals::readPending() {
    unsigned char bytes[16];
    ssize_t n = 0;
    int first = 0;
    // Drains the socket so the notifier does not fire again for bytes already seen; of SIGINT and
    // SIGTERM waiting together, the first byte counts.
    while ((n = ::read(fds_[0], bytes, sizeof bytes)) > 0)
        if (first == 0)
            first = bytes[0];
    if (first != 0 && !reported_) {
        reported_ = true;
        emit exitRequested(first);
    }
}

} // namespace orvanta::desktop
