// The player on a private session bus, driven through MPRIS as a media key or a sound menu would:
// with the recording fake engine for what each method reaches and what the properties say, and
// with the real engine on the null device for a pause that resumes where it stopped.
#include "desktop/Mpris.h"

#include "MprisController.h"
#include "PrivateBus.h"
#include "core/Player.h"
#include "core/SettingsFile.h"
#include "engine/AudioEngine.h"
#include "engine/decode/AudioFixtures.h"
#include "mainwindow/UnitMain.h"
#include "playlist/UnitList.h"
#include "support/FakeEngine.h"
#include "ui/Slider.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace orvanta;
using desktop::Mpris;
using orvanta::testing::Controller;
using orvanta::testing::kPlayer;
using orvanta::testing::kRoot;
using orvanta::testing::runEvents;

namespace {

// One bus serves all tests of a suite, while connections, the Mpris object and the controller are
// made anew for each test. A derived fixture gets its own run of the suite functions, so each
// suite starts and deletes its own bus.
class MprisOnPrivateBus : public ::testing::Test {
protected:
    static void SetUpTestSuite() { bus_ = new orvanta::testing::PrivateBus; }
    static void TearDownTestSuite() {
        delete bus_;
        bus_ = nullptr;
    }
    void SetUp() override {
        // The skip returns from this function only. A derived SetUp has to ask IsSkipped before it
        // goes on.
        if (bus_->address().isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(dir.isValid());
        playerBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus_->address(), QStringLiteral("player")));
        ASSERT_TRUE(playerBus->isConnected());
    }
    void TearDown() override {
        // The controller and the Mpris object go before the connection they work over. Dropping
        // the name "player" at the end lets the next test open a new connection under it.
        // Resetting a pointer that a test has already emptied, or that was never filled after a
        // skip, does nothing.
        controller.reset();
        mpris.reset();
        playerBus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("player"));
    }
    // The player's windows must exist before this.
    void startMpris(core::Player& player, QWidget* window) {
        // The controller subscribes to a service by name, so Mpris has to exist first. If the name
        // check fails, this function returns with controller still null.
        mpris = std::make_unique<Mpris>(player, window, *playerBus,
                                        QStringList{QStringLiteral("audio/mpeg")});
        ASSERT_EQ(mpris->serviceName(), QStringLiteral("org.mpris.MediaPlayer2.orvanta"));
        controller = std::make_unique<Controller>(bus_->address(), mpris->serviceName());
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    static orvanta::testing::PrivateBus* bus_;
    QTemporaryDir dir;
    std::unique_ptr<QDBusConnection> playerBus;
    std::unique_ptr<Mpris> mpris;
    std::unique_ptr<Controller> controller;
};
orvanta::testing::PrivateBus* MprisOnPrivateBus::bus_ = nullptr;

// Three ten-second tracks in the playlist, the first one playing, over the fake engine.
class MprisWithFakeEngine : public MprisOnPrivateBus {
protected:
    void SetUp() override {
        MprisOnPrivateBus::SetUp();
        // A skip or a failed assertion in the base SetUp only ends that call, so without this test
        // the code below would go on with no usable bus.
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) {
            QFile(path(name)).open(QIODevice::WriteOnly);
            orvanta::testing::FakeTrack t;
            // The length is in bytes at 44100 * 4 = 176,400 a second, so ten seconds are 1,764,000
            // bytes, which the tests later read as an mpris:length of 10,000,000 microseconds. The
            // sample data itself can stay tiny.
            t.length = 44100 * 4 * 10;
            t.data.resize(64);
            engine.files[path(name).toStdString()] = t;
        }
        settings = std::make_unique<core::SettingsFile>(dir.filePath("Orvanta.ini").toStdString());
        main = std::make_unique<mainwindow::TFormMain>(player, *settings);
        list = std::make_unique<playlist::TFormList>(player, *settings, dir.path().toStdString(),
                                                     [](const QString&) {});
        player.setPlaylist(list.get());
        player.setAddressOpensInline(true); // the fake engine is for one thread
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
            list->AddPlaylistEntry(path(name).toStdString());
        // The first track is already playing when Mpris is created, so the tests begin with the
        // status Playing and row 0.
        list->SelectRow(0);
        ASSERT_TRUE(list->PlayPlaylistEntry(0));
        startMpris(player, main.get());
    }
    void TearDown() override {
        // Mpris goes first because it was given both the player and the window. The player then
        // lets go of the playlist before the list is destroyed, so it is not left with a dangling
        // pointer.
        MprisOnPrivateBus::TearDown();
        player.setPlaylist(nullptr);
        list.reset();
        main.reset();
    }
    // The fake engine records calls as text, so handles are needed as text to match them. Both
    // functions read the latest handle at the time of the call; a test that needs an earlier one
    // stores it.
    std::string stream() const { return std::to_string(engine.lastStream); }
    std::string tempo() const { return std::to_string(engine.lastTempo); }
    // The player's tick, which completes pause and stop fades.
    void fadeTick() { player.tick(); }

    // The order matters: playback takes the engine and player takes playback, and destruction runs
    // the other way round.
    orvanta::testing::FakeEngine engine;
    core::Playback playback{engine};
    core::Player player{playback};
    std::unique_ptr<core::SettingsFile> settings;
    std::unique_ptr<mainwindow::TFormMain> main;
    std::unique_ptr<playlist::TFormList> list;
};

