// The effect manager against the recording fake engine: what each control asks of the engine, the
// labels, the resets, the settings section and showing and hiding.
#include "effects/UnitEffects.h"

#include "core/Player.h"
#include "core/SettingsFile.h"
#include "mainwindow/UnitMain.h"
#include "plugins/winamp/DspStage.h"
#include "support/FakeEngine.h"
#include "ui/Slider.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace orvanta;
using namespace orvanta::effects;
using orvanta::engine::Attribute;
using orvanta::engine::PeakEqParams;
using orvanta::testing::FakeEngine;
using orvanta::testing::FakeTrack;

namespace {

// Drives the effect window through its public controls and compares what reaches the recording
// fake engine with exact call texts and parameter records. A test builds the windows, usually with
// create(), opens a track with openTrack(), which also empties the record, then moves sliders or
// ticks boxes and reads the record back through the helpers. Settings live in a temporary folder,
// so a test can plant a section before the windows are built and read it again after a close or a
// destruction. The engine, player and settings are shared by both windows and must outlive them.
class EffectWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder carries the test's name, so tests run as parallel processes do not touch each
        // other's settings file. Whatever an aborted run left behind is removed before the folder
        // is made again.
        home = fs::temp_directory_path() /
               ("orvanta-effects-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(home);
        fs::create_directories(home);
        FakeTrack track;
        // The two paths share the same content, so a test that goes from a.wav to b.wav sees
        // differences caused by the new channel alone.
        track.data.resize(4000);
        engine.files["/music/a.wav"] = track;
        engine.files["/music/b.wav"] = track;
    }
    void TearDown() override {
        // The effect window goes first because the main window was given a raw pointer to it, and
        // the folder goes last because destroying the effect window still writes its section
        // there.
        effects.reset();
        main.reset();
        fs::remove_all(home);
    }
    // The temporary stream closes at the end of the statement, so the text is on disk when the
    // call returns. Call it before create(), as the window takes over its stored values while it
    // is being built.
    void writeIni(const std::string& text) { std::ofstream(home / "Orvanta.ini") << text; }
    std::string readIni() const {
        std::ifstream in(home / "Orvanta.ini");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The windows as the program makes them: the main window first.
    void create() {
        // A settings object that already exists is kept, so the windows and the test go on sharing
        // one.
        if (!settings)
            settings = std::make_unique<core::SettingsFile>(home / "Orvanta.ini");
        main = std::make_unique<mainwindow::TFormMain>(player, *settings);
        effects = std::make_unique<TFormEffect>(player, *settings);
        // Hands over the link that lets the main window's btnFrmEq button show and hide the effect
        // window.
        main->setToolWindows({effects.get()});
    }
    // Returns a reference to the player's live handles, not a snapshot: a pointer to one of its
    // fields follows later switches. A field is 0 while its effect is off or no track has been
    // opened.
    const core::ChannelEffects::Handles& handles() const {
        return player.channelEffects().handles();
    }
    // The calls that change the tempo channel's effects, without the requests to re-make the
    // buffered sound that every such change ends with.
    std::vector<std::string> effectCalls() const {
        // Searching backwards from position 0 can match only at the start of the text, so this is
        // a plain "starts with" test. With the re-make requests left out, a test can compare the
        // whole list exactly.
        std::vector<std::string> out;
        for (const std::string& call : engine.calls)
            if (call.rfind("streamUpdate(", 0) != 0)
                out.push_back(call);
        return out;
    }
    // Counts just the calls that effectCalls() leaves out.
    int remakeRequests() const {
        return static_cast<int>(
            std::count_if(engine.calls.begin(), engine.calls.end(),
                          [](auto& c) { return c.rfind("streamUpdate(", 0) == 0; }));
    }
    // Opens a track and clears the record, so a test sees only what follows.
    std::string openTrack(const std::string& path = "/music/a.wav") {
        // This has to be EXPECT rather than ASSERT, because a fatal assertion returns without a
        // value and so cannot stand in a function that returns a string.
        EXPECT_TRUE(player.open(path, false));
        engine.calls.clear();
        engine.fxParams.clear();
        // The tempo channel's handle comes back as text, ready to be joined into the expected call
        // strings. It belongs to this track; after another open it must be read again from
        // lastTempo.
        return std::to_string(engine.lastTempo);
    }
    // The equaliser's band records written since the record was cleared.
    std::vector<PeakEqParams> bandWrites(std::size_t from = 0) const {
        // The starting index counts records of every kind, not bands: take it from fxParams.size()
        // before the action under test. Phaser records are skipped, and a start at or past the end
        // gives an empty list.
        std::vector<PeakEqParams> out;
        for (std::size_t i = from; i < engine.fxParams.size(); ++i)
            if (const auto* band = std::get_if<PeakEqParams>(&engine.fxParams[i].second))
                out.push_back(*band);
        return out;
    }
    // Looks the value up under the newest tempo handle, so after a second open it reports on the
    // new track's channel.
    float tempoAttribute(Attribute attribute) {
        return engine.attributes[{engine.lastTempo, attribute}];
    }
    // The newest record must exist and must be a phaser one: std::get throws if the last write was
    // for an equaliser band. The result refers into the record list, so do not keep it across
    // another write.
    const engine::PhaserParams& lastPhaser() const {
        return std::get<engine::PhaserParams>(engine.fxParams.back().second);
    }

    // Members are destroyed in reverse order, so the declarations run from what is used to what
    // uses it: engine, playback, player, settings, then the windows.
    fs::path home;
    FakeEngine engine;
    core::Playback playback{engine};
    core::Player player{playback};
    std::unique_ptr<core::SettingsFile> settings;
    // Handed by address to the windows that list plug-ins, so it is declared ahead of them and
    // outlives them.
    winamp::DspStage dspStage;
    std::unique_ptr<mainwindow::TFormMain> main;
    std::unique_ptr<TFormEffect> effects;
};

} // namespace

