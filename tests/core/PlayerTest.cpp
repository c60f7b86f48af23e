// The player without any window: opening, the transport and its fades, the playlist walk, loops
// and the effect settings, against the recording fake engine.
#include "core/Player.h"

#include "support/FakeEngine.h"
#include "support/FakePlaylist.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>

using namespace orvanta::core;
using orvanta::engine::ActiveState;
using orvanta::engine::Attribute;
using orvanta::testing::FakeEngine;
using orvanta::testing::FakePlaylist;
using orvanta::testing::FakeTrack;

namespace {

// Drives the player without a window or a sound device and judges it by the calls a recording fake
// engine received, the rows a fake playlist played and the signals sent. The tests stand in for
// passing time: they set the fake's positions, states and volume by hand and call tick(), which
// finishes fades, notices a track's end and opens the next row. Calls are compared as text holding
// the handles of the last chain opened, so the handles have to be read after the open. The log
// keeps growing, so many tests clear it before the step they judge.
FakeTrack track(double seconds, std::uint32_t rate = 44100) {
    FakeTrack t;
    t.frequency = rate;
    // Four bytes a frame, as positions and lengths in these tests are counted: 100 s at 44100 Hz
    // makes 17640000. The length is stated on its own and does not follow from the 64 items of
    // data.
    t.length = static_cast<std::uint64_t>(seconds * rate) * 4;
    t.data.resize(64);
    return t;
}

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
            engine.files[name] = track(100);
        engine.files["hi.wav"] = track(100, 48000);
        player.setPlaylist(&list);
        QObject::connect(&player, &Player::trackChanged, [this] { ++trackSignals; });
        QObject::connect(&player, &Player::stateChanged, [this] { ++stateSignals; });
        QObject::connect(&player, &Player::seeked, [this](double at) { seeks.push_back(at); });
    }
    // Both handles are those of the newest chain, so text built from them before another open
    // names the old one.
    std::string stream() const { return std::to_string(engine.lastStream); }
    std::string tempo() const { return std::to_string(engine.lastTempo); }
    // The decoder is at the end and the output stream has played out what it held.
    void reachEnd() {
        // Both are needed: at the end of the decoder with the output still playing, the player
        // waits.
        engine.positions[engine.lastTempo] = engine.channelGetLength(engine.lastTempo);
        engine.states[engine.lastStream] = ActiveState::Stalled;
    }
    // The engine calls that put effects on the tempo channel, take them off or set its tempo
    // and pitch, in order.
    std::vector<std::string> effectCalls() const {
        // A call counts if it starts with the kind and the tempo channel's handle; the comma after
        // the handle keeps 1 from matching 12. Calls on the output stream, such as its volume, are
        // left out this way.
        std::vector<std::string> out;
        for (const std::string& c : engine.calls)
            for (const char* kind : {"channelSetDsp(", "channelSetFx(", "channelRemoveDsp(",
                                     "channelRemoveFx(", "channelSetAttribute("})
                if (c.rfind(std::string(kind) + tempo() + ",", 0) == 0)
                    out.push_back(c);
        return out;
    }

    FakeEngine engine;
    Playback playback{engine};
    Player player{playback};
    FakePlaylist list;
    int trackSignals = 0, stateSignals = 0;
    std::vector<double> seeks;
};

TEST_F(PlayerTest, ThePlayerSetsItsEngineOptionsAndFiltersForWhatTheEngineOpens) {
    EXPECT_TRUE(engine.called("setOption(1,24)")); // the update period
    EXPECT_TRUE(engine.called("setOption(24,1)")); // float samples for the effects
    EXPECT_NE(player.audioFilter().find("*.mp3"), std::string::npos);
    player.loadAddIns("/nowhere/AddIns");
    EXPECT_NE(player.audioFilter().find("*.mp3"), std::string::npos);
}

