// The VST host window with the test plug-ins: loading, caption and size, the program menu,
// closing, switching, the idle timer, and the settings and state file across a restart.
#include "TestVst.h"
#include "platform/LibraryProbe.h"
#include "plugins/vst/UnitVST.h"
#include "support/FakeEngine.h"

#include <QCoreApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include <sys/stat.h>

using namespace orvanta;
using namespace orvanta::vst;
using namespace orvanta::vst::testing;

namespace {

// Gives each test its own folder, settings file, host and bridge, with a fake engine under the
// playback. The window is not made here, because many tests first prepare the plug-in or the
// settings it will read; they call make() when ready.
class VstHostWindow : public ::testing::Test {
protected:
    VstHostWindow() {
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
    }
    ~VstHostWindow() override {
        // The window goes first: its exit writes files into home, and its ShowError hook refers to
        // errors, which is declared after form and would otherwise be destroyed before it.
        form.reset();
        std::filesystem::remove_all(home);
    }
    // The new window is built before the assignment destroys an old one. A test of a restart
    // therefore resets form first, so that the old window's settings are written before the new
    // one reads them.
    TForm4& make() {
        form = std::make_unique<TForm4>(host, bridge, playback, settings, home);
        // Set once the constructor has returned, so messages raised by the queued events handled
        // next are collected in errors instead of opening a dialog.
        form->ShowError = [this](const QString& text) { errors << text; };
        QCoreApplication::processEvents();
        return *form;
    }
    QStringList programCaptions() const {
        QStringList out;
        for (QAction* a : form->VstProg->actions())
            out << a->text();
        return out;
    }

    // The process id keeps test programs that run at the same time out of each other's folders.
    std::filesystem::path home = std::filesystem::temp_directory_path() /
                                 ("orvanta-vst-window-" + std::to_string(::getpid()));
    orvanta::testing::FakeEngine engine;
    core::Playback playback{engine};
    // Needs home to be initialised already, so it has to stay below it.
    core::SettingsFile settings{home / "Orvanta.ini"};
    TVstHost host;
    VstBridge bridge;
    std::unique_ptr<TForm4> form;
    QStringList errors;
};

} // namespace

TEST_F(VstHostWindow, LoadingShowsThePlugInAndItsPrograms) {
    TestVst plugIn(ORVANTA_TEST_VST);
    // Set before the load because the menu's captions are made from the plug-in's names while
    // loading. Programs 0 and 1 keep their default names, so the list shows both kinds.
    std::strcpy(plugIn->programNames[2], "Hall");
    TForm4& w = make();
    // Empties the record of calls, so the count of effEditOpen below covers this load alone.
    plugIn.Forget();
    w.LoadFVst(plugIn.path());

    EXPECT_EQ(w.windowTitle(), QStringLiteral("VST Effect Plugins: Orvanta Tests - Test Effect"));
    EXPECT_EQ(w.EditorPanel->size(), QSize(300, 120));
    EXPECT_EQ(programCaptions(), (QStringList{"000 - Program 0", "001 - Program 1", "002 - Hall"}));
    // The plug-in stands on program 0, yet no entry is ticked until the user picks one.
    for (QAction* a : w.VstProg->actions())
        EXPECT_FALSE(a->isChecked());
    EXPECT_EQ(plugIn->currentProgram, 0) << "the plug-in ends on program 0";
    EXPECT_EQ(plugIn.Count(effEditOpen), 1);
    // These flags use -1 for on and 0 for off, so a comparison with 1 or true would fail.
    EXPECT_EQ(w.VstLoaded, -1);
    EXPECT_EQ(bridge.VstActive.load(), -1);
    EXPECT_EQ(bridge.VstEnabled.load(), -1);
    EXPECT_TRUE(bridge.Attached());
    EXPECT_TRUE(w.Timer1->isActive());
    EXPECT_EQ(w.Timer1->interval(), 18);
    EXPECT_EQ(host.VstTimeInfo().info().tempo, 120.0);

    // N_Click takes the program's index. It switches the plug-in and moves the tick, taking it off
    // the entry chosen before.
    w.N_Click(2);
    EXPECT_EQ(plugIn->currentProgram, 2);
    EXPECT_TRUE(w.VstProg->actions()[2]->isChecked());
    w.N_Click(1);
    EXPECT_FALSE(w.VstProg->actions()[2]->isChecked());
    EXPECT_TRUE(w.VstProg->actions()[1]->isChecked());
}

