// What the player remembers of each song across runs, and the practice window over the player,
// the trainer and that memory (the recording fake engine; a song memory in a temporary folder).
#include "core/SongMemory.h"
#include "core/SongPractice.h"
#include "core/SpeedTrainer.h"
#include "practice/PracticeWindow.h"
#include "practice/TimeSpinBox.h"

#include "support/FakeEngine.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace orvanta;
using namespace orvanta::core;
using orvanta::testing::FakeEngine;
using orvanta::testing::FakeTrack;

namespace {

// 44100 frames of 4 bytes, two channels of 16 bits: 176400 bytes a second.
constexpr std::uint64_t kBytesPerSecond = 44100 * 4;

// One run of the program: an engine, a player, the song memory and the practice over them.
struct ProgramRun {
    explicit ProgramRun(const fs::path& home)
        : memory(QString::fromStdString((home / "SongMemory.db").string())) {
        for (const char* name : {"song.mp3", "other.mp3"}) {
            FakeTrack t;
            t.frequency = 44100;
            // The reported length is 100 seconds although only 64 bytes of data exist; these tests
            // work with positions and lengths, not with sound.
            t.length = 100 * kBytesPerSecond;
            t.data.resize(64);
            engine.files[name] = t;
        }
    }
    // Each member is built over those above it, so the order matters: the practice is made last
    // and destroyed first, while the player and the memory it uses are still there.
    FakeEngine engine;
    Playback playback{engine};
    Player player{playback};
    SongMemory memory;
    SongPractice practice{player, memory};
};

class PracticeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a folder of its own name, emptied first in case an earlier run ended
        // before its teardown.
        home = fs::temp_directory_path() /
               ("orvanta-practice-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(home);
        fs::create_directories(home);
    }
    void TearDown() override { fs::remove_all(home); }
    fs::path home;
};

TEST_F(PracticeTest, APinnedSongKeepsItsTempoAndLoopAcrossARestartAndNoOtherSongGetsThem) {
    {
        // The inner scope ends this run before the next one opens the same database file, as a
        // restart of the program would.
        ProgramRun run(home);
        EffectSettings global;
        global.tempo = 10;
        // The listener's own values are set before a song is opened, so they are what an unpinned
        // song plays with.
        run.player.setEffects(global);
        ASSERT_TRUE(run.player.open("song.mp3", false));
        run.player.setLoop(12.0, 15.5);
        // Pinned before the sound is changed, so the changes below belong to this song and not to
        // the listener's global values.
        run.practice.setPinned(true);
        // The change is relative to the current tempo: 10 - 30 = -20.
        run.player.changeTempo(-30); // -20 for this song
        run.player.changePitch(2);
        ASSERT_TRUE(run.player.open("other.mp3", false));
        // the other song plays with the listener's own values, and has no loop
        EXPECT_EQ(run.player.effects().tempo, 10);
        EXPECT_EQ(run.player.effects().pitch, 0);
        EXPECT_EQ(run.player.loopStage(), Player::LoopStage::None);
        ASSERT_TRUE(run.player.open("song.mp3", false));
        EXPECT_EQ(run.player.effects().tempo, -20);
        // at the end the listener's values are what the windows save
        run.practice.finish();
        EXPECT_EQ(run.player.effects().tempo, 10);
        EXPECT_EQ(run.player.effects().pitch, 0);
    }
    ProgramRun next(home);
    EffectSettings global;
    global.tempo = 10;
    next.player.setEffects(global);
    // Opening the song is enough to bring back its pin, sound and loop; nothing else is called on
    // the practice in this run.
    ASSERT_TRUE(next.player.open("song.mp3", false));
    EXPECT_TRUE(next.practice.pinned());
    EXPECT_EQ(next.player.effects().tempo, -20);
    EXPECT_EQ(next.player.effects().pitch, 2);
    ASSERT_EQ(next.player.loopStage(), Player::LoopStage::Looping);
    EXPECT_DOUBLE_EQ(next.player.loopStart(), 12.0);
    EXPECT_DOUBLE_EQ(next.player.loopEnd(), 15.5);

    // unpinned, the song keeps its sound for now, and the next song gets the global values
    next.practice.setPinned(false);
    // Unpinning does not touch the sound now playing. The global tempo of 10 returns with the next
    // open, and the song itself then plays with it too.
    EXPECT_EQ(next.player.effects().tempo, -20);
    ASSERT_TRUE(next.player.open("other.mp3", false));
    EXPECT_EQ(next.player.effects().tempo, 10);
    ASSERT_TRUE(next.player.open("song.mp3", false));
    EXPECT_FALSE(next.practice.pinned());
    EXPECT_EQ(next.player.effects().tempo, 10);
}

