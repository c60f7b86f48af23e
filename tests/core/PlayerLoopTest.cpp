// The passage loop, the speed trainer and the keyboard's steps of the player, against the
// recording fake engine (where the heard position is the decoder's).
#include "core/Player.h"
#include "core/SpeedTrainer.h"

#include "support/FakeEngine.h"

#include <gtest/gtest.h>

using namespace orvanta::core;
using orvanta::testing::FakeEngine;
using orvanta::testing::FakeTrack;

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint64_t kFrameBytes = 4;

class PlayerLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a.mp3", "b.mp3"}) {
            FakeTrack t;
            t.frequency = kRate;
            t.length = std::uint64_t{100} * kRate * kFrameBytes;
            t.data.resize(64);
            engine.files[name] = t;
        }
        QObject::connect(&player, &Player::loopChanged, [this] { ++loopSignals; });
        ASSERT_TRUE(player.open("a.mp3", false));
    }
    // The listener hears this place of the track now.
    void hear(double seconds) {
        engine.positions[engine.lastTempo] =
            static_cast<std::uint64_t>(seconds * kRate) * kFrameBytes;
    }
    std::pair<std::uint64_t, std::uint64_t> region() const {
        auto it = engine.loopRegions.find(engine.lastTempo);
        return it == engine.loopRegions.end() ? std::pair<std::uint64_t, std::uint64_t>{0, 0}
                                              : it->second;
    }
    static std::uint64_t bytes(double seconds) {
        return static_cast<std::uint64_t>(seconds * kRate) * kFrameBytes;
    }
    // Plays one pass of the loop [a, b) as the tick sees it: a few places on the way, then the
    // wrap.
    void onePass(double a, double b) {
        for (double f : {0.25, 0.5, 0.75, 0.99}) {
            hear(a + (b - a) * f);
            player.tick();
        }
        hear(a + 0.01);
        player.tick();
    }

    FakeEngine engine;
    Playback playback{engine};
    Player player{playback};
    int loopSignals = 0;
};

