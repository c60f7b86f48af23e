// One running copy: the hand-over between two copies, a socket left behind by a killed copy, the
// privacy of the socket, and messages that are not ours.
#include "desktop/SingleInstance.h"

#include "desktop/FileNameBytes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using orvanta::desktop::SingleInstance;
using Role = SingleInstance::Role;

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ::chmod(QFile::encodeName(dir.path()).constData(), S_IRWXU);
        socket = dir.filePath(QStringLiteral("orvanta-test.socket"));
    }
    // A later copy starts on its own thread (its blocking calls must not stall this thread's
    // event loop, where the running copy answers), while this thread lets events run.
    Role startSecondCopy(const QStringList& message) {
        auto result = std::async(std::launch::async, [this, message] {
            SingleInstance second(socket);
            return second.start(message, 3000);
        });
        while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return result.get();
    }
    static void runEventsFor(int ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    QTemporaryDir dir;
    QString socket;
};

TEST_F(SingleInstanceTest, ALaterCopyHandsItsCommandLineToTheRunningOne) {
    SingleInstance first(socket);
    ASSERT_EQ(first.start({QStringLiteral("unused")}), Role::Listening);
    QSignalSpy received(&first, &SingleInstance::messageReceived);

    // A name that is not UTF-8 (GBK here) arrives with its bytes.
    const QStringList message{QStringLiteral("--"), QStringLiteral("/music/演示 a.flac"),
                              orvanta::desktop::decodeFileName("/music/\xd2\xf4\xc0\xd6.mp3")};
    EXPECT_EQ(startSecondCopy(message), Role::HandedOver);
    runEventsFor(50);
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).toStringList(), message);

    // A start with nothing to open still reaches the running copy (which raises its window).
    EXPECT_EQ(startSecondCopy({}), Role::HandedOver);
    runEventsFor(50);
    ASSERT_EQ(received.count(), 2);
    EXPECT_TRUE(received.at(1).at(0).toStringList().isEmpty());
}

TEST_F(SingleInstanceTest, TheSocketIsForItsOwnerOnlyAndGoesWithTheRunningCopy) {
    {
        SingleInstance first(socket);
        ASSERT_EQ(first.start({}), Role::Listening);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(socket).constData(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & (S_IRWXG | S_IRWXO), 0u);
    }
    EXPECT_FALSE(QFile::exists(socket));
}

TEST_F(SingleInstanceTest, ASocketLeftByAKilledCopyIsTakenOver) {
    // A bound socket whose process is gone: the file stays, nobody listens.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(socket);
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(socket));

    SingleInstance first(socket);
    EXPECT_EQ(first.start({}), Role::Listening);
    EXPECT_EQ(startSecondCopy({QStringLiteral("x")}), Role::HandedOver);
}

TEST_F(SingleInstanceTest, MessagesThatAreNotOursAreDroppedAndTheCopyKeepsListening) {
    SingleInstance first(socket);
    ASSERT_EQ(first.start({}), Role::Listening);
    QSignalSpy received(&first, &SingleInstance::messageReceived);

    const QByteArray tooLong("\x7f\xff\xff\xff", 4);                        // 2 GiB announced
    const QByteArray wrongMagic = QByteArray("\0\0\0\x08", 4) + "ORV0abcd"; // not our magic
    const QByteArray unended = QByteArray("\0\0\0\x08", 4) + "ORV1abcd"; // a name without its end
    // Inside the size limit, a part that claims 2 GiB of its own must not be believed.
    const QByteArray claimsMore =
        QByteArray("\0\0\0\x0c", 4) + "ORV1" + QByteArray("\0\0\0\x01\x7f\xff\xff\xff", 8);
    for (const QByteArray& bytes : {tooLong, wrongMagic, unended, claimsMore}) {
        QLocalSocket client;
        client.connectToServer(socket);
        ASSERT_TRUE(client.waitForConnected(1000));
        client.write(bytes);
        client.flush();
        QElapsedTimer clock;
        clock.start();
        while (client.state() == QLocalSocket::ConnectedState && clock.elapsed() < 3000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            client.waitForDisconnected(10);
        }
        EXPECT_EQ(client.state(), QLocalSocket::UnconnectedState) << "the copy hangs up";
        EXPECT_EQ(client.bytesAvailable(), 0) << "and does not answer";
    }
    EXPECT_EQ(received.count(), 0);
    EXPECT_EQ(startSecondCopy({QStringLiteral("ok")}), Role::HandedOver);
}

