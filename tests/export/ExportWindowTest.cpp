// The progress window and the menu entry that starts it: the refusals, the save dialog, the states
// the window passes through, the plug-in stage, what the user can do while an export runs, and
// how a failure is shown.
#include "export/UnitEncWav.h"

#include "WaveReading.h"
#include "engine/decode/AudioFixtures.h"
#include "mainwindow/UnitMain.h"
#include "support/FakeEngine.h"

#include <QApplication>
#include <QFileDialog>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace fs = std::filesystem;
using namespace orvanta;
using namespace orvanta::exporting;
using orvanta::testing::FakeEngine;
using orvanta::testing::FakeTrack;

namespace {

FakeTrack track(std::size_t bytes, std::uint32_t channels = 2) {
    FakeTrack t;
    t.channels = channels;
    t.data.resize(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        t.data[i] = static_cast<std::uint8_t>(i * 31 + i / 256);
    return t;
}

// Runs `action` once the export has passed `blocks` blocks (from the stage, which is called
// before each block is written), so it is handled by the window's message pump mid-export.
struct StageScript : core::OutputStage {
    int blocks = 0;
    int at = 3;
    bool uiThread = true;
    std::int32_t largest = 0;
    std::function<void()> action;
    void process(core::StageBlock& b) noexcept override {
        const std::int32_t bytes = b.frames * b.channels * 2;
        uiThread = uiThread && QThread::currentThread() == qApp->thread();
        largest = std::max(largest, bytes);
        for (std::int32_t i = 0; i < bytes / 2; ++i)
            b.samples[i] = static_cast<std::int16_t>(~b.samples[i]);
        if (++blocks == at && action)
            QTimer::singleShot(0, action);
    }
};

class ExportWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.files["a.wav"] = track(200000);
        form.askTarget = [this] {
            ++asked;
            return QString::fromStdString(dir.file("song"));
        };
        form.showWarning = [this](const QString& t) { warnings << t; };
        form.showError = [this](const QString& t) { errors << t; };
    }
    void openPaused() {
        ASSERT_TRUE(playback.OpenSource("a.wav", false));
        playback.CurrentFileName = "a.wav";
        engine.channelPause(playback.OutputStream());
    }

    test::TempDir dir;
    FakeEngine engine;
    core::Playback playback{engine};
    QWidget owner;
    TForm7 form{playback, &owner};
    QStringList warnings, errors;
    int asked = 0;
};

TEST_F(ExportWindowTest, RefusesWithNothingOpenWhilePlayingAndDuringAnExport) {
    form.muSavewClick();
    EXPECT_EQ(warnings, QStringList{QStringLiteral("请打开一个文件!")});

    ASSERT_TRUE(playback.OpenSource("a.wav", false));
    for (engine::ActiveState state : {engine::ActiveState::Playing, engine::ActiveState::Stalled}) {
        warnings.clear();
        engine.states[playback.OutputStream()] = state;
        form.muSavewClick();
        EXPECT_EQ(warnings, QStringList{QStringLiteral("请停止播放再保存!")});
    }

    engine.states[playback.OutputStream()] = engine::ActiveState::Paused;
    FakeTrack radio = track(1000);
    radio.length = engine::kUnknownLength;
    engine.files["http://127.0.0.1/radio"] = radio;
    ASSERT_TRUE(playback.OpenSource("http://127.0.0.1/radio", true));
    warnings.clear();
    form.muSavewClick();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("没有长度的网络流")));

    ASSERT_TRUE(playback.OpenSource("a.wav", false));
    playback.ExportRunning = true;
    warnings.clear();
    form.muSavewClick();
    EXPECT_EQ(warnings.size(), 1);
    playback.ExportRunning = false;
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(fs::exists(dir.file("song.wav")));
}

TEST_F(ExportWindowTest, SavesWhilePausedAndEndsDoneWithCloseButton) {
    openPaused();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("转换WAV文件"));
    EXPECT_EQ(form.size(), QSize(337, 114));
    form.muSavewClick();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.Label1->text(), QStringLiteral("转换完成!"));
    EXPECT_EQ(form.Button1->text(), QStringLiteral("关闭"));
    EXPECT_EQ(form.ProgressBar1->value(), 100);
    EXPECT_FALSE(playback.ExportRunning);
    const std::vector<std::uint8_t> bytes = test::fileBytes(dir.file("song.wav"));
    ASSERT_EQ(bytes.size(), 44u + 200000u);
    EXPECT_TRUE(std::equal(bytes.begin() + 44, bytes.end(), engine.files["a.wav"].data.begin()));
    // the export opened its own decoding-only channel with exact length, without the loop flag
    EXPECT_TRUE(engine.called("streamCreateFile(a.wav,0x220000)"));
    form.Button1Click();
    EXPECT_FALSE(form.isVisible());
}