// Nothing is stored and no track is open, so building the windows must neither write parameters
// nor set anything on a channel, even though every slider is given a starting position.
TEST_F(EffectWindowTest, WithoutItsSectionEveryControlHasItsDesignValueAndNothingIsAsked) {
    create();
    EXPECT_TRUE(engine.fxParams.empty());
    EXPECT_FALSE(engine.called("channelSet"));
    EXPECT_EQ(effects->windowTitle(), QStringLiteral("效果管理器"));
    EXPECT_EQ(effects->size(), QSize(398, 283));
    // Its first place is beside the main window, not over it.
    EXPECT_FALSE(effects->geometry().intersects(main->geometry()));
    EXPECT_FALSE(effects->isVisible());
    EXPECT_EQ(effects->PageControl1->geometry(), QRect(0, 10, 398, 273));
    QStringList pages;
    for (int i = 0; i < effects->PageControl1->count(); ++i)
        pages << effects->PageControl1->tabText(i);
    EXPECT_EQ(pages.join(QLatin1Char('|')), QStringLiteral("均衡器|音效插件|其他效果|摱佛移相"));
    EXPECT_EQ(effects->PageControl1->currentIndex(), 0);

    for (int b = 0; b < EqBands; ++b) {
        // Gain is the position minus 15, so the middle of the 0 to 30 scale is 0 dB and the ends
        // are -15 and +15.
        EXPECT_EQ(effects->sldEq[b]->Position(), 15) << b;
        EXPECT_EQ(effects->sldEq[b]->Min(), 0);
        EXPECT_EQ(effects->sldEq[b]->Max(), 30);
        EXPECT_EQ(effects->sldEq[b]->orientation(), Qt::Vertical);
        EXPECT_EQ(effects->sldEq[b]->Increment(), 10);
    }
    EXPECT_EQ(effects->lblEq[0]->text(), QStringLiteral("40"));
    EXPECT_EQ(effects->lblEq[8]->text(), QStringLiteral("1.6K"));
    EXPECT_EQ(effects->lblEq[14]->text(), QStringLiteral("16K"));
    // Phaser sliders hold whole numbers that are scaled on the way to the engine: the first three
    // are thousandths and the last three tenths. So -2000 stands for -2.0, and 10000 on the last
    // one for 1000.0.
    const int phMin[6] = {-2000, -2000, -1000, 0, 0, 0};
    const int phMax[6] = {2000, 2000, 1000, 100, 100, 10000};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(effects->slPh[i]->Position(), PhaserRest[i]) << i;
        EXPECT_EQ(effects->slPh[i]->Min(), phMin[i]) << i;
        EXPECT_EQ(effects->slPh[i]->Max(), phMax[i]) << i;
        EXPECT_EQ(effects->lblPh[i]->text(), QString::number(PhaserRest[i])) << i;
    }
    EXPECT_EQ(effects->lblPhCaption[5]->text(), QStringLiteral("频率"));
    // Both sliders rest in the middle of their scale, 45 of 90 and 30 of 60, and the label shows
    // the distance from there.
    EXPECT_EQ(effects->sldspeed->Position(), 45);
    EXPECT_EQ(effects->sldspeed->Max(), 90);
    EXPECT_EQ(effects->sldPitch->Position(), 30);
    EXPECT_EQ(effects->sldPitch->Max(), 60);
    EXPECT_EQ(effects->lblspeed->text(), QStringLiteral("+0%"));
    EXPECT_EQ(effects->lblpitch->text(), QStringLiteral("+0%"));
    for (QCheckBox* box : {effects->CheckBox2, effects->chHx, effects->ckhy, effects->ckGjHy,
                           effects->ckFlanges, effects->ckrotate, effects->chkPhs})
        EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(effects->lblrotate->text(), QStringLiteral("左右旋转"));
    EXPECT_EQ(effects->Button8->text(), QStringLiteral("VST插件效果器"));

    // the plug-in page, inert until its host drives it
    EXPECT_FALSE(effects->Edit1->isEnabled());
    EXPECT_EQ(effects->ListView1->headerItem()->text(0), QStringLiteral("插件描述"));
    EXPECT_EQ(effects->ListView1->headerItem()->text(1), QStringLiteral("文件名"));
    EXPECT_EQ(effects->ListView1->columnWidth(0), 220);
    EXPECT_EQ(effects->ListView1->columnWidth(1), 140);
    // Column widths are held within limits: a request for 900 ends at 800, and one for 30 ends at
    // 100.
    effects->ListView1->setColumnWidth(0, 900);
    effects->ListView1->setColumnWidth(1, 30);
    EXPECT_EQ(effects->ListView1->columnWidth(0), 800);
    EXPECT_EQ(effects->ListView1->columnWidth(1), 100);
    EXPECT_TRUE(effects->ListBox1->isHidden());
    EXPECT_EQ(effects->CheckBox1->text(), QStringLiteral("开关"));
    EXPECT_EQ(effects->clr->text(), QStringLiteral("清空插件列表"));
    EXPECT_TRUE(effects->ListView1->actions().contains(effects->clr));
}

