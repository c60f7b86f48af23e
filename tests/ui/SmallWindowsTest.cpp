// The buffer setting window (its slider rules, what reaches the engine, its settings), the
// open-URL window (with the real engine and a local HTTP server) and the About window.
#include "ui/UnitAbout.h"
#include "ui/UnitConfig.h"
#include "ui/UnitfUrl.h"

#include "core/Player.h"
#include "core/SettingsFile.h"
#include "engine/AudioEngine.h"
#include "engine/decode/AudioFixtures.h"
#include "engine/decode/TestHttpServer.h"
#include "mainwindow/UnitMain.h"
#include "support/FakeEngine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace orvanta;
using namespace orvanta::ui;
using orvanta::testing::FakeEngine;

namespace {

// Runs the event loop until `done` or `ms` have passed; whether it became done.
template <typename Done> bool waitUntil(Done done, int ms) {
    QElapsedTimer clock;
    clock.start();
    // The condition is checked before the clock, so a condition that already holds returns at once
    // without running an event.
    while (!done() && clock.elapsed() < ms) {
        // The windows and timers under test live on this thread, so nothing queued for them would
        // arrive during a plain sleep. The 10 ms cap keeps a busy queue from overrunning `ms` by
        // much.
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    // Asked once more after the loop, so a condition that came true in the last pass still counts
    // although the time is up.
    return done();
}

// Settings in memory; writes can be made to fail from a given key on.
struct MemorySettings : core::IntegerSettings {
    // Outlives the windows built over it, so a test can fill it before a window starts and read it
    // after the window has gone.
    std::map<std::string, int> values; // "section/key"
    // Bare keys without their section, in the order written; this shows order and repeated writes,
    // which `values` cannot.
    std::vector<std::string> written;
    std::string failAt;
    int readInteger(const std::string& s, const std::string& k, int fallback) const override {
        auto it = values.find(s + "/" + k);
        return it == values.end() ? fallback : it->second;
    }
    void writeInteger(const std::string& s, const std::string& k, int v) override {
        // Thrown before anything is recorded, so a failed write leaves both containers as they
        // were. Only the key equal to `failAt` fails; a different key after it would still be
        // stored, so stopping there is up to the caller.
        if (k == failAt)
            throw std::runtime_error("disk full");
        written.push_back(k);
        values[s + "/" + k] = v;
    }
};

// Picks the values set for option 0 out of the fake engine's call log, oldest first. The prefix
// "setOption(0," is 12 characters long, so substr(12) starts at the number and stoul stops at the
// first character that is not a digit: "setOption(0,500)" gives 500.
std::vector<std::uint32_t> buffersGiven(const FakeEngine& engine) {
    std::vector<std::uint32_t> out;
    for (const std::string& c : engine.calls)
        if (c.rfind("setOption(0,", 0) == 0)
            out.push_back(static_cast<std::uint32_t>(std::stoul(c.substr(12))));
    return out;
}

struct StartCase {
    const char* name;
    std::map<std::string, int> stored;
    // The slider's expected maximum and position, not stored values.
    int max, value;
};

// What the window starts with for stored values in and out of the slider's rules, and the buffer
// length handed to the engine at once.
TEST(ConfigWindow, StartsFromTheStoredValuesWithinTheSliderRules) {
    // The two rules meet in the second row: nothing is stored for the value, so it would be 500,
    // but the maximum of 300 holds it to 300. In the last row the default maximum of 1000 holds
    // 2000 down in the same way.
    const StartCase cases[] = {
        {"nothing stored", {}, 1000, 500},
        {"maximum 300 accepted", {{"FormConfig/sdmaxval", 300}}, 300, 300},
        {"maximum 50 ignored", {{"FormConfig/sdmaxval", 50}}, 1000, 500},
        {"maximum 100000 accepted", {{"FormConfig/sdmaxval", 100000}}, 100000, 500},
        {"value 50 raised to 80", {{"FormConfig/sdbufval", 50}}, 1000, 80},
        {"value 2000 held to 1000", {{"FormConfig/sdbufval", 2000}}, 1000, 1000},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Engine and settings are new for each case and declared before the window, so they are
        // still there when the window ends and writes its values.
        FakeEngine engine;
        MemorySettings settings;
        settings.values = c.stored;
        TFormConfig window(engine, settings);
        EXPECT_EQ(window.sldBuffer->Min(), 80);
        EXPECT_EQ(window.sldBuffer->Max(), c.max);
        EXPECT_EQ(window.sldBuffer->Position(), c.value);
        EXPECT_EQ(window.lblmax->text(), QString::number(c.max) + QStringLiteral("ms"));
        EXPECT_EQ(window.lblvalues->text(), QString::number(c.value) + QStringLiteral("ms"));
        // Must stop the case here, because back() on an empty vector is undefined.
        ASSERT_FALSE(buffersGiven(engine).empty());
        EXPECT_EQ(buffersGiven(engine).back(), static_cast<std::uint32_t>(c.value));
    }
}

struct ButtonCase {
    const char* name;
    // What is stored before the window opens; `newMax` and `newValue` are expected after one
    // click.
    int max, value;
    bool plus;
    int newMax, newValue;
};

TEST(ConfigWindow, PlusAndMinusMoveTheMaximumBetween650And5000) {
    // The step is 50 and the result is then held to 650..5000, whichever button was pressed. So
    // minus raises a stored 300 to 650, and plus brings 100000 down to 5000. The value follows
    // only when the maximum drops below it: 700 becomes 650 and takes 690 along, while 300 stays.
    const ButtonCase cases[] = {
        {"+ at 5000 stays", 5000, 500, true, 5000, 500},
        {"- at 650 stays", 650, 500, false, 650, 500},
        {"+ steps by 50", 1000, 500, true, 1050, 500},
        {"- pulls the value down", 700, 690, false, 650, 650},
        {"- from a stored 300 goes to 650", 300, 300, false, 650, 300},
        {"+ from a stored 100000 comes to 5000", 100000, 500, true, 5000, 500},
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngine engine;
        MemorySettings settings;
        settings.values = {{"FormConfig/sdmaxval", c.max}, {"FormConfig/sdbufval", c.value}};
        TFormConfig window(engine, settings);
        // Opening the window already hands the engine a buffer length; clearing the log leaves
        // only what the click causes.
        engine.calls.clear();
        (c.plus ? window.btnjia : window.btnjian)->click();
        EXPECT_EQ(window.sldBuffer->Max(), c.newMax);
        EXPECT_EQ(window.sldBuffer->Position(), c.newValue);
        EXPECT_EQ(window.lblmax->text(), QString::number(c.newMax) + QStringLiteral("ms"));
        // the engine hears of the value only when it moved
        const std::vector<std::uint32_t> given = buffersGiven(engine);
        if (c.newValue != c.value)
            EXPECT_EQ(given, std::vector<std::uint32_t>{static_cast<std::uint32_t>(c.newValue)});
        else
            EXPECT_TRUE(given.empty());
    }
}

TEST(ConfigWindow, RestoreDefaultsAlwaysTellsTheEngine500Once) {
    FakeEngine engine;
    MemorySettings settings;
    TFormConfig window(engine, settings);
    engine.calls.clear();
    // The slider already stands at 500 here, so this click does not move it; the engine must be
    // told all the same, and exactly once.
    window.btnRese->click();
    EXPECT_EQ(buffersGiven(engine), std::vector<std::uint32_t>{500});

    // Replaces the stored values for a second window, which starts away from both defaults so that
    // the restore has something to move.
    settings.values = {{"FormConfig/sdmaxval", 3000}, {"FormConfig/sdbufval", 2500}};
    TFormConfig moved(engine, settings);
    engine.calls.clear();
    moved.btnRese->click();
    EXPECT_EQ(moved.sldBuffer->Max(), 1000);
    EXPECT_EQ(moved.sldBuffer->Position(), 500);
    EXPECT_EQ(moved.lblvalues->text(), QStringLiteral("500ms"));
    // Only the last value counts here, so a step on the way from 2500 down to 500 is allowed.
    EXPECT_EQ(buffersGiven(engine).back(), 500u);
}

TEST(ConfigWindow, KeepsItsValuesAndStopsAtTheFirstFailingWrite) {
    FakeEngine engine;
    MemorySettings settings;
    {
        TFormConfig window(engine, settings);
        window.btnjia->click();
        window.sldBuffer->setPosition(730);
        // Closing hides the window; the object lives on until the end of the block.
        window.btnCloseClick();
        EXPECT_FALSE(window.isVisible());
    }
    // Checked after the window is destroyed. Each key appears once, the value before the maximum,
    // and the failure case below relies on that order.
    EXPECT_EQ(settings.written, (std::vector<std::string>{"sdbufval", "sdmaxval"}));
    EXPECT_EQ(settings.values["FormConfig/sdbufval"], 730);
    EXPECT_EQ(settings.values["FormConfig/sdmaxval"], 1050);

    settings.written.clear();
    // The first key written is the one that fails. `sdmaxval` would still be accepted, so an empty
    // `written` shows that the window gave up by itself.
    settings.failAt = "sdbufval";
    { TFormConfig window(engine, settings); }
    EXPECT_TRUE(settings.written.empty()); // the maximum is not written after a failure
}

// With the real engine the value is the engine's buffer option at once, through the real
// settings file as the program wires it.
TEST(ConfigWindow, ValueReachesTheRealEngineAndTheSettingsFile) {
    test::TempDir dir;
    core::SettingsFile file(dir.file("Orvanta.ini"));
    // Differs from the default of 500, so the check on the engine cannot pass unless the stored
    // value was read.
    file.writeInteger("FormConfig", "sdbufval", 300);
    engine::AudioEngine audio;
    {
        TFormConfig window(audio, file);
        EXPECT_EQ(audio.getOption(engine::Option::PlaybackBuffer), 300u);
        window.sldBuffer->setPosition(870);
        EXPECT_EQ(audio.getOption(engine::Option::PlaybackBuffer), 870u);
    }
    // Read after the window has ended, which is when the values are written. The fallback of 0
    // differs from both expected numbers, so an absent key fails the test.
    EXPECT_EQ(file.readInteger("FormConfig", "sdbufval", 0), 870);
    EXPECT_EQ(file.readInteger("FormConfig", "sdmaxval", 0), 1000);
}

// The URL window against the real engine and main window: an empty field does nothing; a file
// served on 127.0.0.1 opens, is titled "网络在线" and closes the window; a bad address leaves the
// window open with it; the last address is shown again.
TEST(UrlWindow, OpensAServedFileAndKeepsTheAddress) {
    test::TempDir dir;
    test::TestHttpServer server;
    test::writeSound(dir.file("t.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                     test::sine(44100, 2, 44100, 440.0));
    server.add("/t.wav",
               {test::TestHttpServer::Kind::Fixed, test::fileBytes(dir.file("t.wav")), "", 200});
    const fs::path home = dir.file("home");
    fs::create_directories(home);
    engine::AudioEngine audio;
    ASSERT_TRUE(audio.init(engine::kNullDevice, 44100));
    core::Playback playback(audio);
    core::Player player(playback);
    core::SettingsFile settings(home / "Orvanta.ini");
    mainwindow::TFormMain main(player, settings);
    // The URL window is given only the player, not the main window, so the title checked below has
    // to reach the main window through the player.
    TFormURL window(player);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("打开URL地址"));

    window.show();
    window.btnloadUrl->click();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(player.addressPending());
    EXPECT_EQ(playback.TempoChannel(), 0u);

    const QString bad =
        QStringLiteral("http://127.0.0.1:%1/none.mp3").arg(test::TestHttpServer::closedPort());
    window.Edit1->setText(bad);
    window.btnloadUrl->click();
    // The open ends later than the click, so the result can be checked only once the address is no
    // longer pending; that happens on failure too.
    ASSERT_TRUE(waitUntil([&] { return !player.addressPending(); }, 5000));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.Edit1->text(), bad);

    const QString url = QString::fromStdString(server.url("/t.wav"));
    window.Edit1->setText(url);
    window.btnloadUrl->click();
    // The window closes itself only when the open succeeds, so its disappearance is the signal
    // that the track can be checked.
    ASSERT_TRUE(waitUntil([&] { return !window.isVisible(); }, 5000));
    EXPECT_NE(playback.TempoChannel(), 0u);
    EXPECT_EQ(main.lblTitle->text(), QStringLiteral("网络在线"));
    EXPECT_EQ(playback.CurrentFileName, "网络在线");
    EXPECT_EQ(playback.SourceName, url.toStdString()); // kept for saving the track
    EXPECT_TRUE(playback.SourceIsUrl);
    window.show();
    EXPECT_EQ(window.Edit1->text(), url);
}

// An address whose server accepts and never answers, or answers a byte a second, is opened off
// the window thread: the windows keep answering, the title says it is connecting, the playing
// track plays on, and the open ends at its deadline with the reason in the title. A later open
// supersedes a pending one, whose late end then changes nothing.
TEST(UrlWindow, ASlowServerLeavesTheWindowsAnsweringAndEndsAtTheDeadline) {
    test::TempDir dir;
    test::TestHttpServer server;
    // Four seconds of sound, to outlast the two rounds below, which take about 1.5 seconds each;
    // the track must still be playing after the second.
    test::writeSound(dir.file("t.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                     test::sine(44100 * 4, 2, 44100, 440.0));
    server.add("/t.wav",
               {test::TestHttpServer::Kind::Fixed, test::fileBytes(dir.file("t.wav")), "", 200});
    server.add("/silent", {test::TestHttpServer::Kind::Silent, {}, "", 200});
    test::TestHttpServer::Route drip{test::TestHttpServer::Kind::Drip, {}, "", 200};
    // Shorter than the 1.5 second deadline, so bytes keep arriving in time. A limit that started
    // again with each byte would never end this open; the deadline has to cover the whole of it.
    drip.pause = std::chrono::seconds(1);
    server.add("/drip", drip);
    const fs::path home = dir.file("home");
    fs::create_directories(home);
    engine::AudioEngine audio;
    ASSERT_TRUE(audio.init(engine::kNullDevice, 44100));
    core::Playback playback(audio);
    core::Player player(playback);
    player.setAddressDeadline(1500);
    core::SettingsFile settings(home / "Orvanta.ini");
    mainwindow::TFormMain main(player, settings);
    TFormURL window(player);
    const std::string playing = server.url("/t.wav");
    ASSERT_TRUE(player.open(playing, true));

    for (const char* path : {"/silent", "/drip"}) {
        SCOPED_TRACE(path);
        window.show();
        window.Edit1->setText(QString::fromStdString(server.url(path)));
        QElapsedTimer clock;
        clock.start();
        window.btnloadUrl->click();
        // Far below the deadline, so a click that waited for the server would fail here.
        EXPECT_LT(clock.elapsed(), 200) << "the click returns at once";
        EXPECT_TRUE(player.addressPending());
        EXPECT_TRUE(main.lblTitle->text().startsWith(QStringLiteral("正在连接")))
            << main.lblTitle->text().toStdString();

        // Measures how long the window thread was ever held up. A timer due every 10 ms notes the
        // longest time between two beats: beats at 10, 20 and 300 ms give a gap of 280, over the
        // limit of 250.
        qint64 longestGap = 0, last = clock.elapsed();
        QTimer beat;
        // The lambda refers to locals of this round; `beat` is declared after them and so is
        // destroyed first, and cannot fire into variables that are gone.
        QObject::connect(&beat, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, clock.elapsed() - last);
            last = clock.elapsed();
        });
        beat.start(10);
        ASSERT_TRUE(waitUntil([&] { return !player.addressPending(); }, 8000));
        beat.stop();
        EXPECT_LT(longestGap, 250) << "the window thread kept answering";
        // Slightly under the 1500 ms set above to leave room for timer tolerance; an open that
        // failed early for another reason would fall below it.
        EXPECT_GE(clock.elapsed(), 1400);
        EXPECT_LT(clock.elapsed(), 3000) << "the deadline holds";
        EXPECT_TRUE(main.lblTitle->text().startsWith(QStringLiteral("无法打开")))
            << main.lblTitle->text().toStdString();
        EXPECT_TRUE(window.isVisible()) << "the address stays in the window";
        EXPECT_TRUE(player.hasTrack());
        EXPECT_EQ(playback.SourceName, playing) << "what played plays on";
        EXPECT_EQ(player.status(), core::Player::Status::Playing);
    }

    // superseded: the served file opened after the silent one plays, and stays
    player.openAddress(server.url("/silent"));
    // Taken after the silent open has begun, so a changed number means that the second address has
    // become the track.
    const quint64 before = player.trackNumber();
    player.openAddress(playing);
    ASSERT_TRUE(waitUntil([&] { return player.trackNumber() != before; }, 5000));
    // The condition never holds, so this runs the event loop for the full 2 seconds. The silent
    // open's 1.5 second deadline passes within that time, and any late effect on title or track
    // would show in the checks below.
    waitUntil([] { return false; }, 2000); // past the silent one's deadline
    EXPECT_FALSE(player.addressPending());
    EXPECT_EQ(playback.SourceName, playing);
    EXPECT_EQ(main.lblTitle->text(), QStringLiteral("网络在线"));
}

TEST(AboutWindow, NamesTheEngineItIsBuiltOnAndItsVersion) {
    FakeEngine engine;
    TFormAbout window(engine);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("关于..."));
    EXPECT_EQ(window.size(), QSize(284, 298));
    EXPECT_EQ(window.Label1->text(), QStringLiteral("OrvantaV1.3"));
    EXPECT_EQ(window.Label2->text(), QStringLiteral("(基于Orvanta自有音频引擎构建)"));
    EXPECT_EQ(window.Label14->text(), QStringLiteral("左右旋转等效果"));
    EXPECT_EQ(window.lblBassVer->text(), QStringLiteral("音频引擎版本:2.4.1.0"));
    EXPECT_EQ(window.Image1->pixmap().size(), QSize(55, 61));
    EXPECT_EQ(window.Image1->pos(), QPoint(9, 13));
    EXPECT_TRUE(window.autoFillBackground());
    EXPECT_TRUE(window.lblBassVer->autoFillBackground());

    engine.versionValue = 0x02030000;
    // Built after the version was changed. For this value the label keeps its caption and shows no
    // number after it.
    TFormAbout older(engine);
    EXPECT_EQ(older.lblBassVer->text(), QStringLiteral("音频引擎版本:"));
}

TEST(AboutWindow, InfoShowsTheStandardAboutBoxWithTheProductAndItsLibraries) {
    FakeEngine engine;
    TFormAbout window(engine);
    window.show();
    QString title, text;
    // Has to be set before the click: the message box runs its own event loop inside click(),
    // which returns only when the box is closed. The timer fires in that inner loop, reads the box
    // and accepts it.
    QTimer::singleShot(50, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Leaves only the lambda, not the test; title and text then stay empty and the checks
        // after the click fail as well.
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        box->accept();
    });
    window.Button2->click();
    EXPECT_TRUE(title.contains(QStringLiteral("Orvanta")));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Orvanta")));
    for (const char* library : {"libmpg123", "libsndfile", "libopenmpt", "SoundTouch", "RtAudio"})
        EXPECT_TRUE(text.contains(QLatin1String(library))) << library;
    window.Button1->click();
    EXPECT_FALSE(window.isVisible());
}

} // namespace
