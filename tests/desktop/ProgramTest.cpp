// The whole program as a desktop starts it: a second start hands its files to the running copy,
// the end-of-session signals save everything, it runs without a session bus, and an installed
// copy finds its add-ins and keeps its files in the XDG config folder.
#include "MprisController.h"
#include "PrivateBus.h"
#include "engine/decode/AudioFixtures.h"
#ifdef ORVANTA_HAS_FFMPEG_ADDIN
#include "engine/decode/M4aFixture.h"
#endif

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <csignal>

#include <sys/stat.h>

using orvanta::testing::Controller;
using orvanta::testing::kRoot;
using orvanta::testing::runEvents;

namespace {

QStringList fileLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            lines << QString::fromUtf8(line.trimmed());
    return lines;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath(QStringLiteral("home"));
        QDir(dir.path()).mkpath(QStringLiteral("run"));
        ::chmod(QFile::encodeName(path("run")).constData(), S_IRWXU);
        for (const char* name : {"a.wav", "b.wav"})
            orvanta::test::writeSound(path(name).toStdString(), SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                      44100, 2, orvanta::test::sine(44100 * 30, 2, 44100, 440.0));
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("ORVANTA_AUDIO"), QStringLiteral("null"));
        environment.insert(QStringLiteral("ORVANTA_HOME"), path("home"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("run"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    }
    void TearDown() override {
        controller.reset();
        for (auto& p : players)
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(3000);
            }
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    QProcess& start(const QStringList& arguments, const QString& program = ORVANTA_PROGRAM) {
        players.push_back(std::make_unique<QProcess>());
        QProcess& p = *players.back();
        p.setProcessEnvironment(environment);
        p.setWorkingDirectory(dir.path());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(program, arguments);
        EXPECT_TRUE(p.waitForStarted(5000));
        return p;
    }
    // Waits until the player is on the bus; false when it never comes.
    bool connect(int ms = 15000) {
        controller = std::make_unique<Controller>(bus.address(),
                                                  QStringLiteral("org.mpris.MediaPlayer2.orvanta"));
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            QDBusMessage reply =
                controller->call(orvanta::testing::kProperties, QStringLiteral("Get"),
                                 {kRoot, QStringLiteral("Identity")});
            if (reply.type() == QDBusMessage::ReplyMessage)
                return true;
            runEvents(100);
        }
        return false;
    }
    // Waits for the file to be the playing track.
    bool playing(const QString& file, int ms = 10000) {
        const QString url = QUrl::fromLocalFile(file).toString();
        bool seen = false;
        QElapsedTimer clock;
        clock.start();
        while (!seen && clock.elapsed() < ms) {
            const QVariantMap metadata = controller->metadata();
            seen = metadata.value(QStringLiteral("xesam:url")).toString() == url &&
                   controller->status() == QStringLiteral("Playing");
            if (!seen)
                runEvents(100);
        }
        return seen;
    }
    // Ends the process with the signal and waits for it; true for a normal exit with status 0.
    static bool endsCleanly(QProcess& p, int signal) {
        if (signal != 0)
            ::kill(static_cast<pid_t>(p.processId()), signal);
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }

    orvanta::testing::PrivateBus bus;
    QTemporaryDir dir;
    QProcessEnvironment environment;
    std::vector<std::unique_ptr<QProcess>> players;
    std::unique_ptr<Controller> controller;
};

TEST_F(ProgramTest, ASecondStartHandsItsFilesToTheRunningCopyAndEnds) {
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    QProcess& first = start({});
    ASSERT_TRUE(connect());

    QElapsedTimer clock;
    clock.start();
    QProcess& second = start({QStringLiteral("a.wav"), QStringLiteral("b.wav")}); // relative
    ASSERT_TRUE(endsCleanly(second, 0));
    EXPECT_LT(clock.elapsed(), 5000) << "the second copy ends at once";
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_TRUE(playing(path("a.wav"))) << "the first file plays in the running copy";

    // Quit from the bus is the exit command: the playlist is saved with both files.
    controller->send(kRoot, QStringLiteral("Quit"));
    ASSERT_TRUE(endsCleanly(first, 0));
    EXPECT_EQ(fileLines(path("home/PlayList.m3u")), (QStringList{path("a.wav"), path("b.wav")}));
}