TEST_F(PlayerLoopTest, TheLoopKeySetsATheBAndThenClears) {
    hear(10.0);
    player.markLoop();
    EXPECT_EQ(player.loopStage(), Player::LoopStage::StartSet);
    EXPECT_DOUBLE_EQ(player.loopStart(), 10.0);
    EXPECT_EQ(region(), std::make_pair(std::uint64_t{0}, std::uint64_t{0})); // not looping yet

    hear(14.5);
    player.markLoop();
    EXPECT_EQ(player.loopStage(), Player::LoopStage::Looping);
    EXPECT_DOUBLE_EQ(player.loopEnd(), 14.5);
    EXPECT_EQ(region(), std::make_pair(bytes(10.0), bytes(14.5)));

    player.markLoop();
    EXPECT_EQ(player.loopStage(), Player::LoopStage::None);
    EXPECT_EQ(region(), std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
    EXPECT_EQ(loopSignals, 3);
}

TEST_F(PlayerLoopTest, ALoopIsHeldInsideTheTrackAndLongEnough) {
    struct Case {
        double a, b, wantA, wantB;
    };
    const Case cases[] = {
        {20.0, 10.0, 10.0, 20.0},                              // given the other way round
        {5.0, 5.0, 5.0, 5.0 + Player::MinLoopSeconds},         // B on A
        {-3.0, 200.0, 0.0, 100.0},                             // beyond both ends
        {99.99, 100.0, 100.0 - Player::MinLoopSeconds, 100.0}, // at the very end
    };
    for (const Case& c : cases) {
        player.setLoop(c.a, c.b);
        EXPECT_NEAR(player.loopStart(), c.wantA, 1e-9) << c.a << " " << c.b;
        EXPECT_NEAR(player.loopEnd(), c.wantB, 1e-9) << c.a << " " << c.b;
    }
}

TEST_F(PlayerLoopTest, ASeekLeavesTheLoopAndAnotherTrackEndsItSilently) {
    player.setLoop(10.0, 20.0);
    player.seek(50.0);
    EXPECT_EQ(player.loopStage(), Player::LoopStage::Looping);
    const int before = loopSignals;
    ASSERT_TRUE(player.open("b.mp3", false));
    EXPECT_EQ(player.loopStage(), Player::LoopStage::None);
    EXPECT_EQ(loopSignals, before); // the new track tells it
}

TEST_F(PlayerLoopTest, PassesAreCountedAtWrapsNotAtSeeksForwardOrBackward) {
    player.setLoop(10.0, 12.0);
    onePass(10.0, 12.0);
    onePass(10.0, 12.0);
    EXPECT_EQ(player.loopPasses(), 2);
    // a seek back inside the passage is no pass
    hear(11.9);
    player.tick();
    player.seek(10.1);
    hear(10.1);
    player.tick();
    EXPECT_EQ(player.loopPasses(), 2);

    // backwards the passage runs from B down to A: the wrap jumps up
    player.setReversed(true);
    EXPECT_EQ(player.loopPasses(), 2);
    for (double at : {11.5, 11.0, 10.5, 10.01, 11.99}) {
        hear(at);
        player.tick();
    }
    EXPECT_EQ(player.loopPasses(), 3);
}

TEST_F(PlayerLoopTest, TheTrainerRaisesTheTempoAfterItsPassesAndStopsAtTheTarget) {
    SpeedTrainer trainer(player);
    player.setLoop(10.0, 12.0);
    trainer.start({70, 10, 2, 95});
    std::vector<int> tempos{player.effects().tempo};
    for (int pass = 0; pass < 8; ++pass) {
        onePass(10.0, 12.0);
        tempos.push_back(player.effects().tempo);
    }
    // -30 for two passes, then -20 for two, -10 for two, then -5 (the target) for good
    EXPECT_EQ(tempos, (std::vector<int>{-30, -30, -20, -20, -10, -10, -5, -5, -5}));
    EXPECT_TRUE(trainer.running());

    player.clearLoop();
    EXPECT_FALSE(trainer.running());
    EXPECT_EQ(player.effects().tempo, -5); // stays where it got to
}

TEST_F(PlayerLoopTest, TheKeyboardStepsAreHeldToTheirRanges) {
    struct Case {
        void (*step)(Player&);
        int times;
        int tempo, pitch;
    };
    const Case cases[] = {
        {[](Player& p) { p.changeTempo(5); }, 20, 45, 0},
        {[](Player& p) { p.changeTempo(-5); }, 20, -45, 0},
        {[](Player& p) { p.changePitch(1); }, 40, 0, 30},
        {[](Player& p) { p.changePitch(-1); }, 40, 0, -30},
    };
    for (const Case& c : cases) {
        EffectSettings fine = player.effects();
        fine.cents = 37;
        fine.referencePitch = 432;
        player.setEffects(fine);
        player.resetTempoAndPitch();
        EXPECT_EQ(player.effects().cents, 0);
        EXPECT_EQ(player.effects().referencePitch, 432); // a tuning, not a change
        for (int i = 0; i < c.times; ++i)
            c.step(player);
        EXPECT_EQ(player.effects().tempo, c.tempo);
        EXPECT_EQ(player.effects().pitch, c.pitch);
    }

    hear(3.0);
    player.seekBy(-5.0);
    EXPECT_EQ(engine.positions[engine.lastTempo], 0u);
    hear(98.0);
    player.seekBy(5.0);
    EXPECT_EQ(engine.positions[engine.lastTempo], bytes(100.0));
}

TEST_F(PlayerLoopTest, ASongsOwnValuesGoOnBeforeItsFirstSound) {
    player.setTrackPreparer(
        [](const std::string& source, bool, EffectSettings& effects, int& rateHz) {
            if (source == "b.mp3") {
                effects.tempo = -20;
                rateHz = 22050;
            }
        });
    int effectSignals = 0;
    QObject::connect(&player, &Player::effectsChanged, [&] { ++effectSignals; });
    engine.calls.clear();
    ASSERT_TRUE(player.open("b.mp3", false));
    EXPECT_EQ(player.effects().tempo, -20);
    EXPECT_EQ(player.rate(), 22050);
    EXPECT_EQ(effectSignals, 1);
    // tempo and rate are set before the stream first plays
    const auto tempoSet = std::find_if(engine.calls.begin(), engine.calls.end(), [](auto& c) {
        return c.rfind("channelSetAttribute(", 0) == 0 && c.find(",-20") != std::string::npos;
    });
    const auto firstPlay = std::find_if(engine.calls.begin(), engine.calls.end(),
                                        [](auto& c) { return c.rfind("channelPlay(", 0) == 0; });
    ASSERT_NE(tempoSet, engine.calls.end());
    ASSERT_NE(firstPlay, engine.calls.end());
    EXPECT_LT(tempoSet - engine.calls.begin(), firstPlay - engine.calls.begin());
}

} // namespace