// The highest descriptor this process has open.
int highestDescriptor() {
    int highest = 2;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(fds))
            highest = std::max(highest, std::atoi(entry->d_name));
        ::closedir(fds);
    }
    return highest;
}

// A flood of connections while the running copy has almost no descriptors left: it refuses what
// it cannot take, keeps listening, and takes the next start's command line once the flood is over.
TEST_F(SingleInstanceTest, AFloodThatExhaustsTheDescriptorsDoesNotEndTheListening) {
    SingleInstance first(socket);
    ASSERT_EQ(first.start({}), Role::Listening);
    QSignalSpy received(&first, &SingleInstance::messageReceived);

    int release[2];
    ASSERT_EQ(::pipe(release), 0);
    const QByteArray name = QFile::encodeName(socket);
    const pid_t flood = ::fork();
    ASSERT_GE(flood, 0);
    if (flood == 0) {
        // Sixty connections that send nothing, held until the test lets go.
        ::close(release[1]);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
        for (int i = 0; i < 60; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        char byte = 0;
        [[maybe_unused]] const auto ignored = ::read(release[0], &byte, 1);
        ::_exit(0);
    }
    ::close(release[0]);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(highestDescriptor() + 1);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    // Every free descriptor taken but two, so the flood runs the process out of them.
    std::vector<int> fillers;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        fillers.push_back(fd);
    for (int i = 0; i < 2 && !fillers.empty(); ++i) {
        ::close(fillers.back());
        fillers.pop_back();
    }
    runEventsFor(1500);
    for (int fd : fillers)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

    ::close(release[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(flood, &status, 0), flood);
    runEventsFor(200);
    EXPECT_EQ(received.count(), 0);
    EXPECT_EQ(startSecondCopy({QStringLiteral("after the flood")}), Role::HandedOver);
    runEventsFor(50);
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList{QStringLiteral("after the flood")});
}

TEST(SingleInstanceFolder, ThePathDependsOnTheHomeFolderAndNeedsAPrivateFolder) {
    QTemporaryDir runtime;
    const QByteArray folder = QFile::encodeName(runtime.path());
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", folder);

    ::chmod(folder.constData(), S_IRWXU);
    const QString a = SingleInstance::defaultSocketPath("/home/u/a");
    EXPECT_TRUE(a.startsWith(runtime.path() + QLatin1Char('/')));
    EXPECT_EQ(SingleInstance::defaultSocketPath("/home/u/./a"), a);
    EXPECT_NE(SingleInstance::defaultSocketPath("/home/u/b"), a);

    // A runtime folder others may enter is not used; the copy then runs on its own.
    ::chmod(folder.constData(), S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH);
    EXPECT_TRUE(SingleInstance::defaultSocketPath("/home/u/a").isEmpty());
    SingleInstance alone(SingleInstance::defaultSocketPath("/home/u/a"));
    EXPECT_EQ(alone.start({}), Role::Alone);

    // Nor a link to a private folder, which someone else could point elsewhere.
    QTemporaryDir other;
    ::chmod(QFile::encodeName(other.path()).constData(), S_IRWXU);
    const QString link = other.filePath(QStringLiteral("link"));
    ASSERT_EQ(::symlink(folder.constData(), QFile::encodeName(link).constData()), 0);
    ::chmod(folder.constData(), S_IRWXU);
    EXPECT_TRUE(SingleInstance::isPrivateFolder(runtime.path()));
    EXPECT_FALSE(SingleInstance::isPrivateFolder(link));

    if (saved.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
}

} // namespace