TEST_F(EffectWindowTest, ABandSliderRewritesAllFifteenBandsWithItsGain) {
    create();
    openTrack();
    effects->CheckBox2->setChecked(true);
    // Read after the box is ticked, since the handle does not exist before that.
    const engine::Handle eq = handles().eq;
    ASSERT_NE(eq, 0u);
    struct Case {
        int band, position;
        float gain;
    } cases[] = {{3, 0, -15.0f}, {3, 15, 0.0f}, {11, 30, 15.0f}};
    for (const Case& c : cases) {
        // Setting a slider to the place where it already stands changes nothing and writes
        // nothing, so it is first put somewhere else. For position 15 that is 16; for 0 and 30 it
        // is 15.
        effects->sldEq[c.band]->setPosition(c.position == 15 ? 16 : 15); // away first
        // Taken after the move away, so the fifteen records of that move are not counted.
        const std::size_t mark = engine.fxParams.size();
        effects->sldEq[c.band]->setPosition(c.position);
        const std::vector<PeakEqParams> writes = bandWrites(mark);
        ASSERT_EQ(writes.size(), 15u) << c.position;
        for (int b = 0; b < 15; ++b) {
            EXPECT_EQ(writes[b].band, b);
            EXPECT_EQ(writes[b].center, core::EqCentres[b])
                << "the centre comes back from the effect";
            EXPECT_EQ(writes[b].bandwidth, 2.5f);
            // The bands that were not moved must keep the gain of their own sliders. In the last
            // case band 11 gets 15 while band 3, left at 15 by the case before, is written as 0.
            const float expected =
                b == c.band ? c.gain : static_cast<float>(effects->sldEq[b]->Position() - 15);
            EXPECT_EQ(writes[b].gain, expected) << "band " << b << " at " << c.position;
        }
        for (std::size_t i = mark; i < engine.fxParams.size(); ++i)
            EXPECT_EQ(engine.fxParams[i].first, eq);
    }
}

TEST_F(EffectWindowTest, SwitchingTheEqualiserOnAppliesTheSlidersAtOnceEveryTime) {
    create();
    // Moved with no track open and the equaliser off, so the positions can reach the engine only
    // when the box is ticked later.
    effects->sldEq[0]->setPosition(0);
    effects->sldEq[14]->setPosition(27);
    const std::string tempo = openTrack();
    // The second round shows that switching on again builds the whole effect anew instead of
    // relying on what the first round wrote.
    for (int round = 0; round < 2; ++round) {
        engine.fxParams.clear();
        engine.calls.clear();
        effects->CheckBox2->setChecked(true);
        EXPECT_EQ(engine.count("channelSetFx(" + tempo + ",0x10004,0)"), 1u);
        const std::vector<PeakEqParams> writes = bandWrites();
        // Fifteen layout records are followed by fifteen gain records, so the gain of band b is at
        // index 15 + b.
        ASSERT_EQ(writes.size(), 30u);
        for (int b = 0; b < 15; ++b) {
            // first the band layout at 0 dB, then the gains
            EXPECT_EQ(writes[b].band, b);
            EXPECT_EQ(writes[b].center, core::EqCentres[b]);
            EXPECT_EQ(writes[b].bandwidth, 2.5f);
            EXPECT_EQ(writes[b].q, 0.0f);
            EXPECT_EQ(writes[b].gain, 0.0f);
            EXPECT_EQ(writes[b].channel, -1);
        }
        // Band 0 stands at 0, which gives 0 - 15 = -15. Index 29 is band 14 at 27, which gives 12,
        // and index 20 is band 5, still at rest.
        EXPECT_EQ(writes[15].gain, -15.0f);
        EXPECT_EQ(writes[29].gain, 12.0f);
        EXPECT_EQ(writes[20].gain, 0.0f);
        const engine::Handle eq = handles().eq;
        effects->CheckBox2->setChecked(false);
        EXPECT_TRUE(engine.called("channelRemoveFx(" + tempo + "," + std::to_string(eq) + ")"));
        EXPECT_EQ(handles().eq, 0u) << "a removed effect's handle is not kept";
    }
}