// The answer to the name request is no measure of success: with 1 as the answer, the text written
// to the buffer must still be used, both in the menu and in the saved file.
TEST_F(VstHostWindow, ProgramNamesAreKeptWhateverThePlugInAnswers) {
    TestVst plugIn(ORVANTA_TEST_VST);
    plugIn->programNameAnswer = 1; // "done", as many plug-ins say
    std::strcpy(plugIn->programNames[0], "Warm");
    TForm4& w = make();
    w.LoadFVst(plugIn.path());
    EXPECT_EQ(programCaptions(), (QStringList{"000 - Warm", "001 - Program 1", "002 - Program 2"}));
    form.reset(); // exit: the state file keeps the name
    std::ifstream file(home / "VstPlugConfig.vpcfg", std::ios::binary);
    // One byte more than is read, all zero, so the text is terminated. In the VST 2 program file
    // the name starts at byte 28, and the 32 bytes read end just after the four letters of "Warm".
    char head[33] = {};
    file.read(head, 32);
    EXPECT_EQ(std::string(head + 28), "Warm");
}

// Each case has one sign of an instrument and is otherwise an ordinary effect, so every check has
// to refuse on its own. The same window is used throughout, which also shows that a refusal does
// not spoil the next load.
TEST_F(VstHostWindow, AnInstrumentIsRefused) {
    struct Case {
        const char* what;
        int inputs;
        TVstPluginCategory category;
        int flags;
    };
    const Case cases[] = {
        {"no audio inputs", 0, vpcRoomFx, 0},
        {"the synth category", 2, vpcSynth, 0},
        {"the synth flag", 2, vpcEffect, 1 << effFlagsIsSynth},
    };
    TestVst plugIn(ORVANTA_TEST_VST);
    TForm4& w = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plugIn->numInputs = c.inputs;
        plugIn->category = c.category;
        // Assigned, not added to, so the synth flag of one case cannot leak into another; the
        // replacing flag stays, as an effect needs it to process.
        plugIn->flags = (1 << effFlagsCanReplacing) | c.flags;
        w.ChooseFile = [&] { return QString::fromStdString(plugIn.path()); };
        errors.clear();
        // Goes through the menu's handler, which passes the error to ShowError; LoadFVst called
        // directly would throw it.
        w.VSTLoadClick();
        EXPECT_EQ(errors, QStringList{QString::fromUtf8(kInstrument)});
        EXPECT_EQ(w.VstLoaded, 0);
        EXPECT_FALSE(bridge.Attached());
        EXPECT_FALSE(plugIn->open.load()) << "closed again";
    }
}

// Three digits are a minimum width and not a limit: 7 becomes 007, 123 stays as it is, and 1000
// keeps its four digits. It takes 1001 programs to reach index 1000.
TEST_F(VstHostWindow, ProgramCaptionsHaveAtLeastThreeDigits) {
    TestVst plugIn(ORVANTA_TEST_VST);
    plugIn->numPrograms = 1001;
    TForm4& w = make();
    w.LoadFVst(plugIn.path());
    const QStringList captions = programCaptions();
    ASSERT_EQ(captions.size(), 1001);
    EXPECT_EQ(captions[7], QStringLiteral("007 - Program 7"));
    EXPECT_EQ(captions[123], QStringLiteral("123 - Program 123"));
    EXPECT_EQ(captions[1000], QStringLiteral("1000 - Program 1000"));
}

// Both answers may be missing without the load failing. The program is still set once although
// there is none to list, and the panel ends 60 wide and 0 high.
TEST_F(VstHostWindow, APlugInWithoutProgramsOrRectangle) {
    TestVst plugIn(ORVANTA_TEST_VST);
    plugIn->numPrograms = 0;
    plugIn->hasRect = false;
    TForm4& w = make();
    plugIn.Forget();
    w.LoadFVst(plugIn.path());
    EXPECT_TRUE(w.VstProg->actions().isEmpty());
    EXPECT_EQ(plugIn.Count(effSetProgram), 1);
    EXPECT_EQ(w.EditorPanel->size(), QSize(60, 0));
}