TEST_F(PlayerTest, OpeningPlaysFromTheStartWithAFadeInToTheVolume) {
    player.setVolume(30);
    engine.calls.clear();
    ASSERT_TRUE(player.open("a.mp3", false));
    // The volume is put to 0 before the play so that the first sound is not at full level, then
    // slides to 0.3 (volume 30 of 100) in 650 ms. The search wants the three calls side by side,
    // so a call between them fails the test.
    const std::vector<std::string> expected = {"channelSetAttribute(" + stream() + ",2,0)",
                                               "channelPlay(" + stream() + ",0)",
                                               "channelSlideAttribute(" + stream() + ",2,0.3,650)"};
    const auto at =
        std::search(engine.calls.begin(), engine.calls.end(), expected.begin(), expected.end());
    EXPECT_NE(at, engine.calls.end());
    EXPECT_TRUE(player.hasTrack());
    EXPECT_TRUE(player.wantsToPlay());
    EXPECT_EQ(player.status(), Player::Status::Playing);
    EXPECT_EQ(player.title(), QStringLiteral("a.mp3"));
    EXPECT_DOUBLE_EQ(player.length(), 100.0);
    EXPECT_EQ(player.trackNumber(), 1u);
    EXPECT_GE(trackSignals, 1);
    EXPECT_TRUE(player.ticking());

    // an address shows under its fixed title
    engine.files["http://example.invalid/x.mp3"] = track(10);
    ASSERT_TRUE(player.open("http://example.invalid/x.mp3", true));
    EXPECT_EQ(player.title(), QStringLiteral("网络在线"));
    EXPECT_EQ(player.trackNumber(), 2u);
}

TEST_F(PlayerTest, AFailedOpenLeavesNoTrackAndNothingToPlay) {
    ASSERT_TRUE(player.open("a.mp3", false));
    const int tracksBefore = trackSignals;
    EXPECT_FALSE(player.open("missing.mp3", false));
    EXPECT_FALSE(player.hasTrack());
    EXPECT_TRUE(player.title().isEmpty());
    EXPECT_EQ(player.status(), Player::Status::Stopped);
    EXPECT_FALSE(player.wantsToPlay());
    EXPECT_GT(trackSignals, tracksBefore) << "the windows must stop showing the old track";
    engine.calls.clear();
    player.play();
    player.stop();
    player.seek(3);
    EXPECT_FALSE(engine.called("channelPlay"));
    EXPECT_FALSE(engine.called("channelSlideAttribute"));
    EXPECT_FALSE(engine.called("channelSetPosition"));
}

// A file or address that does not open is named with the reason the engine gives, before the
// windows hear that the old track is gone.
TEST_F(PlayerTest, AFailedOpenSaysWhatDidNotOpenAndWhy) {
    using orvanta::engine::ErrorCode;
    struct Case {
        const char* source;
        bool isUrl;
        ErrorCode code;
        QString text;
    } cases[] = {
        {"/music/gone.flac", false, ErrorCode::FileOpen,
         "无法打开: gone.flac (文件不存在或无法读取)"},
        {"/music/notes.txt", false, ErrorCode::FileFormat,
         "无法打开: notes.txt (不支持的文件格式)"},
        {"/music/slow.wav", false, ErrorCode::Format,
         "无法打开: slow.wav (不支持的采样率或声道数)"},
        {"http://example.invalid/live", true, ErrorCode::Network,
         "无法打开: http://example.invalid/live (网络地址无法连接或没有数据)"},
        {"/music/odd.wav", false, ErrorCode::Unknown, "无法打开: odd.wav (未知错误)"},
    };
    std::vector<std::string> order;
    QString said;
    QObject::connect(&player, &Player::openFailed, [&](const QString& text) {
        said = text;
        order.push_back("failed");
    });
    QObject::connect(&player, &Player::trackChanged, [&] { order.push_back("track"); });
    for (const Case& c : cases) {
        // A good track is opened first, so each failure has an old track to take away; clearing
        // the order afterwards drops the signals of that open.
        ASSERT_TRUE(player.open("a.mp3", false));
        order.clear();
        engine.openErrors[c.source] = c.code;
        EXPECT_FALSE(player.open(c.source, c.isUrl));
        EXPECT_EQ(said, c.text) << c.source;
        EXPECT_EQ(order, (std::vector<std::string>{"failed", "track"})) << c.source;
    }
}