TEST_F(MprisWithFakeEngine, PlayPauseStopDriveThePlayerWithItsFades) {
    EXPECT_EQ(controller->status(), QStringLiteral("Playing"));

    ASSERT_TRUE(controller->player(QStringLiteral("Pause")));
    EXPECT_TRUE(player.pauseFadePending()) << "the pause fades out first";
    EXPECT_TRUE(engine.called("channelSlideAttribute(" + stream() + ",2,0,650)"));
    // The status already says Paused while the fade is pending. The channel itself is paused by
    // the tick that follows, so channelPause can be expected only after fadeTick.
    EXPECT_EQ(controller->status(), QStringLiteral("Paused"));
    fadeTick();
    EXPECT_TRUE(engine.called("channelPause(" + stream() + ")"));
    // The count is taken before the second Pause. An equal count afterwards shows that no new fade
    // was started.
    const std::size_t slides = engine.count("channelSlideAttribute");
    ASSERT_TRUE(controller->player(QStringLiteral("Pause")));
    EXPECT_EQ(engine.count("channelSlideAttribute"), slides) << "pausing a paused player";

    // Empties the record, so the matches below come from Play and not from the start of the track
    // in SetUp.
    engine.calls.clear();
    ASSERT_TRUE(controller->player(QStringLiteral("Play")));
    EXPECT_TRUE(engine.called("channelPlay(" + stream() + ",0)")) << "resumes, no restart";
    EXPECT_TRUE(engine.called("channelSlideAttribute(" + stream() + ",2,1,650)"));
    EXPECT_EQ(controller->status(), QStringLiteral("Playing"));

    ASSERT_TRUE(controller->player(QStringLiteral("PlayPause")));
    // The intention flips at once, before the tick has finished the fade.
    EXPECT_FALSE(player.wantsToPlay());
    fadeTick();
    EXPECT_EQ(controller->status(), QStringLiteral("Paused"));
    ASSERT_TRUE(controller->player(QStringLiteral("PlayPause")));
    EXPECT_TRUE(player.wantsToPlay());
    EXPECT_EQ(controller->status(), QStringLiteral("Playing"));

    engine.calls.clear();
    ASSERT_TRUE(controller->player(QStringLiteral("Stop")));
    EXPECT_TRUE(player.stopFadePending());
    EXPECT_EQ(controller->status(), QStringLiteral("Stopped"));
    fadeTick();
    // The two checks look at different handles: the stop goes to the output stream, while the
    // rewind is set on the tempo handle.
    EXPECT_TRUE(engine.called("channelStop(" + stream() + ")"));
    EXPECT_TRUE(engine.called("channelSetPosition(" + tempo() + ",0)")) << "stop rewinds";
    EXPECT_EQ(controller->status(), QStringLiteral("Stopped"));
    // Play after a stop starts the track again.
    ASSERT_TRUE(controller->player(QStringLiteral("Play")));
    EXPECT_EQ(controller->status(), QStringLiteral("Playing"));
}

