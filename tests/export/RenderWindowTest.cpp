// "导出听到的声音...": the checks, the dialog's answer, the progress window and its cancel, with
// the real engine on the null device and the player as the program has it.
#include "export/UnitRender.h"

#include "engine/AudioEngine.h"
#include "engine/decode/AudioFixtures.h"
#include "support/ZeroCrossings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace orvanta;
using exporting::TFormRender;

namespace {

// Each test calls the window's click handlers directly, while lambdas take the place of its
// dialogs: they return target and collect the messages in warnings and errors. A render started by
// muRenderClick goes on while waitForTheEnd pumps the Qt event loop; after that the label, the
// lists and the file on disk are checked. btnRenderClick cancels a running render and closes the
// window once it has ended.
class RenderWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(audio.init(engine::kNullDevice, 44100));
        tone = dir.file("tone.wav");
        test::writeSound(tone, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                         test::sine(44100 * 20, 2, 44100, 440.0));
        // The lambda reads target when it is called, so a test sets target before muRenderClick.
        window.askTarget = [this] { return target; };
        window.showWarning = [this](const QString& t) { warnings << t; };
        window.showError = [this](const QString& t) { errors << t; };
    }
    void TearDown() override {
        // The track is closed before the engine that plays it is freed, and both happen before the
        // members are destroyed.
        player.close();
        audio.free();
    }
    bool waitForTheEnd() {
        QElapsedTimer clock;
        clock.start();
        // Both conditions count: no render is running, and the button has turned to 关闭 ("close").
        // After 30 seconds the wait gives up, so a stuck render fails the test instead of hanging
        // it.
        while (window.Rendering() || window.btnRender->text() != QStringLiteral("关闭")) {
            if (clock.elapsed() > 30000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    // The order matters: playback refers to audio, player to playback and window to player, and
    // destruction runs the other way round.
    test::TempDir dir;
    engine::AudioEngine audio;
    core::Playback playback{audio};
    core::Player player{playback};
    TFormRender window{player};
    std::string tone;
    QString target;
    QStringList warnings, errors;
};

TEST_F(RenderWindowTest, RendersThePlayingTrackAsItIsHeardWhileItPlays) {
    window.muRenderClick();
    ASSERT_EQ(warnings.size(), 1) << "no track: nothing to render";
    EXPECT_FALSE(window.isVisible());

    ASSERT_TRUE(player.open(tone, false));
    core::EffectSettings effects = player.effects();
    // Twelve semitones are one octave, so the 440 Hz tone must come out at 880 Hz, with the length
    // unchanged at 20 s.
    effects.pitch = 12;
    player.setEffects(effects);
    target = QString::fromStdString(dir.file("heard.flac"));
    window.muRenderClick();
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(waitForTheEnd());
    EXPECT_EQ(window.Label1->text(), QStringLiteral("导出完成!"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(player.wantsToPlay()) << "the player went on";

    SF_INFO info{};
    SNDFILE* file = sf_open(target.toStdString().c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    EXPECT_EQ(info.frames, 20 * 44100);
    // The samples are interleaved stereo, so an offset of 2 * 44100 values skips the first second.
    EXPECT_NEAR(test::zeroCrossingFrequency(samples.data() + 2 * 44100, 44100, 2, 44100.0), 880.0,
                2.0);
    window.btnRenderClick();
    EXPECT_FALSE(window.isVisible());
}

TEST_F(RenderWindowTest, WithAPassageLoopSetTheListenerChoosesThePassageOrTheWholeTrack) {
    ASSERT_TRUE(player.open(tone, false));
    // The passage lasts 2.5 s, which at 44100 Hz gives the 110250 frames expected below.
    player.setLoop(3.0, 5.5);
    struct Case {
        std::optional<bool> loopOnly;
        const char* name;
        sf_count_t frames; // 0: no file
    };
    for (const Case& c : {Case{true, "passage.wav", 110250}, Case{false, "whole.wav", 20 * 44100},
                          Case{std::nullopt, "none.wav", 0}}) {
        int asked = 0;
        // The lambda refers to this pass's asked and c, so it has to be set anew in each pass.
        window.askLoopOnly = [&] {
            ++asked;
            return c.loopOnly;
        };
        target = QString::fromStdString(dir.file(c.name));
        window.muRenderClick();
        EXPECT_EQ(asked, 1);
        // Without an answer no render starts and no file appears, so there is no end to wait for.
        if (c.frames == 0) {
            EXPECT_FALSE(window.Rendering());
            EXPECT_FALSE(fs::exists(target.toStdString()));
            continue;
        }
        ASSERT_TRUE(waitForTheEnd());
        SF_INFO info{};
        SNDFILE* file = sf_open(target.toStdString().c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << c.name;
        sf_close(file);
        EXPECT_EQ(info.frames, c.frames) << c.name;
        window.btnRenderClick();
    }
}

TEST_F(RenderWindowTest, CancelLeavesNoFileAndAFailureSaysWhy) {
    ASSERT_TRUE(player.open(tone, false));
    target = QString::fromStdString(dir.file("cancelled.wav"));
    window.muRenderClick();
    window.btnRenderClick(); // cancel at once
    ASSERT_TRUE(waitForTheEnd());
    // The render may finish before the cancel takes effect, so the target must be absent only if
    // the label says 已取消 ("cancelled"). The .part file must be gone either way.
    if (window.Label1->text() == QStringLiteral("已取消")) {
        EXPECT_FALSE(fs::exists(target.toStdString()));
    }
    EXPECT_FALSE(fs::exists(target.toStdString() + ".part"));
    EXPECT_TRUE(errors.isEmpty());

    // The folder does not exist, so the target cannot be created and the message must contain 无法写入
    // ("cannot write").
    target = QString::fromStdString(dir.file("no/such/folder/x.mp3"));
    window.muRenderClick();
    ASSERT_TRUE(waitForTheEnd());
    EXPECT_EQ(window.Label1->text(), QStringLiteral("导出失败!"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("无法写入")));
}

TEST(RenderExtension, TheChosenTypeGivesTheExtensionWhenTheNameHasNone) {
    const QString mp3 = QStringLiteral("MP3(*.mp3)");
    EXPECT_EQ(exporting::WithRenderExtension(QStringLiteral("/m/song"), mp3),
              QStringLiteral("/m/song.mp3"));
    EXPECT_EQ(exporting::WithRenderExtension(QStringLiteral("/m/song.FLAC"), mp3),
              QStringLiteral("/m/song.FLAC"));
    // A dot alone does not make an extension: .2 stays part of the name and .mp3 is added.
    EXPECT_EQ(exporting::WithRenderExtension(QStringLiteral("/m/v1.2"), mp3),
              QStringLiteral("/m/v1.2.mp3"));
}

} // namespace