// The advance at a track's end passes over rows that do not open, by the same loop rules, and a
// list with nothing playable ends instead of going round.
TEST_F(PlayerTest, TheAdvancePassesOverRowsThatDoNotOpen) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        bool listLoop;
        std::vector<int> tried; // rows opened after the end of row 0
        bool playsAtTheEnd;
    } cases[] = {
        {"a broken row is skipped", {"a.mp3", "bad.mp3", "b.mp3"}, false, {1, 2}, true},
        {"two broken rows", {"a.mp3", "bad.mp3", "gone.mp3", "c.mp3"}, false, {1, 2, 3}, true},
        {"broken last row stops", {"a.mp3", "bad.mp3"}, false, {1}, false},
        {"list loop wraps past it", {"a.mp3", "bad.mp3"}, true, {1, 0}, true},
        {"nothing else plays, once round",
         {"lost.mp3", "bad.mp3", "gone.mp3"},
         true,
         {1, 2, 0},
         false},
    };
    for (const Case& c : cases) {
        list = FakePlaylist{};
        list.rows = c.rows;
        // lost.mp3 is put back for each case because the last one takes it away while it plays;
        // bad.mp3 and gone.mp3 are never entered and fail at every try.
        engine.files.erase("lost.mp3");
        engine.files["lost.mp3"] = track(100);
        ASSERT_TRUE(player.playRow(0)) << c.what;
        if (c.rows[0] == "lost.mp3")
            engine.files.erase("lost.mp3"); // gone while it played
        player.setListLoop(c.listLoop);
        // Drops the start of row 0, so only the rows tried by the advance remain.
        list.played.clear();
        reachEnd();
        // A single tick has to get past all the broken rows. In the last case it tries 1, 2 and
        // then 0, its own row, and stops there, as a loop that kept wrapping would never return.
        player.tick();
        EXPECT_EQ(list.played, c.tried) << c.what;
        EXPECT_EQ(player.hasTrack(), c.playsAtTheEnd) << c.what;
        EXPECT_EQ(player.wantsToPlay(), c.playsAtTheEnd) << c.what;
    }
}

// An address being opened is superseded by what the listener opens next, not by the advance at
// the end of the track that plays meanwhile; a superseded chain is freed when it comes.
TEST_F(PlayerTest, APendingAddressIsSupersededByTheListenerNotByTheTracksEnd) {
    // In this mode the new chain is there when openAddress returns, as its handle is read below,
    // but the player takes it over only when events are processed. In between the address is
    // pending.
    player.setAddressOpensInline(true);
    engine.files["http://radio.example/live"] = track(100);
    list.rows = {"a.mp3", "b.mp3"};
    ASSERT_TRUE(player.playRow(0));
    list.played.clear();

    player.openAddress("http://radio.example/live");
    EXPECT_TRUE(player.addressPending());
    reachEnd();
    player.tick();
    EXPECT_TRUE(list.played.empty()) << "the end of the track does not open the next row";
    QCoreApplication::processEvents();
    EXPECT_FALSE(player.addressPending());
    EXPECT_EQ(player.title(), QStringLiteral("网络在线"));

    player.openAddress("http://radio.example/live");
    // Read before next() opens another chain and the newest handle is no longer this one.
    const orvanta::engine::Handle late = engine.lastTempo;
    player.next();
    EXPECT_FALSE(player.addressPending());
    // The finished address arrives now, after the listener moved on to row 1, so it must not
    // replace the title.
    QCoreApplication::processEvents();
    EXPECT_EQ(player.title(), QStringLiteral("b.mp3"));
    EXPECT_TRUE(engine.called("streamFree(" + std::to_string(late) + ")"))
        << "the superseded chain is freed";
}

TEST_F(PlayerTest, PauseAndStopFinishTheirFadesOnTheTickAndThenTheTickRests) {
    ASSERT_TRUE(player.open("a.mp3", false));
    // The fake's fades now hang until the test sets the volume to 0 itself, which allows a tick in
    // the middle of the fade.
    engine.slidesFinish = false;
    player.pause();
    // The status follows the request at once; the engine's pause waits until a tick finds the
    // volume at 0.
    EXPECT_EQ(player.status(), Player::Status::Paused);
    player.tick();
    EXPECT_FALSE(engine.called("channelPause")) << "the fade is still sounding";
    engine.attributes[{engine.lastStream, Attribute::Volume}] = 0.0f;
    player.tick();
    EXPECT_TRUE(engine.called("channelPause(" + stream() + ")"));
    EXPECT_FALSE(player.ticking()) << "a paused player does no work";

    player.play();
    engine.positions[engine.lastTempo] = 4000;
    player.stop();
    EXPECT_EQ(player.status(), Player::Status::Stopped);
    player.tick();
    EXPECT_TRUE(engine.called("channelStop(" + stream() + ")"));
    EXPECT_EQ(engine.positions[engine.lastTempo], 0u);
    EXPECT_FALSE(player.wantsToPlay());
    EXPECT_FALSE(player.ticking());
    ASSERT_FALSE(seeks.empty());
    EXPECT_EQ(seeks.back(), 0.0) << "a stop rewinds, which listeners see as a jump";
}