// The exact list proves the order, editor before effect, and that the first plug-in gets no other
// call during the second load. A count of 1 shows that items do not pile up in the host.
TEST_F(VstHostWindow, LoadingASecondPlugInClosesTheFirst) {
    TestVst first(ORVANTA_TEST_VST);
    TestVst second(ORVANTA_TEST_VST_PLUGINMAIN);
    TForm4& w = make();
    w.LoadFVst(first.path());
    first.Forget();
    w.LoadFVst(second.path());
    EXPECT_EQ(first.Opcodes(), (std::vector<VstInt32>{effEditClose, effClose}));
    EXPECT_EQ(second.Count(effOpen), 1);
    EXPECT_EQ(w.VstPlugPath, second.path());
    EXPECT_EQ(host.VstPlugIns().Count(), 1);
}

// Closing restores the title, the empty panel's 267 by 114, the menu, the timer and the bridge.
// The on/off switch is the user's choice and keeps its state, here off.
TEST_F(VstHostWindow, ClosingReturnsToTheEmptyWindow) {
    TestVst plugIn(ORVANTA_TEST_VST);
    TForm4& w = make();
    w.LoadFVst(plugIn.path());
    w.VSTEnaClick(); // the switch is not touched by closing
    w.VSTUnClick();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("VST Effect Host"));
    EXPECT_EQ(w.EditorPanel->size(), QSize(267, 114));
    EXPECT_TRUE(w.VstProg->actions().isEmpty());
    EXPECT_EQ(w.VstLoaded, 0);
    EXPECT_EQ(bridge.VstActive.load(), 0);
    EXPECT_FALSE(bridge.Attached());
    EXPECT_FALSE(w.Timer1->isActive());
    EXPECT_FALSE(w.VSTEna->isChecked());
    EXPECT_EQ(host.VstPlugIns().Count(), 0);
    w.VSTUnClick(); // closing again with nothing loaded is harmless
}

TEST_F(VstHostWindow, TheSwitchDecidesWhetherThePlugInIsCalled) {
    TestVst plugIn(ORVANTA_TEST_VST);
    // With no gain a processed block turns to 0 and a skipped one keeps its 1000, so the sample
    // itself tells whether the plug-in was called.
    plugIn->gain = 0.0f;
    TForm4& w = make();
    // The switch starts on, so one trigger turns it off. It is set before the load to show that
    // loading does not turn it back on.
    w.VSTEna->trigger(); // off
    w.LoadFVst(plugIn.path());
    EXPECT_EQ(bridge.VstEnabled.load(), 0);
    std::vector<std::int16_t> block = {1000, 1000};
    // The last argument counts bytes: two 16-bit samples are 4 bytes, one stereo frame.
    bridge.ProcessBlock(2, block.data(), 4);
    EXPECT_EQ(block[0], 1000);
    w.VSTEna->trigger(); // on
    EXPECT_TRUE(w.VSTEna->isChecked());
    bridge.ProcessBlock(2, block.data(), 4);
    EXPECT_EQ(block[0], 0);
}

// A tick sends effEditIdle while the editor is open. effIdle is added, and comes first, once the
// plug-in has called audioMasterIdle; comparing the whole list shows that it is not sent unasked.
TEST_F(VstHostWindow, TheTimerSendsIdleCallsOnceAsked) {
    TestVst plugIn(ORVANTA_TEST_VST);
    TForm4& w = make();
    w.LoadFVst(plugIn.path());
    plugIn.Forget();
    w.Timer1Timer();
    EXPECT_EQ(plugIn.Opcodes(), std::vector<VstInt32>{effEditIdle});
    plugIn->host(plugIn.effect(), audioMasterIdle, 0, 0, nullptr, 0.0f);
    plugIn.Forget();
    w.Timer1Timer();
    EXPECT_EQ(plugIn.Opcodes(), (std::vector<VstInt32>{effIdle, effEditIdle}));
}

