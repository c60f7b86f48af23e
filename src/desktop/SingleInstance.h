#pragma once
// One running copy per home folder. The first copy listens on a local socket in the user's
// runtime folder; a later copy connects, hands over its command line and ends. The socket sits in
// a folder only the user may enter, is created with owner-only permissions, and a connection from
// another user is refused even so.
//
// Wire format, one message per connection: a 32-bit big-endian length, then that many bytes: a
// 32-bit magic and each word as the file system's bytes (FileNameBytes.h) ending in a NUL; the
// listener answers one byte once it has taken the message. Messages above 1 MiB, and peers that
// have not sent a whole message within 5 s, are dropped.
//
// Threading: UI thread only (Qt's local sockets deliver their events there).

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <filesystem>

class QLocalSocket;
class QSocketNotifier;

namespace orvanta::desktop {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Listening,  // this is the running copy: it takes the command lines of later ones
        HandedOver, // another copy runs and took the message: this one should end
        Alone,      // neither (no private runtime folder, or the running copy does not answer)
    };

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands the message to a running copy, or becomes the running copy. Waits at most
    // answerTimeoutMs for a running copy's answer.
    Role start(const QStringList& message, int answerTimeoutMs = 5000);

    const QString& socketPath() const { return socketPath_; }

    // $XDG_RUNTIME_DIR (or a private folder in the temporary folder when that is not set), and a
    // name made from the home folder, so copies with different home folders run side by side.
    // Empty when no folder private to this user can be found or made.
    static QString defaultSocketPath(const std::filesystem::path& home);
    // True when the folder exists, is no symbolic link, belongs to this user and no one else may
    // enter it.
    static bool isPrivateFolder(const QString& folder);

signals:
    void messageReceived(const QStringList& message);

private:
    bool handOver(QLocalSocket& socket, const QStringList& message, int answerTimeoutMs);
    bool listen();
    void accept();
    void readFrom(QLocalSocket* socket);

    QString socketPath_;
    int listenFd_ = -1;
    int spareFd_ = -1; // given back when descriptors run out (see accept)
    QSocketNotifier* notifier_ = nullptr;
    QHash<QLocalSocket*, QByteArray> pending_;
};

} // namespace orvanta::desktop