TEST_F(ProgramTest, SigtermSavesTheVolumeAndThePlaylist) {
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    QProcess& player = start({path("a.wav")});
    ASSERT_TRUE(connect());
    ASSERT_TRUE(playing(path("a.wav")));
    controller->set(QStringLiteral("Volume"), 0.3);
    ASSERT_TRUE(controller->player(QStringLiteral("OpenUri"),
                                   {QUrl::fromLocalFile(path("b.wav")).toString()}));
    ASSERT_TRUE(playing(path("b.wav")));

    ASSERT_TRUE(endsCleanly(player, SIGTERM));
    const QStringList ini = fileLines(path("home/Orvanta.ini"));
    EXPECT_TRUE(ini.contains(QStringLiteral("Volume=30"))) << ini.join(' ').toStdString();
    EXPECT_EQ(fileLines(path("home/PlayList.m3u")), (QStringList{path("a.wav"), path("b.wav")}));
}

// A start that did not get as far as its window (its marker is still there) is followed by one
// that restores no plug-in: the saved VST plug-in (one that never returns from loading) is not
// even looked at, the start is quick, and the settings keep naming it. That start finishes, so
// its marker goes.
TEST_F(ProgramTest, AfterAnUnfinishedStartThePlugInsAreNotRestoredAndTheSettingsStay) {
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + path("no-bus"));
    const QString plugIn = QStringLiteral(ORVANTA_TEST_HOSTILE_DIR "/hostile_hang.so");
    QFile ini(path("home/Orvanta.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[FormVST]\nVstPlugFile=" + plugIn.toUtf8() + "\n");
    ini.close();
    QFile marker(path("home/Orvanta.starting"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();

    QProcess& player = start({});
    QElapsedTimer clock;
    clock.start();
    while (QFile::exists(path("home/Orvanta.starting")) && clock.elapsed() < 10000)
        runEvents(50);
    EXPECT_FALSE(QFile::exists(path("home/Orvanta.starting"))) << "this start finished";
    EXPECT_LT(clock.elapsed(), 4000) << "the plug-in was not even looked at";
    ASSERT_EQ(player.state(), QProcess::Running);
    ASSERT_TRUE(endsCleanly(player, SIGINT));
    EXPECT_TRUE(
        fileLines(path("home/Orvanta.ini")).contains(QStringLiteral("VstPlugFile=") + plugIn))
        << fileLines(path("home/Orvanta.ini")).join(' ').toStdString();
}

TEST_F(ProgramTest, WithoutASessionBusItPlaysAndSavesOnInterrupt) {
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + path("no-bus"));
    // The playlist window open, so the test also sees that it is not recorded as closed.
    QFile ini(path("home/Orvanta.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[FormList]\nVisible=1\n");
    ini.close();
    QProcess& player = start({path("a.wav")});
    runEvents(2000);
    ASSERT_EQ(player.state(), QProcess::Running);
    ASSERT_TRUE(endsCleanly(player, SIGINT));
    EXPECT_EQ(fileLines(path("home/PlayList.m3u")), QStringList{path("a.wav")});
    EXPECT_TRUE(fileLines(path("home/Orvanta.ini")).contains(QStringLiteral("Visible=1")));
}

// --version and --help answer on standard output and end before anything of the player starts:
// without a display (where making the application would end the program with an error), and
// beside a running copy, which is handed nothing. After "--" the words are file names.
TEST_F(ProgramTest, VersionAndHelpAnswerWithoutADisplayAndLeaveTheRunningCopyAlone) {
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    QProcess& running = start({});
    ASSERT_TRUE(connect());

    struct Case {
        QStringList arguments;
        const char* language; // LANG
        QString firstLine;    // of standard output; empty: the words go to the running copy
    };
    const QString version = QStringLiteral("orvanta " ORVANTA_VERSION);
    const QString chinese = QStringLiteral("用法：orvanta [选项]... [文件或网址]...");
    const QString english = QStringLiteral("Usage: orvanta [OPTION]... [FILE|URL]...");
    const Case cases[] = {
        {{QStringLiteral("--version")}, "C", version},
        {{QStringLiteral("a.wav"), QStringLiteral("-v")}, "en_US.UTF-8", version},
        {{QStringLiteral("--help"), QStringLiteral("a.wav")}, "C", chinese},
        {{QStringLiteral("-h")}, "zh_CN.UTF-8", chinese},
        {{QStringLiteral("a.wav"), QStringLiteral("--help")}, "en_US.UTF-8", english},
        {{QStringLiteral("--"), QStringLiteral("--help")}, "C", QString()},
    };
    for (const Case& c : cases) {
        const QString what = c.arguments.join(' ') + QStringLiteral(" with LANG=") + c.language;
        QProcessEnvironment env = environment;
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("LANG"), QString::fromLatin1(c.language));
        if (!c.firstLine.isEmpty())
            for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
                env.remove(QString::fromLatin1(name));
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(ORVANTA_PROGRAM), c.arguments);
        ASSERT_TRUE(p.waitForFinished(10000)) << what.toStdString();
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString errors = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << what.toStdString();
        EXPECT_EQ(p.exitCode(), 0) << what.toStdString() << errors.toStdString();
        EXPECT_EQ(out.section(QLatin1Char('\n'), 0, 0), c.firstLine) << what.toStdString();
        if (c.firstLine.startsWith(QStringLiteral("Usage"))) {
            EXPECT_TRUE(out.contains(QStringLiteral("running copy"))) << out.toStdString();
        }
    }
    // The file named beside --help and -v was not handed over.
    EXPECT_FALSE(playing(path("a.wav"), 1500));
    EXPECT_EQ(running.state(), QProcess::Running);
}