// The position is taken only while VstActive is set. The numbers fit together: 88200 samples at
// 44100 Hz are 2 seconds, and at a tempo of 120 that makes 4 quarter notes.
TEST_F(VstHostWindow, TheTimePositionReachesTheTimeRecordWhileTheStageRuns) {
    TForm4& w = make();
    const double before = host.VstTimeInfo().info().samplePos;
    w.SetTimePosition(44100.0, 2.0);
    EXPECT_EQ(host.VstTimeInfo().info().samplePos, before) << "no plug-in stage, no time";
    // Set by hand, as no plug-in is loaded here, and put back to 0 at the end so that the window
    // closes with the flag in its true state.
    bridge.VstActive = -1;
    w.SetTimePosition(88200.0, 4.0);
    EXPECT_EQ(host.VstTimeInfo().info().samplePos, 88200.0);
    EXPECT_EQ(host.VstTimeInfo().info().ppqPos, 4.0);
    bridge.VstActive = 0;
}

TEST_F(VstHostWindow, ThePlugInAndItsStateComeBackAfterARestart) {
    TestVst plugIn(ORVANTA_TEST_VST);
    // Makes the plug-in save its state as one chunk of its own data instead of a list of
    // parameters, so the marked byte below can be followed through the file.
    plugIn->flags |= 1 << effFlagsProgramChunks;
    make().LoadFVst(plugIn.path());
    form->VSTEnaClick();
    form->move(300, 200);
    plugIn->chunk[0] = 0xAB;
    form.reset(); // exit: writes the section and the state file
    // The host belongs to the fixture and outlives the window, so its item is cleared by hand; the
    // next window then has to load the plug-in from the settings.
    host.VstPlugIns().Clear();

    EXPECT_EQ(settings.readString("FormVST", "VstPlugFile", ""), plugIn.path());
    EXPECT_FALSE(settings.readBool("FormVST", "VstEna", true));
    EXPECT_EQ(settings.readInteger("FormVST", "Left", 0), 300);
    ASSERT_TRUE(std::filesystem::exists(home / "VstPlugConfig.vpcfg"));

    // A value no delivery can leave behind, so the 16 below proves that the chunk arrived during
    // this start and is not left from earlier.
    plugIn->receivedSize = -1;
    TForm4& w = make();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(", ").toStdString();
    EXPECT_EQ(w.VstLoaded, -1);
    EXPECT_FALSE(w.VSTEna->isChecked());
    EXPECT_EQ(bridge.VstEnabled.load(), 0);
    ASSERT_EQ(plugIn->receivedSize, 16);
    EXPECT_EQ(plugIn->received[0], 0xAB);
    EXPECT_EQ(w.pos(), QPoint(300, 200));
}

TEST_F(VstHostWindow, StartUpWithAMissingPlugInOrStateFile) {
    // A plug-in file that is gone: nothing is loaded, nothing is shown, and the key is emptied.
    settings.writeString("FormVST", "VstPlugFile", (home / "gone.so").string());
    make();
    QCoreApplication::processEvents();
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(form->VstLoaded, 0);
    // The key is written when the window goes, so it can be read back only after this.
    form.reset();
    EXPECT_EQ(settings.readString("FormVST", "VstPlugFile", "x"), "");

    // The plug-in is there but its state file is not: the error is shown, the plug-in runs.
    TestVst plugIn(ORVANTA_TEST_VST);
    settings.writeString("FormVST", "VstPlugFile", plugIn.path());
    make();
    QCoreApplication::processEvents();
    EXPECT_EQ(errors, QStringList{QString::fromUtf8(kPresetMissing)});
    EXPECT_EQ(form->VstLoaded, -1);
    EXPECT_EQ(plugIn->currentProgram, 0);
}