TEST_F(EffectWindowTest, ResetButtonsMoveOnlyWhatIsAwayFromRest) {
    create();
    openTrack();
    effects->CheckBox2->setChecked(true);
    effects->chkPhs->setChecked(true);
    // Switching the two effects on was itself recorded, so the record is emptied before the resets
    // are tried at rest.
    engine.calls.clear();
    effects->Button5Click();
    effects->btnRePhsClick();
    effects->Button6Click();
    effects->Button7Click();
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(engine.calls.empty()) << engine.calls.front();

    // one band away: one rewrite of the fifteen; two phaser sliders away: two writes
    effects->sldEq[4]->setPosition(20);
    effects->slPh[1]->setPosition(500);
    effects->slPh[5]->setPosition(20);
    effects->sldspeed->setPosition(10);
    // Moving the sliders away has written records too; from here on only the resets are counted.
    engine.fxParams.clear();
    engine.calls.clear();
    effects->Button5Click();
    EXPECT_EQ(bandWrites().size(), 15u);
    EXPECT_EQ(effects->sldEq[4]->Position(), 15);
    EXPECT_EQ(bandWrites()[4].gain, 0.0f);
    engine.fxParams.clear();
    effects->btnRePhsClick();
    // Each slider that moves writes one complete phaser record. The second therefore holds both
    // restored values: -999 / 1000 = -0.999 and 1000 / 10 = 100.
    EXPECT_EQ(engine.fxParams.size(), 2u);
    EXPECT_EQ(lastPhaser().wetMix, -0.999f);
    EXPECT_EQ(lastPhaser().frequency, 100.0f);
    EXPECT_EQ(effects->lblPh[5]->text(), QStringLiteral("1000"));
    effects->Button6Click();
    // Position 10 had set the tempo to -35; the reset puts the slider back at 45, and 45 - 45 is
    // 0.
    EXPECT_EQ(tempoAttribute(Attribute::Tempo), 0.0f);
    EXPECT_EQ(effects->lblspeed->text(), QStringLiteral("+0%"));
}

TEST_F(EffectWindowTest, ReverbAndAdvancedEchoComeBackFreshWithTheEnginesDefaults) {
    create();
    const std::string tempo = openTrack();
    // The cases hold pointers to the handle fields themselves, so *c.handle shows the current
    // value after every switch.
    struct Case {
        QCheckBox* box;
        const engine::Handle* handle;
        const char* type;
    } cases[] = {{effects->chHx, &handles().reverb, "0x8"},
                 {effects->ckGjHy, &handles().advancedEcho, "0x3"}};
    for (const Case& c : cases) {
        engine.calls.clear();
        c.box->setChecked(true);
        const engine::Handle first = *c.handle;
        EXPECT_NE(first, 0u);
        c.box->setChecked(false);
        EXPECT_TRUE(engine.called("channelRemoveFx(" + tempo + "," + std::to_string(first) + ")"));
        EXPECT_EQ(*c.handle, 0u);
        c.box->setChecked(true);
        EXPECT_NE(*c.handle, first) << "a new effect, not the old one";
        // The record was emptied once at the top of the pass, so both times the box was ticked are
        // counted.
        EXPECT_EQ(engine.count("channelSetFx(" + tempo + "," + c.type + ",0)"), 2u) << c.type;
        EXPECT_TRUE(engine.fxParams.empty()) << "no parameters: the engine's defaults";
    }
}