TEST_F(PlayerTest, APlayRequestWinsOverAPendingPauseFade) {
    ASSERT_TRUE(player.open("a.mp3", false));
    engine.slidesFinish = false;
    player.togglePlay();
    player.togglePlay();
    // The volume reads 0 as if the first toggle's fade had ended. The second toggle must have
    // cancelled the waiting pause, or this tick would silence a player that was asked to play.
    engine.attributes[{engine.lastStream, Attribute::Volume}] = 0.0f;
    player.tick();
    EXPECT_FALSE(engine.called("channelPause"));
    EXPECT_TRUE(player.wantsToPlay());
}

// What the end of a track does, by loop mode and playlist position.
struct EndCase {
    const char* what;
    bool trackLoop, listLoop;
    int rows, selected;
    int playedRow; // -1: stop and rewind
};

class TrackEnd : public PlayerTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(TrackEnd, AdvancesOrStopsByTheLoopModes) {
    const EndCase& c = GetParam();
    const char* names[] = {"a.mp3", "b.mp3", "c.mp3"};
    for (int i = 0; i < c.rows; ++i)
        list.rows.push_back(names[i]);
    list.selected = c.selected;
    // Without a highlight the index still stands at 0. An advance from the index would play row 1,
    // so the case with -1 shows that the end of a track goes by the highlight.
    list.index = std::max(c.selected, 0);
    ASSERT_TRUE(player.open("a.mp3", false));
    player.setTrackLoop(c.trackLoop);
    player.setListLoop(c.listLoop);
    engine.calls.clear();
    reachEnd();
    player.tick();
    // The track loop shares -1 with the stopping cases but only means that no row is opened: the
    // engine's loop flag keeps the track going round, so no stop is expected.
    if (c.playedRow < 0) {
        EXPECT_TRUE(list.played.empty()) << c.what;
        if (!c.trackLoop) {
            EXPECT_TRUE(engine.called("channelStop")) << c.what;
            EXPECT_FALSE(player.wantsToPlay()) << c.what;
        }
    } else {
        ASSERT_EQ(list.played.size(), 1u) << c.what;
        EXPECT_EQ(list.played[0], c.playedRow) << c.what;
        EXPECT_EQ(list.selected, c.playedRow) << c.what;
        EXPECT_EQ(list.index, c.playedRow) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TrackEnd,
                         ::testing::Values(EndCase{"track loop never ends", true, false, 3, 0, -1},
                                           EndCase{"empty list stops", false, false, 0, -1, -1},
                                           EndCase{"next row", false, false, 3, 0, 1},
                                           EndCase{"last row stops", false, false, 3, 2, -1},
                                           EndCase{"list loop wraps", false, true, 3, 2, 0},
                                           EndCase{"no highlight counts as last", false, false, 3,
                                                   -1, -1}));

TEST_F(PlayerTest, TheEndWaitsUntilTheBufferedSoundWasHeard) {
    list.rows = {"a.mp3", "b.mp3"};
    list.selected = 0;
    ASSERT_TRUE(player.open("a.mp3", false));
    // The decoder runs ahead of the ear by what is buffered, so going by its end alone would cut
    // off the last sound. Only the state changes before the second tick, and that is enough to go
    // on.
    engine.positions[engine.lastTempo] = engine.channelGetLength(engine.lastTempo);
    engine.states[engine.lastStream] = ActiveState::Playing; // still playing out its buffer
    player.tick();
    EXPECT_TRUE(list.played.empty());
    engine.states[engine.lastStream] = ActiveState::Stalled;
    player.tick();
    EXPECT_EQ(list.played, std::vector<int>{1});
    EXPECT_EQ(player.title(), QStringLiteral("b.mp3"));
}

TEST_F(PlayerTest, NextAndPreviousWrapInAnyModeAndAnEmptyListGoesNowhere) {
    list.rows = {"a.mp3", "b.mp3", "c.mp3"};
    list.selected = 2;
    list.index = 2;
    // No loop mode is on, yet the step from the last row goes to row 0, unlike the advance at a
    // track's end.
    player.next();
    EXPECT_EQ(list.played.back(), 0);
    player.previous();
    EXPECT_EQ(list.played.back(), 2);
    // Only the highlight moves; the index stays at 2. Counted from the highlight the step back
    // would give row 0, but row 1 is wanted.
    list.selected = 1;
    player.previous();
    EXPECT_EQ(list.played.back(), 1);
    EXPECT_EQ(player.title(), QStringLiteral("b.mp3"));
    list.rows.clear();
    list.played.clear();
    player.next();
    player.previous();
    EXPECT_TRUE(list.played.empty());
}

TEST_F(PlayerTest, TheLoopsExcludeEachOtherAndTheTrackLoopGoesOnEveryNewTrack) {
    ASSERT_TRUE(player.open("a.mp3", false));
    player.setTrackLoop(true);
    // The last two numbers are the new bits and the mask: 0x4,0x4 sets the loop bit and 0x0,0x4
    // clears it.
    EXPECT_TRUE(engine.called("channelFlags(" + tempo() + ",0x4,0x4)"));
    player.setListLoop(true);
    EXPECT_FALSE(player.trackLoop());
    EXPECT_TRUE(engine.called("channelFlags(" + tempo() + ",0x0,0x4)"));
    player.setTrackLoop(true);
    EXPECT_FALSE(player.listLoop());
    engine.calls.clear();
    ASSERT_TRUE(player.open("b.mp3", false));
    EXPECT_TRUE(engine.called("channelFlags(" + tempo() + ",0x4,0x4)"));
}

TEST_F(PlayerTest, DirectionVolumeRateAndSeek) {
    ASSERT_TRUE(player.open("hi.wav", false));
    player.setReversed(true);
    EXPECT_EQ((engine.attributes[{engine.lastReverse, Attribute::ReverseDirection}]), -1.0f);
    // The rate glides to the new value over 250 ms on the output stream, while seeks go to the
    // tempo channel.
    player.setRate(22050);
    EXPECT_TRUE(engine.called("channelSlideAttribute(" + stream() + ",1,22050,250)"));
    player.resetRate();
    EXPECT_EQ(player.rate(), 48000);
    player.setVolume(140);
    EXPECT_EQ(player.volume(), 100);
    player.seek(83.0);
    // 83 s * 48000 frames * 4 bytes = 15936000. The position is set on the tempo channel and the
    // output stream is flushed as well, so that sound buffered from the old place does not play on
    // first.
    EXPECT_TRUE(engine.called("channelSetPosition(" + tempo() + "," +
                              std::to_string(83ull * 48000 * 4) + ")"));
    EXPECT_TRUE(engine.called("streamFlush(" + stream() + ")"));
    ASSERT_FALSE(seeks.empty());
    EXPECT_DOUBLE_EQ(seeks.back(), 83.0);
    // a new track starts forward at its own rate
    ASSERT_TRUE(player.open("a.mp3", false));
    EXPECT_FALSE(player.reversed());
    EXPECT_EQ(player.rate(), 44100);
    EXPECT_EQ((engine.attributes[{engine.lastReverse, Attribute::ReverseDirection}]), 1.0f);
}

EffectSettings everyEffect() {
    EffectSettings e;
    e.rotation = e.echo = e.flanger = true;
    e.equaliser = true;
    e.bandGains[3] = 6;
    e.reverb = e.advancedEcho = e.phaser = true;
    e.tempo = 20;
    e.pitch = -3;
    return e;
}

// Every switched-on effect is on each new tempo channel once, in the fixed order, before the
// track starts, so it is there from the first block.
TEST_F(PlayerTest, TheEffectSettingsGoOnEveryNewTrackBeforeItPlays) {
    player.setEffects(everyEffect()); // no track yet: kept for the next one
    EXPECT_TRUE(effectCalls().empty());
    for (const char* name : {"a.mp3", "b.mp3"}) {
        engine.calls.clear();
        ASSERT_TRUE(player.open(name, false));
        // Each track has its own tempo channel, so effects do not carry over and are put on again;
        // the handle is read after the open.
        const std::string t = tempo();
        EXPECT_EQ(
            effectCalls(),
            (std::vector<std::string>{
                "channelSetDsp(" + t + ",2)", "channelSetDsp(" + t + ",1)",
                "channelSetDsp(" + t + ",0)", "channelSetFx(" + t + ",0x10004,0)",
                "channelSetFx(" + t + ",0x8,0)", "channelSetFx(" + t + ",0x3,0)",
                "channelSetAttribute(" + t + ",65536,20)",
                "channelSetAttribute(" + t + ",65537,-3)", "channelSetFx(" + t + ",0x1000b,1)"}))
            << name;
        const auto firstPlay = std::find_if(engine.calls.begin(), engine.calls.end(),
                                            [](auto& c) { return c.rfind("channelPlay", 0) == 0; });
        // Searched from the back; base() points one past the call found. The comparison below thus
        // also wants a call between the last effect and the play, which the fade-in's volume of 0
        // provides.
        const auto lastEffect =
            std::find_if(engine.calls.rbegin(), engine.calls.rend(),
                         [](auto& c) { return c.rfind("channelSetFx", 0) == 0; });
        ASSERT_NE(firstPlay, engine.calls.end());
        EXPECT_LT(lastEffect.base() - engine.calls.begin(), firstPlay - engine.calls.begin())
            << "effects go on before the track plays";
    }
}

// A change reaches the playing track with the calls it needs and no more, and is heard at once.
TEST_F(PlayerTest, ChangedSettingsReachThePlayingTrackWithOnlyTheCallsTheyNeed) {
    ASSERT_TRUE(player.open("a.mp3", false));
    const std::string t = tempo();
    EffectSettings e = player.effects();
    // Looks the handle up at the time of the call, since handles change as effects come and go.
    const auto handle = [this](const char* which) {
        const ChannelEffects::Handles& h = player.channelEffects().handles();
        return std::to_string(std::string(which) == "eq" ? h.eq : h.phaser);
    };
    e.equaliser = true;
    engine.calls.clear();
    player.setEffects(e);
    EXPECT_EQ(effectCalls(), std::vector<std::string>{"channelSetFx(" + t + ",0x10004,0)"});
    EXPECT_EQ(engine.count("fxSetParameters(" + handle("eq")), 30u) << "15 bands, then gains";
    EXPECT_TRUE(engine.called("streamUpdate")) << "the change is made audible at once";

    e.bandGains[0] = -15;
    engine.calls.clear();
    player.setEffects(e);
    // The effect stays on the channel and only its parameters are sent, all 15 bands even for one
    // changed gain.
    EXPECT_TRUE(effectCalls().empty());
    EXPECT_EQ(engine.count("fxSetParameters(" + handle("eq")), 15u);

    engine.calls.clear();
    player.setEffects(e); // the same again
    EXPECT_TRUE(engine.calls.empty());

    // Kept before the change, because removing the effect sets its handle to 0 and the expected
    // call needs the old one.
    const std::string eq = handle("eq");
    e.equaliser = false;
    e.phaser = true;
    e.phaserControls[3] = 50;
    engine.calls.clear();
    player.setEffects(e);
    EXPECT_EQ(effectCalls(), (std::vector<std::string>{"channelRemoveFx(" + t + "," + eq + ")",
                                                       "channelSetFx(" + t + ",0x1000b,1)"}));
    EXPECT_EQ(player.channelEffects().handles().eq, 0u) << "a removed effect forgets its handle";
    // std::get throws unless the last parameters sent are the phaser's, so their kind is checked
    // as well. With control 3 at 50 the rate has to be 5.0.
    const auto& p = std::get<orvanta::engine::PhaserParams>(engine.fxParams.back().second);
    EXPECT_FLOAT_EQ(p.rate, 5.0f);
    EXPECT_FLOAT_EQ(p.dryMix, 0.999f);

    e.phaser = false;
    engine.calls.clear();
    player.setEffects(e);
    EXPECT_EQ(player.channelEffects().handles().phaser, 0u);
}

TEST_F(PlayerTest, TheTickFeedsThePluginClockWhilePlaying) {
    struct Recorder : PluginClock {
        void SetTimePosition(double samplePos, double ppqPos) override {
            calls.push_back({samplePos, ppqPos});
        }
        std::vector<std::pair<double, double>> calls;
    } clock;
    player.setPluginClock(&clock);
    ASSERT_TRUE(player.open("hi.wav", false));
    // This is byte 288000; divided by 4 it gives frame 72000, and 1.5 s at two quarter notes a
    // second gives 3.0.
    engine.positions[engine.lastTempo] = 48000ull * 4 * 3 / 2; // 1.5 s
    player.tick();
    ASSERT_EQ(clock.calls.size(), 1u);
    EXPECT_DOUBLE_EQ(clock.calls[0].first, 72000.0); // 1.5 s at 48 kHz
    EXPECT_DOUBLE_EQ(clock.calls[0].second, 3.0);    // quarter notes at 120 a minute
    // The clock goes out of scope before the fixture's player does, so the pointer is taken back
    // first.
    player.setPluginClock(nullptr);
}

} // namespace