// A saved plug-in whose loading ends, crashes or hangs the process that loads it, or a FIFO in
// its place, is looked at by the probe and refused: the window comes up within the probe's
// deadline with the error shown and nothing loaded.
TEST_F(VstHostWindow, ASavedPlugInHostileWhileLoadingIsRefusedAtStart) {
    // The probe's program and deadline are static and hold for the whole test program, hence the
    // reset at the end. The 1500 ms deadline is what ends the hanging library, and the 3000 ms
    // limit below leaves as much again for the rest.
    platform::LibraryProbe::setProgram(ORVANTA_PROBE);
    platform::LibraryProbe::setDeadline(std::chrono::milliseconds(1500));
    const std::string hostile = ORVANTA_TEST_HOSTILE_DIR;
    const std::filesystem::path fifo = home / "plug-in.so";
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& file :
         {hostile + "/hostile_exit.so", hostile + "/hostile_abort.so",
          hostile + "/hostile_fault.so", hostile + "/hostile_hang.so", fifo.string()}) {
        SCOPED_TRACE(file);
        settings.writeString("FormVST", "VstPlugFile", file);
        errors.clear();
        const auto start = std::chrono::steady_clock::now();
        make();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
        QCoreApplication::processEvents();
        EXPECT_EQ(form->VstLoaded, 0);
        EXPECT_EQ(errors.size(), 1);
        // The window writes VstPlugFile as it goes. Were it still alive in the next round, it
        // would overwrite the path just put there.
        form.reset();
    }
    platform::LibraryProbe::setProgram({});
    platform::LibraryProbe::setDeadline(platform::LibraryProbe::kDefaultDeadline);
}

// The old plug-in is closed before the new file is tried, so a failed load does not fall back to
// it: the window ends up empty.
TEST_F(VstHostWindow, LoadErrorsAreShownAndLeaveTheWindowEmpty) {
    TestVst plugIn(ORVANTA_TEST_VST);
    TForm4& w = make();
    w.LoadFVst(plugIn.path());
    w.ChooseFile = [] { return QStringLiteral(ORVANTA_TEST_VST_NOENTRY); };
    w.VSTLoadClick();
    EXPECT_EQ(errors, QStringList{QString::fromUtf8(kNotAPlugin)});
    EXPECT_EQ(w.VstLoaded, 0);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("VST Effect Host"));
    EXPECT_EQ(plugIn->open.load(), false) << "the old plug-in was closed first";

    // The item the failed load left behind is used by the next load.
    w.ChooseFile = [&] { return QString::fromStdString(plugIn.path()); };
    w.VSTLoadClick();
    EXPECT_EQ(w.VstLoaded, -1);
    EXPECT_EQ(host.VstPlugIns().Count(), 1);
}

// Qt separates the filters with two semicolons and the patterns within one filter with spaces, so
// the exact text matters.
TEST_F(VstHostWindow, TheOpenDialogOffersSharedObjectsAndDlls) {
    EXPECT_EQ(TForm4::VSTDialogFilter(), QStringLiteral("VST音效插件(*.so *.dll);;所有文件(*.*)"));
}

TEST_F(VstHostWindow, VisibilityIsRecorded) {
    TForm4& w = make();
    w.show();
    // Read while the window is still open: showing and closing record the state at once, without
    // waiting for the exit.
    EXPECT_TRUE(settings.readBool("FormVST", "Visible", false));
    w.close();
    EXPECT_FALSE(settings.readBool("FormVST", "Visible", true));
    // Stands for a program that ended with the window open. The window is closed by now, so this
    // also shows that its exit does not write the key again.
    settings.writeBool("FormVST", "Visible", true);
    form.reset();
    TForm4& again = make();
    EXPECT_TRUE(again.isVisible());

    // The program's end closes every window; that is not the user closing this one.
    again.endWithProgram();
    again.close();
    EXPECT_TRUE(settings.readBool("FormVST", "Visible", false));
}