TEST_F(PracticeTest, ASongStartsWhereItWasLeftOnlyWhenResumingIsOn) {
    struct Case {
        bool resume;
        double left, startsAt;
    };
    // The song lasts 100 seconds, so 99.5 leaves only half a second to play and the start falls
    // back to 0 even with resuming on.
    for (const Case& c : {Case{true, 42.0, 42.0}, Case{false, 42.0, 0.0},
                          Case{true, 99.5, 0.0}}) { // left at the very end: from the top
        {
            ProgramRun run(home);
            run.practice.setResume(c.resume);
            ASSERT_TRUE(run.player.open("song.mp3", false));
            // Places the fake stream at the wanted time. The cast cuts to whole frames before the
            // factor 4, so the position falls on a frame boundary: 42 s is 1852200 frames, or
            // 7408800 bytes.
            run.engine.positions[run.engine.lastTempo] =
                static_cast<std::uint64_t>(c.left * 44100) * 4;
            run.player.pause();
            run.practice.finish();
        }
        ProgramRun next(home);
        next.practice.setResume(c.resume);
        ASSERT_TRUE(next.player.open("song.mp3", false));
        EXPECT_NEAR(static_cast<double>(next.engine.positions[next.engine.lastTempo]) /
                        kBytesPerSecond,
                    c.startsAt, 0.01)
            << c.resume << " " << c.left;
        // Clears the song memory between cases, so that a position left by one cannot decide the
        // start of the next.
        fs::remove_all(home);
        fs::create_directories(home);
    }
}

TEST_F(PracticeTest, TheWindowMovesThePassageInHundredthsAndRunsTheTrainer) {
    ProgramRun run(home);
    SettingsFile settings(home / "Orvanta.ini");
    SpeedTrainer trainer(run.player);
    practice::PracticeWindow window(run.player, trainer, run.practice, settings);
    EXPECT_FALSE(window.spinA->isEnabled());
    EXPECT_FALSE(window.btnTrainer->isEnabled()); // no loop yet
    ASSERT_TRUE(run.player.open("song.mp3", false));
    run.player.setLoop(10.0, 20.0);
    // The fields follow a loop set directly on the player, so the window has to take up changes it
    // did not make itself.
    EXPECT_EQ(window.spinA->text(), QStringLiteral("0:10.00"));
    EXPECT_EQ(window.spinB->text(), QStringLiteral("0:20.00"));

    // One step is a hundredth of a second: three up move 10.00 to 10.03, and one down moves 20.00
    // to 19.99. The player's loop follows at once.
    window.spinA->stepBy(3);
    window.spinB->stepBy(-1);
    EXPECT_NEAR(run.player.loopStart(), 10.03, 1e-9);
    EXPECT_NEAR(run.player.loopEnd(), 19.99, 1e-9);

    window.spinStart->setValue(80);
    window.btnTrainer->click();
    EXPECT_TRUE(trainer.running());
    // The start speed is a percentage of normal speed, the tempo a difference from it: 80 - 100 =
    // -20.
    EXPECT_EQ(run.player.effects().tempo, -20);
    EXPECT_EQ(window.btnTrainer->text(), QStringLiteral("停止"));

    window.spinCents->setValue(-25);
    window.spinReference->setValue(432);
    EXPECT_EQ(run.player.effects().cents, -25);
    EXPECT_EQ(run.player.effects().referencePitch, 432);

    // Clearing the loop also stops the trainer, which cannot be started without one.
    window.btnClear->click();
    EXPECT_FALSE(trainer.running());
    EXPECT_EQ(run.player.loopStage(), Player::LoopStage::None);
}

TEST(TimeTextTest, TimesReadAndWriteAsMinutesSecondsAndHundredths) {
    using practice::TimeSpinBox;
    EXPECT_EQ(TimeSpinBox::format(0.0), QStringLiteral("0:00.00"));
    // Rounding to hundredths comes before the split into minutes, so 59.999 carries over to
    // 1:00.00 instead of showing 0:60.00.
    EXPECT_EQ(TimeSpinBox::format(62.505), QStringLiteral("1:02.51"));
    EXPECT_EQ(TimeSpinBox::format(59.999), QStringLiteral("1:00.00"));
    // -1 marks text that is no time. Plain seconds may exceed 59, so "62.5" is accepted, but after
    // a minutes part they may not, so "1:75" is refused.
    const std::pair<const char*, double> texts[] = {{"1:02.5", 62.5}, {"62.5", 62.5}, {"0:07", 7.0},
                                                    {"1:75", -1.0},   {"x", -1.0},    {"-3", -1.0}};
    for (const auto& [text, seconds] : texts)
        EXPECT_DOUBLE_EQ(TimeSpinBox::parse(QString::fromLatin1(text)), seconds) << text;
}

} // namespace
