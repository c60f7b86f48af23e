#include "desktop/SingleInstance.h"

#include "desktop/HandOverFrame.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QLocalSocket>
#include <QLockFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvanta::desktop {

namespace {
constexpr char kAnswer = '\1';
constexpr int kBacklog = 16;
// Hand-overs read at the same time; a later start waits at most a few seconds for its answer, so
// more at once only come from a flood.
constexpr qsizetype kMaxPending = 32;

bool peerIsThisUser(QLocalSocket* socket) {
    struct ucred cred {};
    socklen_t size = sizeof cred;
    const auto fd = static_cast<int>(socket->socketDescriptor());
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 &&
           cred.uid == ::getuid();
}
} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
    if (listenFd_ < 0)
        return;
    delete notifier_;
    ::close(listenFd_);
    ::unlink(QFile::encodeName(socketPath_).constData());
    if (spareFd_ >= 0)
        ::close(spareFd_);
}

bool SingleInstance::isPrivateFolder(const QString& folder) {
    struct stat st {};
    const QByteArray name = QFile::encodeName(folder);
    return ::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

QString SingleInstance::defaultSocketPath(const std::filesystem::path& home) {
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QFileInfo(folder).isAbsolute()) {
        folder = QDir::tempPath() + QStringLiteral("/orvanta-%1").arg(::getuid());
        ::mkdir(QFile::encodeName(folder).constData(), S_IRWXU); // an existing one is checked
    }
    if (!isPrivateFolder(folder))
        return {};
    const QByteArray key = QCryptographicHash::hash(
        QFile::encodeName(QString::fromStdString(home.lexically_normal().string())),
        QCryptographicHash::Sha256);
    return folder + QStringLiteral("/orvanta-") + QString::fromLatin1(key.toHex().left(16)) +
           QStringLiteral(".socket");
}

SingleInstance::Role SingleInstance::start(const QStringList& message, int answerTimeoutMs) {
    if (socketPath_.isEmpty())
        return Role::Alone;
    // Two copies starting together must not both decide they are the first.
    QLockFile lock(socketPath_ + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(answerTimeoutMs))
        return Role::Alone;
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (socket.waitForConnected(1000))
        return handOver(socket, message, answerTimeoutMs) ? Role::HandedOver : Role::Alone;
    // No one answers: a socket file left by a copy that was killed is in the way.
    ::unlink(QFile::encodeName(socketPath_).constData());
    return listen() ? Role::Listening : Role::Alone;
}

bool SingleInstance::handOver(QLocalSocket& socket, const QStringList& message,
                              int answerTimeoutMs) {
    socket.write(encodeHandOver(message));
    if (!socket.waitForBytesWritten(answerTimeoutMs))
        return false;
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(answerTimeoutMs))
            return false;
    char answer = 0;
    return socket.getChar(&answer) && answer == kAnswer;
}

bool SingleInstance::listen() {
    // Our own listening socket rather than QLocalServer's, which closes itself for good when an
    // accept fails (as it does when the process has no descriptor left): a later start would
    // then find no one and run a second copy.
    const QByteArray name = QFile::encodeName(socketPath_);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(name.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, kBacklog) != 0) {
        ::close(fd);
        return false;
    }
    listenFd_ = fd;
    // Kept for the moment the descriptors run out: given back, it lets one connection be taken
    // and closed, so the queue empties instead of waking us without end.
    spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept() {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if ((errno == EMFILE || errno == ENFILE) && spareFd_ >= 0) {
                // The system says so before it looks at the queue, which may be empty by now.
                ::close(spareFd_);
                const int dropped = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (dropped >= 0)
                    ::close(dropped);
                spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                if (dropped >= 0)
                    continue;
                return;
            }
            if (errno == EMFILE || errno == ENFILE) {
                // Not even the spare could be had back: look again a little later instead of
                // being woken at once for the same waiting connection.
                notifier_->setEnabled(false);
                QTimer::singleShot(100, this, [this] {
                    if (spareFd_ < 0)
                        spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                    notifier_->setEnabled(true);
                });
            }
            return; // EAGAIN: nothing more waits
        }
        if (pending_.size() >= kMaxPending) {
            ::close(fd); // a flood: refused, the copy goes on listening
            continue;
        }
        auto* socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(fd)) {
            ::close(fd);
            delete socket;
            continue;
        }
        if (!peerIsThisUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        pending_.insert(socket, {});
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            pending_.remove(socket);
            socket->deleteLater();
        });
        // A peer that connects and never finishes its message is not waited for.
        QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
        readFrom(socket); // bytes may have come with the connection
    }
}

void SingleInstance::readFrom(QLocalSocket* socket) {
    auto it = pending_.find(socket);
    if (it == pending_.end())
        return;
    it->append(socket->readAll());
    QStringList message;
    bool bad = false;
    const bool whole = decodeHandOver(*it, message, bad);
    if (!whole && !bad)
        return;
    pending_.erase(it);
    if (bad) {
        socket->abort();
        return;
    }
    socket->write(&kAnswer, 1);
    socket->flush();
    socket->disconnectFromServer();
    emit messageReceived(message);
}

} // namespace orvanta::desktop