TEST_F(EffectWindowTest, TempoAndPitchSetTheirAttributesAndSignedLabels) {
    create();
    openTrack();
    struct Case {
        ui::TSlider* slider;
        int position;
        Attribute attribute;
        float value;
        QLabel* label;
        const char* text;
    } cases[] = {
        {effects->sldspeed, 0, Attribute::Tempo, -45.0f, effects->lblspeed, "-45%"},
        {effects->sldspeed, 90, Attribute::Tempo, 45.0f, effects->lblspeed, "+45%"},
        {effects->sldspeed, 52, Attribute::Tempo, 7.0f, effects->lblspeed, "+7%"},
        {effects->sldspeed, 999, Attribute::Tempo, 45.0f, effects->lblspeed, "+45%"},
        {effects->sldPitch, 0, Attribute::TempoPitch, -30.0f, effects->lblpitch, "-30%"},
        {effects->sldPitch, 42, Attribute::TempoPitch, 12.0f, effects->lblpitch, "+12%"},
        {effects->sldPitch, 30, Attribute::TempoPitch, 0.0f, effects->lblpitch, "+0%"},
    };
    // The value is the position minus the middle: 52 - 45 = 7 for the tempo and 42 - 30 = 12 for
    // the pitch. Position 999 is held at 90 and gives 45. Zero and positive values carry a plus
    // sign in the label.
    for (const Case& c : cases) {
        c.slider->setPosition(c.position);
        EXPECT_EQ(tempoAttribute(c.attribute), c.value) << c.position;
        EXPECT_EQ(c.label->text(), QString::fromUtf8(c.text)) << c.position;
    }
    effects->Button6Click();
    EXPECT_EQ(effects->sldspeed->Position(), 45);
    EXPECT_EQ(effects->lblspeed->text(), QStringLiteral("+0%"));

    // changed elsewhere (the keyboard, the speed trainer), the sliders and labels follow
    player.changeTempo(-5);
    // Both values are at 0 here, so the player's changes of -5 and 3 bring the sliders to 45 - 5 =
    // 40 and 30 + 3 = 33.
    player.changePitch(3);
    EXPECT_EQ(effects->sldspeed->Position(), 40);
    EXPECT_EQ(effects->lblspeed->text(), QStringLiteral("-5%"));
    EXPECT_EQ(effects->sldPitch->Position(), 33);
    EXPECT_EQ(effects->lblpitch->text(), QStringLiteral("+3%"));
    // Following the player must not disturb the value: the engine still has -5 after the slider
    // has moved.
    EXPECT_EQ(tempoAttribute(Attribute::Tempo), -5.0f);
}

TEST_F(EffectWindowTest, PhaserSlidersMovedWhileOffChangeOnlyTheirLabels) {
    create();
    const std::string tempo = openTrack();
    // Mostly the ends of the ranges, so a wrong scale or limit shows in the record below.
    const int positions[6] = {-2000, 1500, 1000, 100, 0, 10000};
    for (int i = 0; i < 6; ++i)
        effects->slPh[i]->setPosition(positions[i]);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(effects->lblPh[i]->text(), QString::number(positions[i]));
    EXPECT_FALSE(engine.called("channelSetFx"));
    EXPECT_TRUE(engine.fxParams.empty()) << "nothing is written while the phaser is off";

    engine.fxParams.clear();
    effects->chkPhs->setChecked(true);
    // The phaser is added with priority 1, whereas the equaliser, the reverb and the advanced echo
    // use 0.
    EXPECT_TRUE(engine.called("channelSetFx(" + tempo + ",0x1000b,1)"));
    ASSERT_EQ(engine.fxParams.size(), 1u) << "one record with all six controls";
    EXPECT_EQ(engine.fxParams.back().first, handles().phaser);
    const engine::PhaserParams& p = lastPhaser();
    EXPECT_EQ(p.dryMix, -2.0f);
    EXPECT_EQ(p.wetMix, 1.5f);
    EXPECT_EQ(p.feedback, 1.0f);
    EXPECT_EQ(p.rate, 10.0f);
    EXPECT_EQ(p.range, 0.0f);
    EXPECT_EQ(p.frequency, 1000.0f);

    // at rest the values are the thousandths and tenths of the sliders, rounded to floats
    effects->btnRePhsClick();
    // The record is fetched again on every check, because p refers into a list that the reset has
    // just added to and may no longer be valid.
    EXPECT_EQ(lastPhaser().dryMix, 0.999f);
    EXPECT_EQ(lastPhaser().feedback, -0.06f);
    EXPECT_EQ(lastPhaser().rate, 0.2f);
    EXPECT_EQ(lastPhaser().range, 6.0f);
}