TEST_F(MprisWithFakeEngine, NextAndPreviousFollowThePlaylistAndItsWrap) {
    struct Step {
        const char* method;
        const char* plays;
        int row;
    };
    // From row 0 the steps lead to 1, 2 and, past the end, 0, then back over the start to 2 and 1.
    // The last step leaves b.mp3 playing, which the check after the list is emptied relies on.
    const Step steps[] = {{"Next", "b.mp3", 1},
                          {"Next", "c.mp3", 2},
                          {"Next", "a.mp3", 0},
                          {"Previous", "c.mp3", 2},
                          {"Previous", "b.mp3", 1}};
    for (const Step& step : steps) {
        ASSERT_TRUE(controller->player(QString::fromLatin1(step.method)));
        EXPECT_EQ(playback.CurrentFileName, path(step.plays).toStdString()) << step.method;
        EXPECT_EQ(list->PlaylistIndex(), step.row);
        EXPECT_EQ(list->SelectedRow(), step.row);
        EXPECT_EQ(controller->metadata().value(QStringLiteral("xesam:title")).toString(),
                  QString::fromLatin1(step.plays));
    }
    list->mudeladdClick(); // an empty list: nothing to go to
    EXPECT_FALSE(controller->get(QStringLiteral("CanGoNext")).toBool());
    EXPECT_FALSE(controller->get(QStringLiteral("CanGoPrevious")).toBool());
    // With nowhere to go, Next still answers with a normal reply rather than an error, and the
    // file that was playing stays the current one.
    ASSERT_TRUE(controller->player(QStringLiteral("Next")));
    EXPECT_EQ(playback.CurrentFileName, path("b.mp3").toStdString());
}

TEST_F(MprisWithFakeEngine, SeekAndSetPositionGoWhereTheyAsk) {
    const std::string tempoId = tempo();
    constexpr std::uint64_t kBytesPerSecond = 44100 * 4;
    // Seek is relative to the present place, here the start. 2,500,000 microseconds are 2.5 s, and
    // 176,400 * 5 / 2 gives byte 441,000.
    ASSERT_TRUE(controller->player(QStringLiteral("Seek"), {qlonglong{2'500'000}}));
    EXPECT_TRUE(engine.called("channelSetPosition(" + tempoId + "," +
                              std::to_string(kBytesPerSecond * 5 / 2) + ")"));
    EXPECT_TRUE(engine.called("streamFlush(" + stream() + ")"));
    // Seeked is a signal separate from the method's reply, so the test allows it time to arrive.
    // Exactly one is expected for one seek.
    runEvents(500, [&] { return !controller->seeks.isEmpty(); });
    ASSERT_EQ(controller->seeks.size(), 1);
    EXPECT_EQ(controller->seeks.at(0), 2'500'000);
    EXPECT_EQ(controller->get(QStringLiteral("Position")).toLongLong(), 2'500'000);

    // From 2.5 s back by 9 s would be -6.5 s, which is held at byte 0.
    ASSERT_TRUE(controller->player(QStringLiteral("Seek"), {qlonglong{-9'000'000}}));
    EXPECT_EQ(engine.positions[engine.lastTempo], 0u) << "not before the start";

    // The controller turns the object path into a string on arrival. It is wrapped in a
    // QDBusObjectPath again below because SetPosition takes that type.
    const QString id = controller->metadata().value(QStringLiteral("mpris:trackid")).toString();
    engine.calls.clear();
    // A foreign track id with a valid position, then the right id with a negative position. Both
    // calls get a normal reply, yet neither may reach the engine. The record was cleared just
    // before, so the earlier seeks do not count.
    ASSERT_TRUE(controller->player(
        QStringLiteral("SetPosition"),
        {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/orvanta/Track/999"))),
         qlonglong{5'000'000}}));
    ASSERT_TRUE(controller->player(QStringLiteral("SetPosition"),
                                   {QVariant::fromValue(QDBusObjectPath(id)), qlonglong{-1}}));
    EXPECT_FALSE(engine.called("channelSetPosition")) << "another track, or before the start";
    ASSERT_TRUE(
        controller->player(QStringLiteral("SetPosition"),
                           {QVariant::fromValue(QDBusObjectPath(id)), qlonglong{7'900'000}}));
    // SetPosition is absolute: 7.9 s is 176,400 * 79 / 10 = byte 1,393,560, whatever the place
    // before it.
    EXPECT_TRUE(engine.called("channelSetPosition(" + tempoId + "," +
                              std::to_string(kBytesPerSecond * 79 / 10) + ")"));

    // A seek in the window itself is announced too, for controllers that count the time on.
    controller->seeks.clear();
    main->SldPos->setPosition(3000);
    // The slider value 3000 is announced as 3,000,000 microseconds, so the slider counts
    // milliseconds.
    main->SldPosStopTracking();
    runEvents(1000, [&] { return !controller->seeks.isEmpty(); });
    ASSERT_FALSE(controller->seeks.isEmpty());
    EXPECT_EQ(controller->seeks.last(), 3'000'000);

    // Past the end is the next track, however far past; far before the start is the start.
    struct Jump {
        qlonglong offset;
        const char* plays;
    };
    // In a ten-second track, 1 s plus 60 s lies past the end. The two largest offsets plus
    // 1,000,000 do not fit in 64 bits, and a sum that wrapped to a negative number would land at
    // the start instead. The three jumps lead from a to b, to c and round to a again.
    const Jump jumps[] = {{60'000'000, "b.mp3"},
                          {std::numeric_limits<qlonglong>::max(), "c.mp3"},
                          {std::numeric_limits<qlonglong>::max() - 1, "a.mp3"}};
    for (const Jump& jump : jumps) {
        const QString before =
            controller->metadata().value(QStringLiteral("mpris:trackid")).toString();
        // From a place after the start, where a sum with the offset would overflow.
        ASSERT_TRUE(controller->player(QStringLiteral("Seek"), {qlonglong{1'000'000}}));
        ASSERT_TRUE(controller->player(QStringLiteral("Seek"), {jump.offset}));
        EXPECT_EQ(playback.CurrentFileName, path(jump.plays).toStdString()) << jump.offset;
        // Moving to another track must give a new track id, or a late SetPosition meant for the
        // old track would be accepted for the new one.
        EXPECT_NE(controller->metadata().value(QStringLiteral("mpris:trackid")).toString(), before);
    }
    ASSERT_TRUE(controller->player(QStringLiteral("Seek"), {qlonglong{3'000'000}}));
    // The smallest 64-bit value has no positive counterpart, so negating it would overflow. The
    // expected result is the start of a.mp3, not the previous track.
    ASSERT_TRUE(
        controller->player(QStringLiteral("Seek"), {std::numeric_limits<qlonglong>::min()}));
    EXPECT_EQ(playback.CurrentFileName, path("a.mp3").toStdString());
    EXPECT_EQ(engine.positions[engine.lastTempo], 0u) << "the start of the same track";
}

