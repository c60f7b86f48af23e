/*
 * Checks how the main window starts, what it shows when a track opens and what it leaves behind
 * when it closes. Each test builds its own window on a player that drives a fake engine, then
 * compares widget state, or the engine's recorded calls as text, with fixed expectations. Settings
 * come from an ini file in a folder of the test's own: absent for the defaults, written before the
 * window is built for stored values, and read back after the window is destroyed.
 */
#include "mainwindow/UnitMain.h"

#include "support/FakeEngine.h"
#include "ui/PaintBox.h"
#include "ui/Slider.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using namespace orvanta::core;
using orvanta::engine::Attribute;
using orvanta::mainwindow::TFormMain;
using orvanta::testing::FakeEngine;
using orvanta::testing::FakeTrack;

namespace {

// Describes a track of the given duration without real audio: the length is only a number and has
// nothing to do with the 1000 bytes of data.
FakeTrack seconds(double s, std::uint32_t rate = 44100, std::uint32_t channels = 2) {
    FakeTrack t;
    t.frequency = rate;
    t.channels = channels;
    // The cast drops any part of a frame before the multiplication, so the length is always whole
    // frames of 2 bytes a channel: 280 s at 44100 Hz in stereo is 12348000 frames, or 49392000
    // bytes.
    t.length = static_cast<std::uint64_t>(s * rate) * channels * 2;
    t.data.resize(1000);
    return t;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = fs::temp_directory_path() /
               ("orvanta-main-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(home);
        fs::create_directories(home);
        settings = std::make_unique<SettingsFile>(home / "Orvanta.ini");
    }
    // The windows are locals of the tests, so they are already destroyed and have saved their
    // settings when this runs.
    void TearDown() override { fs::remove_all(home); }
    // Call this before building the window. The temporary stream closes at the end of the
    // statement, so the text is on disk by then. SetUp has already made the SettingsFile, so the
    // test also relies on values being read after that point.
    void writeIni(const std::string& text) { std::ofstream(home / "Orvanta.ini") << text; }

    fs::path home;
    FakeEngine engine;
    Playback playback{engine};
    Player player{playback};
    std::unique_ptr<SettingsFile> settings;
};

// SetUp leaves the folder empty, so every value here is the window's own default.
TEST_F(MainWindowTest, MissingSettingsGiveTheDesignedValues) {
    TFormMain window(player, *settings);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Orvanta"));
    EXPECT_EQ(window.pos(), QPoint(196, 114));
    EXPECT_EQ(window.sldSetVolume->Position(), 100);
    EXPECT_FALSE(window.muloopplay->isChecked());
    EXPECT_FALSE(window.muListLoop->isChecked());
    EXPECT_EQ(window.size(), QSize(560, 162));
}

TEST_F(MainWindowTest, ControlsSitAtTheirDesignedPlaces) {
    TFormMain window(player, *settings);
    struct Place {
        QWidget* widget;
        QRect rect;
    } places[] = {
        {window.btnFrmEq, {6, 7, 18, 18}},      {window.BtnMenu, {6, 27, 18, 18}},
        {window.btnList, {6, 47, 18, 18}},      {window.btnPlay, {37, 30, 42, 24}},
        {window.btnStopPlay, {80, 30, 42, 24}}, {window.btnEx, {126, 30, 48, 24}},
        {window.btnNext, {174, 30, 48, 24}},    {window.sldSetSpeed, {22, 73, 261, 18}},
        {window.btnReSpeed, {289, 75, 18, 14}}, {window.sldSetVolume, {339, 72, 118, 19}},
        {window.TitFrame, {38, 6, 168, 19}},    {window.PaTime, {229, 14, 126, 36}},
        {window.GroupBox1, {12, 94, 445, 56}},  {window.Pavul, {25, 17, 20, 114}},
        {window.pavur, {44, 17, 20, 114}},
    };
    for (const Place& p : places)
        EXPECT_EQ(p.widget->geometry(), p.rect) << p.widget->metaObject()->className();
    EXPECT_EQ(window.Tm[0]->pos(), QPoint(54, 38));
    EXPECT_EQ(window.Tm[6]->pos(), QPoint(348, 38));
    EXPECT_EQ(window.btnPlay->text(), QStringLiteral("播放"));
    EXPECT_EQ(window.btnFrmEq->toolTip(), QStringLiteral("效果管理器"));
    EXPECT_EQ(window.sldSetSpeed->Max(), 10000);
    // The slider counts in tens of hertz: 4410 is 44100 Hz, the normal speed before a track is
    // open.
    EXPECT_EQ(window.sldSetSpeed->Position(), 4410);

    // Joining the entries into one string checks their order and the separators together with the
    // texts. Entries inside submenus are not visited.
    QStringList items;
    for (QAction* a : window.PopupMenu1->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(
        items.join(QLatin1Char('|')),
        QStringLiteral("快速打开音频文件...|打开网络文件|-|播放控制|-|音量控制|-|播放模式|练习|"
                       "恢复正常的播放速度|-|播放列表|-|效果|-|其他配置选项|-|总在最前面|关于...|-|"
                       "关闭媒体|-|另存为WAVE文件...|导出听到的声音...|-|退出"));
}

TEST_F(MainWindowTest, StoredVolumeIsWhereTheFirstTrackFadesTo) {
    writeIni("[FormMain]\nLeft=20\nTop=30\nVolume=30\nmuloopplay=1\nmulistloop=0\n");
    TFormMain window(player, *settings);
    EXPECT_EQ(window.pos(), QPoint(20, 30));
    EXPECT_EQ(window.sldSetVolume->Position(), 30);
    EXPECT_TRUE(window.muloopplay->isChecked());

    engine.files["/music/song.mp3"] = seconds(280);
    // Drops the calls made while the window was built, so the checks below see only what opening
    // the track did.
    engine.calls.clear();
    ASSERT_TRUE(player.open("/music/song.mp3", false));
    // The handle has to be read after open(), which creates the stream.
    const std::string stream = std::to_string(engine.lastStream);
    // The arguments after the handle are the new flag value and the mask of flags to change; the
    // stored muloopplay=1 turns the loop flag 0x4 on.
    EXPECT_TRUE(engine.called("channelFlags(" + std::to_string(engine.lastTempo) + ",0x4,0x4)"));
    EXPECT_TRUE(engine.called("channelSetAttribute(" + stream + ",2,0)"));
    EXPECT_TRUE(engine.called("channelPlay(" + stream + ",0)"));
    // The stream starts at volume 0 and slides to the stored 30 of 100, that is 0.3, within 650
    // ms.
    EXPECT_TRUE(engine.called("channelSlideAttribute(" + stream + ",2,0.3,650)"));
    EXPECT_TRUE(player.wantsToPlay());
    EXPECT_EQ(window.btnPlay->text(), QStringLiteral("暂停"));
}

TEST_F(MainWindowTest, SendPlaysWritesTheTrackLabels) {
    TFormMain window(player, *settings);
    struct Case {
        std::uint32_t rate, channels;
        const char* chans;
    } cases[] = {{44100, 1, "声道:单声道"}, {48000, 2, "声道:立体声"}, {44100, 6, "声道:多声道"}};
    for (const Case& c : cases) {
        // The path mixes both kinds of separator, and the title must keep only what follows the
        // last one. Reusing the path replaces the track, so each pass opens a new format under the
        // same name.
        engine.files["C:\\dir/sub\\a b.ogg"] = seconds(280, c.rate, c.channels);
        ASSERT_TRUE(player.open("C:\\dir/sub\\a b.ogg", false));
        EXPECT_EQ(window.lblTitle->text(), QStringLiteral("a b.ogg"));
        EXPECT_EQ(window.lblchans->text(), QString::fromUtf8(c.chans));
        EXPECT_EQ(window.lblfreq->text(), QStringLiteral("采样率:%1Hz").arg(c.rate));
    }
    // From here on the checks concern the last case, six channels at 44100 Hz. Its 280 seconds are
    // 4:40 in the label and 280000 milliseconds on the position bar.
    EXPECT_EQ(window.lblMaxTime->text(), QStringLiteral("MaxTime:0:04:40"));
    EXPECT_EQ(window.lblspeed->text(), QStringLiteral("Speed:100%"));
    EXPECT_EQ(window.SldPos->Max(), 280000);
    EXPECT_EQ(window.Tm[0]->text(), QStringLiteral("0:00:34"));
    // The seventh mark is seven times the first: 7 * 34 = 238 seconds, or 3:58.
    EXPECT_EQ(window.Tm[6]->text(), QStringLiteral("0:03:58"));
    EXPECT_EQ(playback.CurrentFileName, "C:\\dir/sub\\a b.ogg");
    EXPECT_DOUBLE_EQ(playback.TrackSeconds, 280.0);
    // No event loop runs here, so the title timer has not yet had a tick in which to find that
    // this title fits and clear the flag.
    EXPECT_TRUE(window.TitleScrolling);
}

TEST_F(MainWindowTest, TeardownFadesOutShutsDownAndSavesItsSection) {
    {
        // The inner scope destroys the window at its closing brace, while the engine and its
        // record live on to be inspected.
        TFormMain window(player, *settings);
        engine.files["a.wav"] = seconds(10);
        ASSERT_TRUE(player.open("a.wav", false));
        window.move(40, 50);
        window.sldSetVolume->setPosition(70);
        window.muListLoopClick();
        // This has to stay the last statement in the scope, so that the first recorded calls are
        // those of the destructor.
        engine.calls.clear();
    }
    const std::string stream = std::to_string(engine.lastStream);
    // Fatal on purpose, because indexing a shorter list below would be undefined.
    ASSERT_GE(engine.calls.size(), 2u);
    // The order is the point: the 350 ms fade must be requested before the engine is freed.
    EXPECT_EQ(engine.calls[0], "channelSlideAttribute(" + stream + ",2,0,350)");
    EXPECT_EQ(engine.calls[1], "free()");
    // A new SettingsFile shows what reached the disk. The defaults passed below differ from the
    // expected values, so a missing key fails the test instead of passing by chance.
    SettingsFile ini(home / "Orvanta.ini");
    EXPECT_EQ(ini.readInteger("FormMain", "Volume", 0), 70);
    EXPECT_EQ(ini.readInteger("FormMain", "Left", 0), 40);
    EXPECT_EQ(ini.readInteger("FormMain", "Top", 0), 50);
    EXPECT_FALSE(ini.readBool("FormMain", "muloopplay", true));
    EXPECT_TRUE(ini.readBool("FormMain", "mulistloop", false));
}

TEST_F(MainWindowTest, AnEightBitTrackShowsItsLabelsAndPlays) {
    TFormMain window(player, *settings);
    FakeTrack t = seconds(5, 22050, 1);
    t.extraFlags = orvanta::engine::flags::Sample8Bits;
    engine.files["old.wav"] = t;
    ASSERT_TRUE(player.open("old.wav", false));
    EXPECT_EQ(window.lblfreq->text(), QStringLiteral("采样率:22050Hz"));
    // The text stops before the closing bracket because called() also accepts the beginning of a
    // call.
    EXPECT_TRUE(engine.called("channelPlay(" + std::to_string(engine.lastStream)));
}

} // namespace