TEST_F(EffectWindowTest, SampleEffectSwitchesUseTheirPrioritiesAndComeBackFresh) {
    create();
    const std::string tempo = openTrack();
    effects->ckrotate->setChecked(true);
    effects->ckhy->setChecked(true);
    effects->ckFlanges->setChecked(true);
    // Rotation, echo and flanger have the fixed priorities 2, 1 and 0. The order of the lines is
    // merely the order in which the boxes were ticked.
    EXPECT_EQ(effectCalls(), (std::vector<std::string>{"channelSetDsp(" + tempo + ",2)",
                                                       "channelSetDsp(" + tempo + ",1)",
                                                       "channelSetDsp(" + tempo + ",0)"}));

    // off: the callback goes and its handle with it; on again: a new one
    const engine::Handle echo = handles().echo;
    // Emptied so that the removal is the one effect call left for the exact comparison.
    engine.calls.clear();
    effects->ckhy->setChecked(false);
    EXPECT_EQ(effectCalls(), std::vector<std::string>{"channelRemoveDsp(" + tempo + "," +
                                                      std::to_string(echo) + ")"});
    EXPECT_EQ(handles().echo, 0u);
    effects->ckhy->setChecked(true);
    EXPECT_NE(handles().echo, 0u);
    EXPECT_NE(handles().echo, echo);
}

TEST_F(EffectWindowTest, ANewTrackGetsEverySwitchedOnEffectOnceWithTheCurrentSettings) {
    create();
    openTrack();
    for (QCheckBox* box : {effects->ckrotate, effects->ckhy, effects->ckFlanges, effects->CheckBox2,
                           effects->chHx, effects->ckGjHy, effects->chkPhs})
        box->setChecked(true);
    // Moved after the effects are on, so the new track must take the current positions and not
    // those from the moment of switching on.
    effects->sldEq[7]->setPosition(25);
    effects->slPh[3]->setPosition(40);
    effects->sldspeed->setPosition(65);
    effects->sldPitch->setPosition(33);

    engine.calls.clear();
    engine.fxParams.clear();
    ASSERT_TRUE(player.open("/music/b.wav", false));
    const std::string tempo = std::to_string(engine.lastTempo);
    std::vector<std::string> added;
    // Attributes count only when they are set on the new tempo channel; those set on other handles
    // are passed over.
    for (const std::string& c : engine.calls)
        if (c.rfind("channelSetDsp", 0) == 0 || c.rfind("channelSetFx", 0) == 0 ||
            c.rfind("channelSetAttribute(" + tempo, 0) == 0)
            added.push_back(c);
    // The order is part of the check: the three sample callbacks, the equaliser, the reverb, the
    // advanced echo, tempo and pitch, and the phaser last. The values are 65 - 45 = 20 and 33 - 30
    // = 3.
    EXPECT_EQ(added, (std::vector<std::string>{
                         "channelSetDsp(" + tempo + ",2)", "channelSetDsp(" + tempo + ",1)",
                         "channelSetDsp(" + tempo + ",0)", "channelSetFx(" + tempo + ",0x10004,0)",
                         "channelSetFx(" + tempo + ",0x8,0)", "channelSetFx(" + tempo + ",0x3,0)",
                         "channelSetAttribute(" + tempo + ",65536,20)",
                         "channelSetAttribute(" + tempo + ",65537,3)",
                         "channelSetFx(" + tempo + ",0x1000b,1)"}));
    EXPECT_EQ(bandWrites().back().gain, 0.0f);
    // The first fifteen records are the flat layout, so band 7's gain is at 15 + 7, and 25 - 15 =
    // 10.
    EXPECT_EQ(bandWrites()[15 + 7].gain, 10.0f);
    EXPECT_EQ(lastPhaser().rate, 4.0f);
    // the effects are on before the track starts
    const auto play = std::find(engine.calls.begin(), engine.calls.end(),
                                "channelPlay(" + std::to_string(engine.lastStream) + ",0)");
    // The list above has the phaser as the last addition, so finding it before the play call
    // covers the other effects as well.
    const auto phaser = std::find(engine.calls.begin(), engine.calls.end(),
                                  "channelSetFx(" + tempo + ",0x1000b,1)");
    EXPECT_LT(phaser, play);
}