TEST_F(VstHostWindow, TheWindowFollowsTheEditorsSize) {
    TestVst plugIn(ORVANTA_TEST_VST);
    TForm4& w = make();
    w.LoadFVst(plugIn.path());
    ASSERT_EQ(w.EditorPanel->size(), QSize(300, 120));

    // The editor asks for a new size.
    EXPECT_EQ(plugIn->host(plugIn.effect(), audioMasterSizeWindow, 480, 260, nullptr, 0.0f), 1);
    EXPECT_EQ(w.EditorPanel->size(), QSize(480, 260));
    EXPECT_GE(w.size().height(), 260);

    // The editor changes its rectangle without asking: the timer notices.
    plugIn->rect = ERect{0, 0, 200, 350};
    // A single tick need not look at the rectangle: in the idle test it sends effEditIdle and
    // nothing else. Thirty ticks stand for 540 ms at the timer's 18 ms.
    for (int i = 0; i < 30; ++i)
        w.Timer1Timer();
    EXPECT_EQ(w.EditorPanel->size(), QSize(350, 200));

    // Larger than the screen: held within it.
    plugIn->host(plugIn.effect(), audioMasterSizeWindow, 30000, 30000, nullptr, 0.0f);
    const QRect room = w.screen()->availableGeometry();
    EXPECT_LE(w.EditorPanel->width(), room.width());
    EXPECT_LE(w.EditorPanel->height(), room.height());

    // From another thread the request is refused and nothing moves.
    const QSize before = w.EditorPanel->size();
    // Starts at -1 so that the 0 checked below must have come from the host.
    VstIntPtr answer = -1;
    // Qt widgets may be touched only from the main thread, so a request from another one has to be
    // turned down, not carried out.
    std::thread other([&] {
        answer = plugIn->host(plugIn.effect(), audioMasterSizeWindow, 100, 100, nullptr, 0.0f);
    });
    other.join();
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(w.EditorPanel->size(), before);
}

// The panel keeps the editor's 60 by 20 while the window around it stays wide enough for the whole
// menu.
TEST_F(VstHostWindow, TheMenuKeepsItsWidthBesideASmallEditor) {
    TestVst plugIn(ORVANTA_TEST_VST);
    plugIn->rect = ERect{0, 0, 20, 60};
    TForm4& w = make();
    w.LoadFVst(plugIn.path());
    w.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.EditorPanel->size(), QSize(60, 20));
    EXPECT_GE(w.width(), w.MainMenu1->sizeHint().width());
}

TEST_F(VstHostWindow, APlugInWithoutAnEditorGetsAParameterPanel) {
    TestVst plugIn(ORVANTA_TEST_VST);
    // Replaces all the flags, which drops the one that announces an editor; the panel of sliders
    // takes its place.
    plugIn->flags = 1 << effFlagsCanReplacing; // no editor
    plugIn->numParams = 3;
    plugIn->params[2] = 0.5f;
    TForm4& w = make();
    w.LoadFVst(plugIn.path());
    w.show();
    QCoreApplication::processEvents();

    ASSERT_NE(w.ParamPanel, nullptr);
    ASSERT_EQ(w.ParamPanel->Rows(), 3);
    EXPECT_EQ(w.ParamPanel->Name(0), QStringLiteral("Gain 0"));
    EXPECT_EQ(w.ParamPanel->Value(0), QStringLiteral("0.500 dB"));
    // A slider counts in thousandths of the parameter's range from 0 to 1, so 0.5 stands at 500
    // and a position of 250 sets 0.25.
    EXPECT_EQ(w.ParamPanel->Slider(2)->value(), 500);
    EXPECT_GE(w.width(), w.MainMenu1->sizeHint().width());
    EXPECT_GT(w.ParamPanel->height(), 40);

    // Moving a slider sets the parameter and shows the plug-in's new text.
    w.ParamPanel->Slider(1)->setValue(250);
    EXPECT_FLOAT_EQ(plugIn->params[1], 0.25f);
    EXPECT_EQ(w.ParamPanel->Value(1), QStringLiteral("0.250 dB"));

    // A program that changes the values moves the sliders.
    plugIn->params[0] = 1.0f;
    w.N_Click(1);
    EXPECT_EQ(w.ParamPanel->Slider(0)->value(), 1000);

    w.VSTUnClick();
    // The pointer must be null after closing, since other code tests it to learn whether a panel
    // exists.
    EXPECT_EQ(w.ParamPanel, nullptr);
    EXPECT_EQ(w.EditorPanel->size(), QSize(267, 114));
}