TEST_F(ExportWindowTest, SaveDialogHasItsTitleAndFilterAndCancelWritesNothing) {
    openPaused();
    TForm7 real(playback, &owner);
    real.showWarning = form.showWarning;
    QString title;
    QStringList filters;
    QTimer::singleShot(50, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        dialog->reject();
    });
    real.muSavewClick();
    EXPECT_EQ(title, QStringLiteral("另存为Wave文件"));
    ASSERT_EQ(filters.size(), 1);
    EXPECT_TRUE(filters[0].startsWith(QStringLiteral("Wave音频文件(*.wav)")))
        << filters[0].toStdString();
    EXPECT_FALSE(real.isVisible());
    EXPECT_TRUE(warnings.isEmpty());
}

// While the export runs the other windows work: a press of play is refused with a message (the
// plug-in is busy on this thread), and the abort button stops the export, which keeps what it
// wrote in a file whose header matches. The plug-in stage ran on the UI thread, on blocks of at
// most 10000 bytes, and its output is what the file holds.
TEST_F(ExportWindowTest, WindowsStayUsableDuringTheExportAndAbortKeepsAReadableFile) {
    const fs::path home = dir.file("home");
    fs::create_directories(home);
    core::Player player(playback);
    core::SettingsFile settings(home / "Orvanta.ini");
    mainwindow::TFormMain main(player, settings);
    openPaused();
    StageScript script;
    playback.setStage(core::StageSlot::Vst, &script);
    engine.calls.clear();
    script.action = [&] {
        EXPECT_TRUE(playback.ExportRunning);
        main.btnPlayClick();
        QTimer::singleShot(0, form.Button1, &QPushButton::click);
    };
    form.muSavewClick();

    EXPECT_FALSE(engine.called("channelPlay"));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("正在保存WAVE文件")));
    EXPECT_FALSE(player.wantsToPlay());
    EXPECT_TRUE(script.uiThread);
    EXPECT_EQ(script.largest, 10000);
    EXPECT_EQ(form.Label1->text(), QStringLiteral("转换完成!"));
    EXPECT_EQ(form.Button1->text(), QStringLiteral("关闭"));

    const SoundFile back = readWithSndfile(dir.file("song.wav"));
    ASSERT_GT(back.frames, 0);
    EXPECT_LT(back.frames * 4, 200000);
    EXPECT_EQ(static_cast<std::size_t>(back.frames) * 4,
              static_cast<std::size_t>(script.blocks) * 10000);
    const auto* original = reinterpret_cast<const std::int16_t*>(engine.files["a.wav"].data.data());
    for (std::size_t i = 0; i < back.samples.size(); i += 101)
        ASSERT_EQ(back.samples[i], static_cast<std::int16_t>(~original[i])) << i;

    // afterwards playing works again
    warnings.clear();
    main.btnPlayClick();
    EXPECT_TRUE(engine.called("channelPlay"));
    EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(ExportWindowTest, ClosingTheProgressWindowHidesItButClosingTheMainWindowAborts) {
    openPaused();
    StageScript script;
    playback.setStage(core::StageSlot::Vst, &script);
    script.action = [&] { form.close(); };
    form.muSavewClick();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(test::fileBytes(dir.file("song.wav")).size(), 44u + 200000u);

    script.blocks = 0;
    script.action = [&] { owner.close(); };
    form.muSavewClick();
    EXPECT_LT(test::fileBytes(dir.file("song.wav")).size(), 44u + 200000u);
    EXPECT_EQ(form.Label1->text(), QStringLiteral("转换完成!"));
}

// A source that cannot be opened and a write that fails (a file-size limit standing in for a full
// disk) are shown as errors naming the file and the cause; the window never says "转换完成!" and
// no file is left.
TEST_F(ExportWindowTest, FailuresShowAnErrorAndLeaveNoFile) {
    openPaused();
    engine.files.erase("a.wav"); // the file went away after it was opened
    form.muSavewClick();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("a.wav")));
    EXPECT_TRUE(errors[0].contains(QStringLiteral("无法打开")));
    EXPECT_EQ(form.Label1->text(), QStringLiteral("转换失败!"));
    EXPECT_EQ(form.Button1->text(), QStringLiteral("关闭"));
    EXPECT_FALSE(fs::exists(dir.file("song.wav")));

    engine.files["a.wav"] = track(200000);
    errors.clear();
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 50000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    form.muSavewClick();
    setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QString::fromStdString(dir.file("song.wav"))));
    EXPECT_TRUE(errors[0].contains(QStringLiteral("磁盘已满")));
    EXPECT_EQ(form.Label1->text(), QStringLiteral("转换失败!"));
    EXPECT_FALSE(fs::exists(dir.file("song.wav")));
}

// A network track is shown as "网络在线"; the export takes the address it was opened from.
TEST_F(ExportWindowTest, NetworkTrackIsSavedFromItsAddress) {
    engine.files["http://127.0.0.1/x.mp3"] = track(30000);
    ASSERT_TRUE(playback.OpenSource("http://127.0.0.1/x.mp3", true));
    playback.CurrentFileName = "网络在线";
    form.muSavewClick();
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(engine.called("streamCreateUrl(http://127.0.0.1/x.mp3,0x220000)"));
    EXPECT_EQ(test::fileBytes(dir.file("song.wav")).size(), 44u + 30000u);
}

} // namespace