TEST_F(ProgramTest, AnInstalledCopyHasItsFilesAndPlaysWhatItIsGiven) {
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    const QString prefix = path("prefix");
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(ORVANTA_CMAKE),
                  {QStringLiteral("--install"), QStringLiteral(ORVANTA_BUILD_DIR),
                   QStringLiteral("--prefix"), prefix});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();

    const QString files = prefix + QStringLiteral("/" ORVANTA_INSTALL_LIBDIR "/orvanta");
    const QString entry =
        prefix + QStringLiteral("/share/applications/org.orvanta.Orvanta.desktop");
    for (const QString& file :
         {prefix + QStringLiteral("/bin/orvanta"), entry,
          prefix + QStringLiteral("/share/icons/hicolor/scalable/apps/orvanta.svg")})
        EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
#ifdef ORVANTA_HAS_FFMPEG_ADDIN
    EXPECT_TRUE(QFile::exists(files + QStringLiteral("/AddIns/bassffmpeg.so")));
#endif
#ifdef ORVANTA_HAS_DSP_LIBRARY
    EXPECT_TRUE(QFile::exists(files + QStringLiteral("/Plugins/" ORVANTA_HAS_DSP_LIBRARY)));
#endif

    // The menu entry: valid, with its names, icon and the files it takes.
    const QString validator =
        QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate is missing (scripts/install-deps)";
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(validator, {entry});
    ASSERT_TRUE(validate.waitForFinished(10000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
    const QStringList lines = fileLines(entry);
    for (const char* line : {"Name=Orvanta", "Exec=orvanta %F", "Icon=orvanta", "Type=Application"})
        EXPECT_TRUE(lines.contains(QString::fromLatin1(line))) << line;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("Name[zh_CN]=")) && line.size() > 12;
    }));
    const QStringList mime = lines.filter(QStringLiteral("MimeType=")).value(0).mid(9).split(';');
    // One type for each family of files: the engine's decoders, the modules, the add-in.
    for (const char* type :
         {"audio/mpeg", "audio/x-wav", "audio/x-aiff", "audio/flac", "audio/x-vorbis+ogg",
          "audio/x-opus+ogg", "audio/x-mod", "audio/x-xm", "audio/x-s3m", "audio/x-it",
          "audio/x-mo3", "audio/mp4", "audio/x-ms-wma", "audio/x-ape", "audio/x-wavpack",
          "audio/x-matroska"})
        EXPECT_TRUE(mime.contains(QString::fromLatin1(type))) << type;

    // Started as the menu would, with a file: it plays, and its files go to the XDG config folder
    // (not beside the program, though the test may write there).
    environment.remove(QStringLiteral("ORVANTA_HOME"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
    // An M4A opens only through the add-in, so its playing shows the add-in was found.
    QString song = path("a.wav");
#ifdef ORVANTA_HAS_FFMPEG_ADDIN
    song = path("tone.m4a");
    ASSERT_TRUE(orvanta::test::writeM4a(song.toStdString(), 44100, 20));
#endif
#ifdef __SANITIZE_ADDRESS__
    // The add-in and the FFmpeg libraries it pulls in are unloaded at exit, so the leak checker
    // sees FFmpeg's own blocks in an "unknown module" that no suppression can name. Leaks of our
    // own code are checked by the in-process tests.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       QStringLiteral("detect_leaks=0:") + environment.value("ASAN_OPTIONS"));
#endif
    QProcess& player = start({song}, prefix + QStringLiteral("/bin/orvanta"));
    ASSERT_TRUE(connect());
    EXPECT_TRUE(playing(song)) << song.toStdString();
    ASSERT_TRUE(endsCleanly(player, SIGTERM));
    EXPECT_EQ(fileLines(path("config/orvanta/PlayList.m3u")), QStringList{song});
    EXPECT_TRUE(QFile::exists(path("config/orvanta/Orvanta.ini")));
    EXPECT_FALSE(QFile::exists(prefix + QStringLiteral("/bin/Orvanta.ini")));
}

} // namespace