// Forty rows do not fit the height limit of 420, so the content must be taller than the visible
// part, which is what makes it scroll.
TEST_F(VstHostWindow, ManyParametersScroll) {
    TestVst plugIn(ORVANTA_TEST_VST);
    plugIn->flags = 1 << effFlagsCanReplacing;
    plugIn->numParams = 40;
    TForm4& w = make();
    w.LoadFVst(plugIn.path());
    w.show();
    QCoreApplication::processEvents();
    ASSERT_NE(w.ParamPanel, nullptr);
    EXPECT_EQ(w.ParamPanel->Rows(), 40);
    EXPECT_LE(w.ParamPanel->height(), 420);
    EXPECT_GT(w.ParamPanel->widget()->height(), w.ParamPanel->viewport()->height());
}

TEST_F(VstHostWindow, PresetFilesOfTheUser) {
    TestVst plugIn(ORVANTA_TEST_VST);
    std::strcpy(plugIn->programNames[1], "Room");
    TForm4& w = make();
    EXPECT_FALSE(w.VSTPresetSave->isEnabled()) << "nothing to save without a plug-in";
    w.LoadFVst(plugIn.path());
    ASSERT_TRUE(w.VSTPresetSave->isEnabled());
    const std::filesystem::path program = home / "warm.fxp";
    const std::filesystem::path bank = home / "all.fxb";

    // A program: saved, changed, loaded back.
    QString chosen = QString::fromStdString(program.string());
    // Captures chosen by reference, so each step below picks its file by assigning to it. The
    // extension decides what is saved: .fxp for one program, .fxb for the bank.
    w.ChoosePresetFile = [&](bool) { return chosen; };
    w.PresetSaveClick();
    ASSERT_TRUE(std::filesystem::exists(program));
    // Moves the parameter away from its 0.5, so that getting 0.5 back can only come from the file.
    plugIn->params[0] = 0.0f;
    w.PresetLoadClick();
    EXPECT_EQ(plugIn->params[0], 0.5f);

    // A bank: its program names come back in the menu.
    chosen = QString::fromStdString(bank.string());
    w.PresetSaveClick();
    ASSERT_TRUE(std::filesystem::exists(bank));
    // The menu still says "Room" here. Seeing "Other" after the load shows that the captions are
    // read from the plug-in again, not kept from before.
    std::strcpy(plugIn->programNames[1], "Other");
    w.PresetLoadClick();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(", ").toStdString();
    EXPECT_STREQ(plugIn->programNameSet, "Program 2") << "every program's name was sent";
    EXPECT_EQ(programCaptions()[1], QStringLiteral("001 - Other"));

    // Another plug-in's file and a damaged one are told apart.
    std::string bytes;
    {
        std::ifstream in(program, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::filesystem::path foreign = home / "foreign.fxp";
    const std::filesystem::path cut = home / "cut.fxp";
    std::string other = bytes;
    // In the VST 2 preset format the plug-in's four-character id starts at byte 16. Changing its
    // first letter leaves a well-formed file that belongs to another plug-in.
    other[16] = 'Z';
    std::ofstream(foreign, std::ios::binary) << other;
    // 30 bytes end inside the program name, which starts at byte 28, so the header itself is
    // incomplete.
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, 30);
    for (const auto& [file, message] :
         {std::pair{foreign, kPresetNotForPlugin}, std::pair{cut, kPresetDamaged}}) {
        errors.clear();
        chosen = QString::fromStdString(file.string());
        w.PresetLoadClick();
        EXPECT_EQ(errors, QStringList{QString::fromUtf8(message)});
    }

    // A save that fails keeps the old file.
    plugIn->flags |= 1 << effFlagsProgramChunks;
    // The plug-in is already loaded, so its live effect record needs the flag as well as the
    // test's settings.
    plugIn.effect()->flags |= 1 << effFlagsProgramChunks;
    // A negative size means there is no chunk to write, so the save fails. The file from the first
    // step must then keep its size.
    plugIn->chunkAnswer = -1;
    const auto size = std::filesystem::file_size(program);
    errors.clear();
    chosen = QString::fromStdString(program.string());
    w.PresetSaveClick();
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(std::filesystem::file_size(program), size);
}