TEST_F(EffectWindowTest, StoredSettingsActThroughTheHandlersAndAreWrittenBackClamped) {
    // Mixes values in range with values beyond both ends and one that is no number. Equaliser keys
    // count from 0 but phaser keys from 1, so slPh6 belongs to slPh[5].
    writeIni("[FormEffect]\nLeft=300\nTop=200\nsldEq2=99\nsldEq5=-4\nsldEq9=20\nchkEq=1\n"
             "rotate=1\nckhy=1\nckFlanges=1\nchHx=1\nckGjHy=1\nslPh1=12\nslPh6=77777\n"
             "chkPhs=1\nsldspeed=57\nsldPitch=abc\n");
    create();
    EXPECT_EQ(effects->pos(), QPoint(300, 200));
    EXPECT_EQ(effects->sldEq[2]->Position(), 30);
    EXPECT_EQ(effects->sldEq[5]->Position(), 0);
    EXPECT_EQ(effects->sldEq[9]->Position(), 20);
    EXPECT_EQ(effects->slPh[0]->Position(), 12);
    EXPECT_EQ(effects->slPh[5]->Position(), 10000);
    EXPECT_EQ(effects->lblPh[5]->text(), QStringLiteral("10000"));
    EXPECT_EQ(effects->lblspeed->text(), QStringLiteral("+12%"));
    EXPECT_EQ(effects->sldPitch->Position(), 30) << "a malformed value keeps the design value";
    for (QCheckBox* box : {effects->CheckBox2, effects->chHx, effects->ckhy, effects->ckGjHy,
                           effects->ckFlanges, effects->ckrotate, effects->chkPhs})
        EXPECT_TRUE(box->isChecked());
    // no track yet: the settings wait for one
    for (const std::string& c : engine.calls) {
        // Calls of other kinds are allowed here; what must not appear is an effect being added
        // while there is no channel to carry it.
        EXPECT_NE(c.rfind("channelSetDsp", 0), 0u) << c;
        EXPECT_NE(c.rfind("channelSetFx", 0), 0u) << c;
    }
    EXPECT_EQ(handles().eq, 0u);
    EXPECT_FALSE(effects->isVisible());

    // the first track gets them all
    engine.calls.clear();
    ASSERT_TRUE(player.open("/music/a.wav", false));
    const std::string tempo = std::to_string(engine.lastTempo);
    // Three sample callbacks: rotation, echo and flanger. The four effects on the next line are
    // the equaliser, the reverb, the advanced echo and the phaser.
    EXPECT_EQ(engine.count("channelSetDsp(" + tempo), 3u);
    EXPECT_EQ(engine.count("channelSetFx(" + tempo), 4u);
    EXPECT_EQ(tempoAttribute(Attribute::Tempo), 12.0f);

    effects.reset(); // writes the section
    const std::string ini = readIni();
    // The line is looked for between two line breaks, so slPh1=12 cannot be found inside a longer
    // number or key. Controls that were never stored, such as sldEq14 and slPh2, are written with
    // their resting values.
    for (const char* line :
         {"Left=300", "Top=200", "sldEq2=30", "sldEq5=0", "sldEq9=20", "sldEq14=15", "chkEq=1",
          "rotate=1", "ckhy=1", "ckFlanges=1", "chHx=1", "ckGjHy=1", "slPh1=12", "slPh2=-999",
          "slPh6=10000", "chkPhs=1", "sldspeed=57", "sldPitch=30"})
        EXPECT_NE(ini.find(std::string("\n") + line + "\n"), std::string::npos) << line;
}

TEST_F(EffectWindowTest, VisableStoredTrueOpensTheWindowAndItsCloseBoxStoresFalseAtOnce) {
    // The key is spelled Visable in the settings file, for reading and for writing alike.
    writeIni("[FormEffect]\nVisable=1\n");
    create();
    EXPECT_TRUE(effects->isVisible());
    effects->close();
    EXPECT_FALSE(effects->isVisible());
    // The window still exists at this point, so the 0 was written by the close itself and not by
    // the destructor.
    EXPECT_NE(readIni().find("Visable=0"), std::string::npos);

    // the main window's button shows it (stored true) and hides it with a close (stored false)
    main->btnFrmEq->click();
    EXPECT_TRUE(effects->isVisible());
    EXPECT_NE(readIni().find("Visable=1"), std::string::npos);
    main->btnFrmEq->click();
    EXPECT_FALSE(effects->isVisible());
    EXPECT_NE(readIni().find("Visable=0"), std::string::npos);
    // closing only hides: the switches still work
    openTrack();
    effects->chHx->setChecked(true);
    EXPECT_NE(handles().reverb, 0u);
}

TEST_F(EffectWindowTest, TheVstButtonCallsTheVstWindowsToggle) {
    create();
    int toggles = 0;
    effects->Button8->click(); // no hook yet: nothing happens
    effects->setVstToggle([&] { ++toggles; });
    effects->Button8->click();
    effects->Button8->click();
    EXPECT_EQ(toggles, 2);
}

TEST_F(EffectWindowTest, AFailedWriteAtExitEndsTheGroupQuietly) {
    create();
    effects->sldEq[0]->setPosition(3);
    // a folder where the settings file should be: every write fails
    fs::remove(home / "Orvanta.ini");
    // A file cannot be opened for writing where a folder of the same name stands. The remove above
    // returns quietly if there was no file yet.
    fs::create_directories(home / "Orvanta.ini");
    EXPECT_NO_THROW(effects->close());
    // unique_ptr's reset is noexcept, so an exception leaving the destructor would end the whole
    // program instead of failing this check. The destructor has to deal with the failed write
    // itself.
    EXPECT_NO_THROW(effects.reset());
    // Cleared before TearDown destroys the main window, so the obstacle is met by the effect
    // window alone.
    fs::remove_all(home / "Orvanta.ini");
}