TEST_F(MprisWithFakeEngine, PropertiesFollowThePlayerAndChangesFromAnywhereAreAnnounced) {
    const QVariantMap first = controller->metadata();
    EXPECT_EQ(first.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("a.mp3"));
    EXPECT_EQ(first.value(QStringLiteral("xesam:url")).toString(),
              QUrl::fromLocalFile(path("a.mp3")).toString());
    EXPECT_EQ(first.value(QStringLiteral("mpris:length")).toLongLong(), 10'000'000);
    EXPECT_TRUE(controller->get(QStringLiteral("CanSeek")).toBool());

    // A track change from the window itself (the playlist's double-click) is announced.
    list->SelectRow(2);
    // The double-click plays the selected row, so the selection has to come first.
    list->ListBox1DblClick();
    ASSERT_TRUE(controller->announced(QStringLiteral("Metadata")));
    // Reads what the signal itself carried, not a fresh Get. Metadata has to be in the newest
    // change received, or the map is empty and the title check fails.
    const QVariantMap third = controller->changes.last().value(QStringLiteral("Metadata")).toMap();
    EXPECT_EQ(third.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("c.mp3"));
    EXPECT_NE(third.value(QStringLiteral("mpris:trackid")),
              first.value(QStringLiteral("mpris:trackid")));

    // The pause button: announced at once (the fade counts as paused).
    main->btnPlayClick();
    ASSERT_TRUE(controller->announced(QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")));

    // Volume, both ways: written through the slider (which slides the stream), read from it.
    controller->set(QStringLiteral("Volume"), 0.3);
    // The property runs from 0 to 1 and the slider to 100: 0.3 becomes 30, while 7.0 would be 700
    // and stops at 100.
    EXPECT_EQ(main->sldSetVolume->Position(), 30);
    EXPECT_TRUE(engine.called("channelSlideAttribute(" + stream() + ",2,0.3,250)"));
    EXPECT_TRUE(controller->announced(QStringLiteral("Volume"), 0.3));
    controller->set(QStringLiteral("Volume"), 7.0);
    EXPECT_EQ(main->sldSetVolume->Position(), 100) << "kept within the slider";
    // Muting from the window's own command is announced as a volume of 0.0.
    main->muclVolClick();
    EXPECT_TRUE(controller->announced(QStringLiteral("Volume"), 0.0));

    // The loop modes are the two loop commands, which exclude each other.
    controller->set(QStringLiteral("LoopStatus"), QStringLiteral("Track"));
    EXPECT_TRUE(main->muloopplay->isChecked());
    controller->set(QStringLiteral("LoopStatus"), QStringLiteral("Playlist"));
    EXPECT_TRUE(main->muListLoop->isChecked());
    EXPECT_FALSE(main->muloopplay->isChecked());
    // The menu mark alone is not enough: a loop flag left on the channel would go on repeating the
    // one track, and the playlist would not move on.
    EXPECT_EQ(engine.channelFlagValues[engine.lastTempo] & engine::flags::SampleLoop, 0u);
    EXPECT_TRUE(controller->announced(QStringLiteral("LoopStatus"), QStringLiteral("Playlist")));
    controller->set(QStringLiteral("LoopStatus"), QStringLiteral("None"));
    EXPECT_FALSE(main->muListLoop->isChecked());

    // Closing the media: no track, nothing to play or seek.
    controller->changes.clear();
    main->muClosemClick();
    // Waiting for this announcement comes first; the properties read afterwards then describe the
    // closed state.
    ASSERT_TRUE(controller->announced(QStringLiteral("CanPlay"), false));
    EXPECT_EQ(controller->status(), QStringLiteral("Stopped"));
    const QVariantMap none = controller->metadata();
    EXPECT_EQ(none.value(QStringLiteral("mpris:trackid")).toString(),
              QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    // The title is left out altogether, not sent as an empty string.
    EXPECT_FALSE(none.contains(QStringLiteral("xesam:title")));
    EXPECT_FALSE(controller->get(QStringLiteral("CanSeek")).toBool());
}

// An idle player on a desktop costs nothing: nothing here runs on a timer, and changes from
// anywhere (the window, another window, the player's own tick) are announced as they happen.
TEST_F(MprisWithFakeEngine, NothingRunsOnATimerAndChangesFromAnywhereAreAnnounced) {
    main->muClosemClick();
    ASSERT_TRUE(controller->announced(QStringLiteral("CanPlay"), false));
    // findChildren searches the whole tree below the object, so a timer owned by a nested child
    // would be found too.
    EXPECT_TRUE(mpris->findChildren<QTimer*>().isEmpty());
    EXPECT_FALSE(player.ticking()) << "a player with nothing to play does no work";

    controller->changes.clear();
    main->muloopplayClick();
    EXPECT_TRUE(controller->announced(QStringLiteral("LoopStatus"), QStringLiteral("Track")));

    // The media was closed above, so a track has to play again before there is anything to pause.
    ASSERT_TRUE(list->PlayPlaylistEntry(1));
    ASSERT_TRUE(controller->announced(QStringLiteral("Metadata")));

    // A pause finished by the player's tick, with nobody calling in.
    engine.slidesFinish = false;
    // The Paused announcement checked below must come from this pause, so older changes are
    // dropped.
    controller->changes.clear();
    player.pause();
    // The end of the fade is set by hand: the volume is put to 0, and the next tick then pauses
    // the channel. Both pause and tick are called on the player directly, so the announcement
    // cannot be a side effect of a D-Bus call.
    engine.attributes[{engine.lastStream, engine::Attribute::Volume}] = 0.0f;
    player.tick();
    EXPECT_TRUE(engine.called("channelPause(" + stream() + ")"));
    EXPECT_TRUE(controller->announced(QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")));
}

TEST_F(MprisWithFakeEngine, OpenUriAndTheRootInterface) {
    // The file is created on disk and also entered in the fake engine under the same path, before
    // the player is asked to open it.
    QFile(path("new.mp3")).open(QIODevice::WriteOnly);
    engine.files[path("new.mp3").toStdString()] = engine.files[path("a.mp3").toStdString()];
    ASSERT_TRUE(controller->player(QStringLiteral("OpenUri"),
                                   {QUrl::fromLocalFile(path("new.mp3")).toString()}));
    // The request carries a file URL, while the player and the playlist hold the plain local path.
    // The entry goes to the end, and with rows 0 to 2 taken its index is 3.
    EXPECT_EQ(playback.CurrentFileName, path("new.mp3").toStdString());
    EXPECT_EQ(list->Paths().back(), path("new.mp3").toStdString());
    EXPECT_EQ(list->PlaylistIndex(), 3);
    // A stream is known to the window only as "网络在线"; its address is the track's URL.
    engine.files["http://radio.example/live"] = engine.files[path("a.mp3").toStdString()];
    // Opening new.mp3 may have announced Metadata already. Clearing the list makes the wait below
    // stand for the stream.
    controller->changes.clear();
    ASSERT_TRUE(controller->player(QStringLiteral("OpenUri"),
                                   {QStringLiteral("http://radio.example/live")}));
    ASSERT_TRUE(controller->announced(QStringLiteral("Metadata")));
    const QVariantMap stream = controller->metadata();
    EXPECT_EQ(stream.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("网络在线"));
    EXPECT_EQ(stream.value(QStringLiteral("xesam:url")).toString(),
              QStringLiteral("http://radio.example/live"));
    // The four paths are the three from SetUp and new.mp3.
    EXPECT_EQ(list->Paths().size(), 4u) << "a stream stays out of the playlist";

    EXPECT_EQ(controller->get(QStringLiteral("Identity"), kRoot).toString(),
              QStringLiteral("Orvanta"));
    EXPECT_EQ(controller->get(QStringLiteral("DesktopEntry"), kRoot).toString(),
              QStringLiteral("org.orvanta.Orvanta"));
    // This is the list that startMpris passed to the constructor.
    EXPECT_EQ(controller->get(QStringLiteral("SupportedMimeTypes"), kRoot).toStringList(),
              QStringList{QStringLiteral("audio/mpeg")});

    // SetUp creates the window without showing it, so its being visible after Raise is the work of
    // that call.
    ASSERT_FALSE(main->isVisible());
    ASSERT_EQ(controller->call(kRoot, QStringLiteral("Raise")).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(main->isVisible());
    // Quit (the exit command, which ends the event loop) is tried on the whole program.
}

// 70 << 20 is 73,400,320 characters, plus the eight of the prefix. The message goes out through
// send, so the test does not depend on getting an answer to it.
TEST_F(MprisWithFakeEngine, AHugeOpenUriIsRefusedAndThePlayerKeepsListening) {
    // 70 MB in one argument, as a broken or hostile controller might send.
    controller->send(kPlayer, QStringLiteral("OpenUri"),
                     {QString(70 << 20, QLatin1Char('a')).prepend(QStringLiteral("file:///"))});
    // The condition never holds, so the full three seconds pass. That nothing happens cannot be
    // waited for, only given time.
    runEvents(3000, [&] { return false; });
    EXPECT_EQ(playback.CurrentFileName, path("a.mp3").toStdString()) << "nothing else opened";
    // The same controller is used again, so a reply shows that both its connection and the
    // player's still work after the huge message.
    ASSERT_TRUE(controller->player(QStringLiteral("Next")));
    EXPECT_EQ(playback.CurrentFileName, path("b.mp3").toStdString()) << "still listening";
    EXPECT_EQ(controller->status(), QStringLiteral("Playing"));
}

TEST(MprisWithoutBus, ThePlayerRunsOnAsBefore) {
    orvanta::testing::FakeEngine engine;
    core::Playback playback{engine};
    core::Player player{playback};
    // A QDBusConnection made from a name that was never connected is a valid object in the
    // disconnected state. The window is null and the list of types empty, so the constructor has
    // to cope with all three.
    Mpris mpris(player, nullptr, QDBusConnection(QStringLiteral("no such bus")), {});
    EXPECT_TRUE(mpris.serviceName().isEmpty());
    // An update with no bus to announce on must pass without harm, and the status can still be
    // read directly from the object.
    mpris.refresh();
    EXPECT_EQ(mpris.PlaybackStatus(), QStringLiteral("Stopped"));
}

TEST_F(MprisOnPrivateBus, ASecondPlayerOnTheBusTakesANameOfItsOwn) {
    orvanta::testing::FakeEngine engine;
    core::Playback playback{engine};
    core::Player player{playback};
    startMpris(player, nullptr);
    // A separate connection is needed although both objects live in one process: the bus assigns
    // names to connections, so a second request over the first one would not meet a name held by
    // someone else.
    QDBusConnection other = QDBusConnection::connectToBus(bus_->address(), QStringLiteral("other"));
    {
        // startMpris has checked that the first object holds the plain name. The second appends
        // the process id, so in process 4242 it ends in ".instance4242". The inner scope destroys
        // it before its connection is dropped.
        Mpris second(player, nullptr, other, {});
        EXPECT_EQ(second.serviceName(), QStringLiteral("org.mpris.MediaPlayer2.orvanta.instance%1")
                                            .arg(QCoreApplication::applicationPid()));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));
    // The player is a local of this test and is gone before TearDown runs, so Mpris, which was
    // given a reference to it, has to be destroyed here.
    mpris.reset();
}

// The real engine on the null device: a pause through PlayPause holds the place, and the next
// PlayPause goes on from there.
class MprisWithRealEngine : public MprisOnPrivateBus {
protected:
    void TearDown() override {
        // Destruction runs from the outside in: Mpris and its bus, the link to the playlist, the
        // list, the window, and the engine last. After a skipped test the pointers are empty and
        // the resets do nothing.
        MprisOnPrivateBus::TearDown();
        player.setPlaylist(nullptr);
        list.reset();
        main.reset(); // shuts the engine down
        audio.free();
    }
    engine::AudioEngine audio;
    core::Playback playback{audio};
    core::Player player{playback};
    std::unique_ptr<core::SettingsFile> settings;
    std::unique_ptr<mainwindow::TFormMain> main;
    std::unique_ptr<playlist::TFormList> list;
};

TEST_F(MprisWithRealEngine, PlayPausePausesAndResumesWhereItStopped) {
    // The engine has to be running before the window and playlist are built on it and a track is
    // opened.
    ASSERT_TRUE(audio.init(engine::kNullDevice, 44100));
    // Twenty seconds is well beyond the few seconds the test normally plays, so the track does not
    // end while positions are being compared.
    constexpr std::size_t kFrames = 44100 * 20;
    test::writeSound(path("tone.wav").toStdString(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                     test::sine(kFrames, 2, 44100, 440.0));
    settings = std::make_unique<core::SettingsFile>(dir.filePath("Orvanta.ini").toStdString());
    main = std::make_unique<mainwindow::TFormMain>(player, *settings);
    list = std::make_unique<playlist::TFormList>(player, *settings, dir.path().toStdString(),
                                                 [](const QString&) {});
    player.setPlaylist(list.get());
    list->AddPlaylistEntry(path("tone.wav").toStdString());
    ASSERT_TRUE(list->PlayPlaylistEntry(0));
    startMpris(player, main.get());
    // Asks over the bus, in microseconds, so the test sees the position a controller would see.
    auto position = [&] { return controller->get(QStringLiteral("Position")).toLongLong(); };

    runEvents(1200);
    ASSERT_EQ(controller->status(), QStringLiteral("Playing"));
    ASSERT_TRUE(controller->player(QStringLiteral("PlayPause")));
    ASSERT_TRUE(controller->announced(QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")));
    // The announcement comes when the fade begins, while the stream is still sounding. The
    // position is steady only once the channel itself is paused, so that is awaited before it is
    // read.
    runEvents(1500, [&] {
        return audio.channelIsActive(playback.OutputStream()) == engine::ActiveState::Paused;
    });
    ASSERT_EQ(audio.channelIsActive(playback.OutputStream()), engine::ActiveState::Paused);
    const qlonglong paused = position();
    // Playback ran for at least 1.2 s before the pause, so more than 1 s is expected.
    EXPECT_GT(paused, 1'000'000) << "it played before the pause";
    runEvents(800);
    EXPECT_EQ(position(), paused) << "a paused track stays where it is";

    // Drops the changes seen so far, so that the Playing announcement must come from the second
    // PlayPause.
    controller->changes.clear();
    ASSERT_TRUE(controller->player(QStringLiteral("PlayPause")));
    ASSERT_TRUE(controller->announced(QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")));
    runEvents(800);
    const qlonglong resumed = position();
    // After 0.8 s of playing, the position has to lie above the paused one and less than 2 s
    // beyond it. A restart from zero would read about 0.8 s, below the paused position of more
    // than 1 s, and fail the first check. The wide upper limit leaves room for a slow machine.
    EXPECT_GT(resumed, paused) << "it goes on";
    EXPECT_LT(resumed, paused + 2'000'000) << "from where it stopped, not from elsewhere";
    EXPECT_EQ(audio.channelIsActive(playback.OutputStream()), engine::ActiveState::Playing);
}

} // namespace