TEST_F(EffectWindowTest, WithAHomeFolderThePluginPageListsItsPluginsFolder) {
    fs::create_directories(home / "Plugins");
    fs::copy_file(fs::path(ORVANTA_PLUGINS_DIR) / "dsp_orvanta.so",
                  home / "Plugins" / "dsp_orvanta.so");
    // Built by hand because create() passes neither home folders nor the plug-in stage, and
    // without them the page stays inert.
    settings = std::make_unique<core::SettingsFile>(home / "Orvanta.ini");
    main = std::make_unique<mainwindow::TFormMain>(player, *settings);
    effects =
        std::make_unique<TFormEffect>(player, *settings, std::vector<fs::path>{home}, &dspStage);
    EXPECT_TRUE(effects->Edit1->text().contains(QStringLiteral("Plugins")))
        << effects->Edit1->text().toStdString();
    ASSERT_EQ(effects->ListView1->topLevelItemCount(), 1);
    EXPECT_EQ(effects->ListView1->topLevelItem(0)->text(1), QStringLiteral("dsp_orvanta.so"));
    // Choosing the row fills the module selector: the page is alive, not inert.
    effects->ListView1->setCurrentItem(effects->ListView1->topLevelItem(0));
    EXPECT_EQ(effects->ComboBox1->count(), 2);
}

// The program's own plug-ins are listed whatever the home folder is, and the home's own after them.
TEST_F(EffectWindowTest, ThePluginPageListsTheProgramsPluginsThenTheHomes) {
    // The window looks for a Plugins folder inside each folder it is given, so it needs the parent
    // and not the plug-ins folder itself.
    const fs::path program = fs::path(ORVANTA_PLUGINS_DIR).parent_path();
    fs::create_directories(home / "Plugins");
    // The same plug-in under another file name, so the two rows can be told apart and their order
    // checked.
    fs::copy_file(program / "Plugins" / "dsp_orvanta.so", home / "Plugins" / "dsp_mine.so");
    settings = std::make_unique<core::SettingsFile>(home / "Orvanta.ini");
    main = std::make_unique<mainwindow::TFormMain>(player, *settings);
    effects = std::make_unique<TFormEffect>(player, *settings, std::vector<fs::path>{program, home},
                                            &dspStage);
    // With several folders the box shows the Plugins folder of the first one.
    EXPECT_EQ(fs::path(effects->Edit1->text().toStdString()), program / "Plugins");
    ASSERT_EQ(effects->ListView1->topLevelItemCount(), 2);
    EXPECT_EQ(effects->ListView1->topLevelItem(0)->text(1), QStringLiteral("dsp_orvanta.so"));
    EXPECT_EQ(effects->ListView1->topLevelItem(1)->text(1), QStringLiteral("dsp_mine.so"));

    // A home without plug-ins adds nothing.
    effects.reset();
    fs::remove_all(home / "Plugins");
    effects = std::make_unique<TFormEffect>(player, *settings, std::vector<fs::path>{program, home},
                                            &dspStage);
    EXPECT_EQ(effects->ListView1->topLevelItemCount(), 1);
}

// Every control that changes what the tempo channel makes asks for the buffered sound to be made
// again, so the change is heard at once; speed and volume (on the output stream) need not.
TEST_F(EffectWindowTest, EveryChangeOnTheTempoChannelAsksForTheBufferedSoundToBeRemade) {
    create();
    openTrack();
    // The entries run in order and build on each other: the band needs the equaliser switched on
    // before it, and the phaser slider needs the phaser. Each one moves a control away from its
    // present state, because an unchanged control asks for nothing.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"equaliser on", [&] { effects->CheckBox2->setChecked(true); }},
        {"a band", [&] { effects->sldEq[3]->setPosition(20); }},
        {"reverb", [&] { effects->chHx->setChecked(true); }},
        {"advanced echo", [&] { effects->ckGjHy->setChecked(true); }},
        {"phaser", [&] { effects->chkPhs->setChecked(true); }},
        {"a phaser slider", [&] { effects->slPh[2]->setPosition(100); }},
        {"tempo", [&] { effects->sldspeed->setPosition(60); }},
        {"pitch", [&] { effects->sldPitch->setPosition(33); }},
        {"rotation", [&] { effects->ckrotate->setChecked(true); }},
        {"echo", [&] { effects->ckhy->setChecked(true); }},
        {"flanger off",
         [&] { effects->ckFlanges->setChecked(true), effects->ckFlanges->setChecked(false); }},
    };
    for (const auto& [what, change] : changes) {
        engine.calls.clear();
        change();
        // At least one request is enough, since a single entry may make several changes: the
        // flanger is switched on and off again in one step.
        EXPECT_GE(remakeRequests(), 1) << what;
    }
}
