// The page "音效插件" driven through its handlers, with the recording engine: listing, the page
// states, the stage contract on the output procedure, and what faults in a module leave behind.
#include "DspTestSupport.h"

#include "core/Playback.h"
#include "plugins/winamp/WaWinClass.h"
#include "support/FakeEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace orvanta;
using orvanta::testing::FakeEngine;
using orvanta::testing::FakeTrack;
using test::dspBoard;
using test::PageHarness;

namespace {

// Non-zero and even, so the halved value is exactly 5000 and neither value can be mistaken for the
// 0 that pulledValue() returns when samples differ.
constexpr std::int16_t kSample = 10000; // every sample of the fake track; modules halve it

// The engine is declared before the playback that holds a reference to it, so it is destroyed
// after it. The track is opened by each test that needs sound, not here.
struct DspPageTest : ::testing::Test {
    FakeEngine engine;
    core::Playback playback{engine};
    fs::path home = test::freshFolder("home");
    fs::path folder = test::freshFolder("plugins");
    std::unique_ptr<PageHarness> h;
    // 50000 samples are 100000 bytes, far above the 9216 bytes of the largest request made here;
    // pull() does not check its size against this.
    std::vector<std::int16_t> out = std::vector<std::int16_t>(50000);

    // The board is shared by all tests in the process, so counts and fault settings left by an
    // earlier test would spoil the exact counts expected below.
    void SetUp() override { dspBoard().reset(); }
    // The page goes first, while the playback and engine it was built on are still whole.
    void TearDown() override { h.reset(); }

    // A folder with the two-module library as dsp_a.so and a text file as dsp_b.so.
    void makeFolder() {
        fs::copy_file(test::testDspLibrary("pair"), folder / "dsp_a.so");
        // The unnamed stream is closed at the end of the statement, so the file is complete on
        // disk before any scan opens it.
        std::ofstream(folder / "dsp_b.so") << "not a plug-in\n";
        std::ofstream(folder / "readme.txt") << "not listed\n";
    }
    void makePage() { h = std::make_unique<PageHarness>(playback, home); }
    // The page over makeFolder()'s folder with the first row selected.
    void listAndSelectFirst() {
        makeFolder();
        makePage();
        h->page->ScanDspDirectory(QString::fromStdString(folder.string()));
        h->selectRow(0);
    }
    // Puts a 16-bit stereo track into the fake engine and opens it. The assertion inside returns
    // from this helper only; the calling test carries on after a failure.
    void openTrack(std::size_t frames = 100000) {
        FakeTrack t;
        // Four bytes a frame: two channels of two bytes. 100000 frames make 400000 bytes, seen
        // below as 200000 samples.
        t.data.resize(frames * 4);
        auto* s = reinterpret_cast<std::int16_t*>(t.data.data());
        std::fill(s, s + frames * 2, kSample);
        engine.files["tone.wav"] = t;
        ASSERT_TRUE(playback.OpenSource("tone.wav", false));
    }
    // Calls the output procedure directly on the calling thread, in the engine's place, so a test
    // decides exactly when sound is requested and how much. Returns the byte count the procedure
    // reports.
    std::uint32_t pull(std::uint32_t bytes) {
        return core::Playback::OutputStreamProc(engine.lastStream, out.data(), bytes,
                                                engine.lastUser);
    }
    // The value of every sample of one pulled block, or 0 when they differ.
    std::int16_t pulledValue() {
        // 4608 bytes are 2304 samples, or 1152 stereo frames. Each call moves the track on, so a
        // change made between two calls is heard in the second.
        const std::uint32_t n = pull(4608) / 2;
        for (std::uint32_t i = 1; i < n; ++i)
            if (out[i] != out[0])
                return 0;
        return n ? out[0] : 0;
    }
};

TEST_F(DspPageTest, AFolderListsEveryMatchingFileAndTheSelectedLibrarysModules) {
    makeFolder();
    makePage();
    const QString path = QString::fromStdString(folder.string());
    h->page->ScanDspDirectory(path);

    EXPECT_EQ(h->Edit1->text(), path);
    // Two rows for three files: readme.txt does not match the pattern, while dsp_b.so is listed by
    // its name alone, although it cannot be loaded.
    ASSERT_EQ(h->rows(), 2);
    EXPECT_EQ(h->rowText(0, 0), QStringLiteral("Test DSP library"));
    EXPECT_EQ(h->rowText(0, 1), QStringLiteral("dsp_a.so"));
    EXPECT_EQ(h->rowText(1, 0), QString()); // not a plug-in: a row with no description
    EXPECT_EQ(h->rowText(1, 1), QStringLiteral("dsp_b.so"));
    ASSERT_EQ(h->ListBox1->count(), 2);
    EXPECT_EQ(h->ListBox1->item(0)->text().toStdString(), (folder / "dsp_a.so").string());

    h->selectRow(0);
    EXPECT_EQ(h->modules(), (QStringList{"Test module one", "Test module two"}));
    EXPECT_EQ(h->ComboBox1->currentIndex(), 0);
    h->ListView1->clearSelection();
    h->selectRow(1);
    EXPECT_EQ(h->ComboBox1->count(), 0);

    // listing never initialises a module and leaves nothing loaded
    EXPECT_EQ(dspBoard().inits.load(), 0);
    // Without this the equality below would also hold for 0 and 0, when no library had been opened
    // at all.
    EXPECT_GT(dspBoard().loads.load(), 0);
    EXPECT_EQ(dspBoard().loads.load(), dspBoard().unloads.load());
}

TEST_F(DspPageTest, TheFolderButtonAppendsWhatItFindsAndACancelAddsNothing) {
    makeFolder();
    makePage();
    EXPECT_EQ(h->Edit1->text().toStdString(), (home / "Plugins").string()) << "the start-up scan";
    EXPECT_EQ(h->rows(), 0) << "no Plugins folder in the home folder";

    QString answer = QString::fromStdString(folder.string());
    QString askedTitle;
    // Stands in for the folder dialog. The answer is captured by reference, so changing the
    // variable later changes what the next click receives.
    h->page->chooseFolder = [&](const QString& title) {
        askedTitle = title;
        return answer;
    };
    h->Button1->click();
    h->Button1->click();
    EXPECT_EQ(askedTitle, QStringLiteral("请选择有Dsp*.dll的目录"));
    // Two matching files for each of two clicks; row 2, checked next, is therefore the first row
    // of the second scan.
    ASSERT_EQ(h->rows(), 4) << "the same folder chosen twice is listed twice";
    EXPECT_EQ(h->rowText(2, 1), QStringLiteral("dsp_a.so"));
    EXPECT_EQ(h->ListBox1->count(), 4);

    // An empty answer is how the chooser reports a cancel. The rows and the path shown must both
    // stay as the last real choice left them.
    answer.clear();
    h->Button1->click();
    EXPECT_EQ(h->rows(), 4);
    EXPECT_EQ(h->Edit1->text(), QString::fromStdString(folder.string()));
}

TEST_F(DspPageTest, ALibraryWithAGapOffersTheModulesBeforeIt) {
    fs::copy_file(test::testDspLibrary("gap"), folder / "dsp_gap.so");
    makePage();
    h->page->ScanDspDirectory(QString::fromStdString(folder.string()));
    h->selectRow(0);
    // The list of modules ends at the first index that yields none, so whatever lies behind the
    // gap is not offered.
    EXPECT_EQ(h->modules(), QStringList{"Gap module zero"});
}

TEST_F(DspPageTest, TextsAreReadOnlyUpToTheirLimitAndNeverPastReadableMemory) {
    fs::copy_file(test::testDspLibrary("texts"), folder / "dsp_texts.so");
    makePage();
    h->page->ScanDspDirectory(QString::fromStdString(folder.string()));
    ASSERT_EQ(h->rows(), 1);
    const QString library = h->rowText(0, 0);
    // The length is compared first, so a wrong limit fails with two short numbers; the next line
    // then checks the characters themselves.
    EXPECT_EQ(library.size(), winamp::kMaxDspText) << "a 10 MB text is cut";
    EXPECT_EQ(library, QString(winamp::kMaxDspText, QLatin1Char('D')));
    h->selectRow(0);
    // The text without an end is what lies before the memory that cannot be read.
    EXPECT_EQ(h->modules(), QStringList{"Unended module description"});
}

TEST_F(DspPageTest, StartConfigureAndStopFollowThePageStates) {
    listAndSelectFirst();
    h->CheckBox1->setChecked(true);

    // Empties the selector by hand while a row is still selected, to reach the state in which the
    // start button has no module to take.
    h->ComboBox1->clear();
    h->Button3->click();
    EXPECT_FALSE(h->page->DspStarted()) << "an empty selector starts nothing";
    h->Button2->click();
    h->Button4->click();
    // The counters only go up, so a sum of 0 means that each of the three is 0.
    EXPECT_EQ(dspBoard().inits + dspBoard().configs + dspBoard().quits, 0)
        << "configure and stop do nothing while nothing is started";

    // Row 0 is already selected. Dropping the selection and making it again is what refills the
    // selector cleared above.
    h->ListView1->clearSelection();
    h->selectRow(0);
    // The second module is taken because index 1 cannot be confused with a default of 0 when it is
    // checked on the board and in the stage.
    h->ComboBox1->setCurrentIndex(1);
    h->Button3->click();
    ASSERT_TRUE(h->page->DspStarted());
    EXPECT_EQ(dspBoard().inits.load(), 1);
    EXPECT_EQ(dspBoard().lastModule.load(), 1);
    EXPECT_EQ(h->stage.ModuleIndex.load(), 1);
    EXPECT_TRUE(h->stage.Switch.load());
    ASSERT_NE(h->page->moduleWindow(), nullptr);
    // The module receives its parent window as an integer, so the page's window handle is
    // converted to the same type before the two are compared.
    EXPECT_EQ(dspBoard().parentAtInit.load(),
              reinterpret_cast<std::intptr_t>(
                  const_cast<winamp::WinampWindow*>(h->page->moduleWindow())->handle()));
    EXPECT_FALSE(h->ListView1->isEnabled());
    EXPECT_FALSE(h->ComboBox1->isEnabled());
    EXPECT_FALSE(h->Button1->isEnabled());

    h->Button3->click();
    EXPECT_EQ(dspBoard().inits.load(), 1) << "a second start while started does nothing";
    h->Button2->click();
    EXPECT_EQ(dspBoard().configs.load(), 1);

    h->Button4->click();
    EXPECT_FALSE(h->page->DspStarted());
    EXPECT_FALSE(h->stage.Switch.load());
    EXPECT_EQ(dspBoard().quits.load(), 1);
    // The loads made for listing are each paired with an unload; the one left over is the load
    // made by the start.
    EXPECT_EQ(dspBoard().loads.load(), dspBoard().unloads.load() + 1)
        << "a started module's library stays mapped after its stop";
    EXPECT_TRUE(h->idleControls());
    // Stop and configure once more on the idle page: both counts have to stay at 1.
    h->Button4->click();
    h->Button2->click();
    EXPECT_EQ(dspBoard().quits.load(), 1);
    EXPECT_EQ(dspBoard().configs.load(), 1);
}

TEST_F(DspPageTest, TheSwitchDecidesWhetherTheModuleIsHeard) {
    listAndSelectFirst();
    openTrack();
    h->CheckBox1->setChecked(false);
    h->Button3->click();
    ASSERT_TRUE(h->page->DspStarted());
    EXPECT_EQ(dspBoard().inits.load(), 1) << "loaded and initialised, but not heard";
    EXPECT_EQ(pulledValue(), kSample);
    // The module is not called at all while the box is unticked, as opposed to being called and
    // having its result thrown away.
    EXPECT_EQ(dspBoard().modifies.load(), 0);

    h->CheckBox1->setChecked(true);
    EXPECT_EQ(pulledValue(), kSample / 2);
    h->CheckBox1->setChecked(false);
    EXPECT_EQ(pulledValue(), kSample);
    h->CheckBox1->setChecked(true);
    h->Button4->click();
    EXPECT_EQ(pulledValue(), kSample) << "after stop the sound is as before";
    EXPECT_FALSE(h->CheckBox1->isChecked() && h->stage.Switch.load());
}

TEST_F(DspPageTest, ClearingTheListLeavesTheModuleRunningAndStopStillQuitsIt) {
    listAndSelectFirst();
    openTrack();
    h->CheckBox1->setChecked(true);
    h->Button3->click();
    // Empties the list, the paths and the selector while the module runs. Stop must therefore work
    // from what was started, not from what is selected now.
    h->clr->trigger();
    EXPECT_EQ(h->rows(), 0);
    EXPECT_EQ(h->ListBox1->count(), 0);
    EXPECT_EQ(h->ComboBox1->count(), 0);
    EXPECT_EQ(pulledValue(), kSample / 2) << "still running";

    h->Button4->click();
    EXPECT_EQ(dspBoard().quits.load(), 1);
    EXPECT_EQ(dspBoard().loads.load(), dspBoard().unloads.load() + 1);
    EXPECT_EQ(pulledValue(), kSample);
}

// The module's answer and what the output procedure makes of it, for a stereo request of 9216
// bytes (two blocks of 4608 bytes, 1152 frames each).
struct AnswerCase {
    // Printed with a failed expectation, to tell which row of the table it came from.
    const char* what;
    // When false, the module is left to return its own count and the next field is not used.
    bool answerSet;
    // Counted in stereo frames, four bytes each, while the surplus below is in bytes.
    int answer;
    std::size_t reads;    // blocks fetched for the request
    std::int32_t surplus; // bytes kept for the next call
};

class DspStageAnswers : public DspPageTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(DspStageAnswers, TheAnswerSetsTheBlocksByteCountWithinTheBuffers) {
    const AnswerCase& c = GetParam();
    listAndSelectFirst();
    openTrack();
    h->CheckBox1->setChecked(true);
    h->Button3->click();
    // The board is read when the module is called, so setting the answer after the start still
    // affects the first block.
    dspBoard().answerSet = c.answerSet;
    dspBoard().answer = c.answer;
    // Drops reads made before this point, so the count covers the one request alone.
    engine.reads.clear();

    EXPECT_EQ(pull(9216), 9216u) << c.what;
    EXPECT_EQ(engine.reads.size(), c.reads) << c.what;
    EXPECT_EQ(playback.OverflowCount(), c.surplus) << c.what;
    // The module is told frames, not samples or bytes: 4608 bytes / 4 = 1152.
    EXPECT_EQ(dspBoard().numsamples.load(), 1152);
    EXPECT_EQ(dspBoard().bps.load(), 16);
    EXPECT_EQ(dspBoard().nch.load(), 2);
    EXPECT_EQ(dspBoard().srate.load(), 44100);
    EXPECT_TRUE(h->stage.Switch.load()) << "an odd answer is no fault";
}

// An accepted answer times 4 is the block's new size: 2304 gives 9216 bytes, so one read is
// enough, and 20000 gives 80000, leaving 70784 for later calls. A refused answer leaves the block
// at 4608 bytes, hence two reads. The last case guards the order of check and multiplication:
// -2147483647 * 4 cut to 32 bits would be 4, which looks like a valid size.
INSTANTIATE_TEST_SUITE_P(
    Cases, DspStageAnswers,
    ::testing::Values(AnswerCase{"the same count keeps 4608 bytes", false, 0, 2, 0},
                      AnswerCase{"2304 frames give 9216 bytes", true, 2304, 1, 0},
                      AnswerCase{"the whole work block", true, 20000, 1, 80000 - 9216},
                      AnswerCase{"beyond the work block the block stays", true, 20001, 2, 0},
                      AnswerCase{"below 0 the block stays", true, -1, 2, 0},
                      AnswerCase{"far below 0 the block stays", true, -2147483647, 2, 0}));

class DspModuleFaults : public DspPageTest, public ::testing::WithParamInterface<int> {};

TEST_P(DspModuleFaults, AFaultWhileProcessingSwitchesTheStageOffAndTheMusicGoesOn) {
    listAndSelectFirst();
    openTrack();
    h->CheckBox1->setChecked(true);
    h->Button3->click();
    // Set after the start, so loading and Init go through and the first processed block is the one
    // that faults.
    dspBoard().faults = GetParam();

    EXPECT_EQ(pull(4608), 4608u) << "the block keeps its size";
    EXPECT_FALSE(h->stage.Switch.load());
    EXPECT_TRUE(h->CheckBox1->isChecked()) << "the box keeps its tick";
    EXPECT_EQ(pulledValue(), kSample) << "the stage stays off";
    // One call for two pulls: the first faulted, the second went past the module.
    EXPECT_EQ(dspBoard().modifies.load(), 1);

    // Cleared before the box is ticked again, or the next block would fault and switch the stage
    // off once more.
    dspBoard().faults = 0;
    h->CheckBox1->setChecked(false);
    h->CheckBox1->setChecked(true);
    EXPECT_EQ(pulledValue(), kSample / 2) << "unticking and ticking turns it back on";
    h->Button4->click();
    EXPECT_EQ(dspBoard().quits.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DspModuleFaults,
                         ::testing::Values(TestDspBoard::ModifySignal, TestDspBoard::ModifyThrow));

TEST_F(DspPageTest, AModuleThatKeepsEverythingIsSwitchedOffInsteadOfDrainingTheTrack) {
    listAndSelectFirst();
    // 20 seconds are 882000 frames, about 765 blocks, so a read count near 76 can only come from
    // the stage's limit and not from the end of the track.
    openTrack(44100 * 20);
    h->CheckBox1->setChecked(true);
    h->Button3->click();

    // Holding back a little, as a filling delay does, is allowed.
    dspBoard().emptyAnswers = 20;
    engine.reads.clear();
    EXPECT_EQ(pull(4608), 4608u);
    // Twenty blocks answered with nothing and one that fills the request. The held-back part is 20
    // * 1152 = 23040 frames, about half a second and well under the limit.
    EXPECT_EQ(engine.reads.size(), 21u);
    EXPECT_TRUE(h->stage.Switch.load());

    // Two seconds of sound without an answer: the stage goes off and the music goes on.
    dspBoard().answerSet = true;
    dspBoard().answer = 0;
    engine.reads.clear();
    EXPECT_EQ(pull(4608), 4608u);
    EXPECT_FALSE(h->stage.Switch.load());
    // 88200 / 1152 is 76.56, cut to 76, so between 76 and 78 reads are accepted. The margin covers
    // the rounding and the read that supplies the sound once the stage is off.
    const std::size_t blocksIn2s = 2 * 44100 / 1152;
    EXPECT_LE(engine.reads.size(), blocksIn2s + 2) << "the track is not read to its end";
    EXPECT_GE(engine.reads.size(), blocksIn2s);
    EXPECT_EQ(pulledValue(), kSample);
}

// A module that never returns from ModifySamples: the sound, the page and the program's end each
// wait for it at most the stage's limit, then it is given up for the run and the user is told.
class HangingModule : public DspPageTest {
protected:
    // Leaves a started, ticked module that will block on its next call. The hang is set last, so
    // the start itself runs normally.
    void SetUp() override {
        DspPageTest::SetUp();
        listAndSelectFirst();
        // Collects the page's messages in place of a dialog, which would hold up the test until
        // someone closed it.
        h->page->showMessage = [this](const QString& text) { messages << text; };
        openTrack();
        h->CheckBox1->setChecked(true);
        h->Button3->click();
        ASSERT_TRUE(h->page->DspStarted());
        dspBoard().hang = true;
    }
    void TearDown() override {
        dspBoard().hang = false; // the given-up call returns, and its thread ends
        DspPageTest::TearDown();
        // Gives the released call up to about a second to leave the module. Otherwise it could
        // still be using the board when the next test resets it.
        for (int i = 0; i < 1000 && dspBoard().inModify.load() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Runs f and returns how long it took.
    template <typename F> static std::chrono::milliseconds timed(F&& f) {
        // The steady clock does not jump when the system time is adjusted, so the measured wait
        // stays meaningful.
        const auto start = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    }
    // What the page must look like once it has given the module up: idle, with one message shown
    // and no Quit made. Fatal checks end this helper only, and the one on the size keeps front()
    // from being called on an empty list.
    void expectGivenUp() {
        EXPECT_FALSE(h->page->DspStarted());
        EXPECT_TRUE(h->ComboBox1->isEnabled());
        EXPECT_TRUE(h->Button1->isEnabled());
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages.front().contains(QStringLiteral("没有响应")));
        EXPECT_EQ(dspBoard().quits.load(), 0) << "a module inside a call is not quit";
    }
    // The extra second is slack for a busy machine. The test asks that the wait is bounded, not
    // that it is exact.
    static constexpr std::chrono::milliseconds kBound =
        winamp::DspStage::kMaxWait + std::chrono::milliseconds(1000);
    QStringList messages;
};

TEST_F(HangingModule, TheSoundGoesOnWithoutItAndTheNextModuleRuns) {
    std::uint32_t got = 0;
    // Here the requesting thread is the test's own, so a wait without a limit would hang the whole
    // run instead of failing the expectation.
    EXPECT_LT(timed([&] { got = pull(4608); }), kBound);
    EXPECT_EQ(got, 4608u);
    EXPECT_EQ(out[0], kSample) << "the block passes as it came";
    EXPECT_TRUE(h->stage.abandoned());
    EXPECT_EQ(pulledValue(), kSample) << "the stage stays off";
    EXPECT_EQ(dspBoard().modifies.load(), 1) << "and the module is not called again";
    // The stage gave up on the sound's side; this call makes the page take notice, go idle and
    // tell the user. It is called directly, so the test does not depend on when the page would
    // look by itself.
    h->page->checkModule();
    expectGivenUp();

    // Ticking the box again does not bring it back; starting a module does.
    h->CheckBox1->setChecked(false);
    // After a mere fault this same step turns the stage back on; for a module that was given up it
    // must not.
    h->CheckBox1->setChecked(true);
    EXPECT_EQ(pulledValue(), kSample);
    // Released before the new start, since the board's setting would block the newly started
    // module too.
    dspBoard().hang = false;
    h->Button3->click();
    ASSERT_TRUE(h->page->DspStarted());
    EXPECT_EQ(pulledValue(), kSample / 2);
}

TEST_F(HangingModule, StoppingItOrClosingThePageDoesNotWaitForIt) {
    // The sound's thread is inside the module while the user stops it.
    std::thread sound([&] { pull(4608); });
    // Waits until the other thread is really inside the module; clicking earlier would test an
    // ordinary stop.
    while (dspBoard().inModify.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_LT(timed([&] { h->Button4->click(); }), kBound);
    // The join returns because the pull is bounded as well. It has to come before the thread
    // object goes out of scope, as destroying a joinable std::thread ends the program.
    sound.join();
    expectGivenUp();
    // A second bounded step: closing the page after the module was given up must not start waiting
    // for it again.
    EXPECT_LT(timed([&] { h.reset(); }), kBound);
}

TEST_F(HangingModule, ThePageGoingAwayWhileTheModuleHangsDoesNotWait) {
    std::thread sound([&] { pull(4608); });
    while (dspBoard().inModify.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Unlike the test above, nobody pressed stop first, so the closing page itself meets a module
    // that is still inside a call.
    EXPECT_LT(timed([&] { h.reset(); }), kBound);
    sound.join();
    EXPECT_EQ(dspBoard().quits.load(), 0);
}

TEST_F(DspPageTest, AFaultInInitConfigOrQuitLeavesThePageUsable) {
    listAndSelectFirst();
    openTrack();
    h->CheckBox1->setChecked(true);

    // Init: the module is not started; nothing of it runs
    dspBoard().faults = TestDspBoard::Init;
    h->Button3->click();
    // Init was entered and counted before it faulted, which tells this case from a module that was
    // not reached at all.
    EXPECT_EQ(dspBoard().inits.load(), 1);
    EXPECT_FALSE(h->page->DspStarted());
    EXPECT_TRUE(h->idleControls());
    EXPECT_FALSE(h->stage.Switch.load());
    EXPECT_EQ(pulledValue(), kSample);

    // Config: the stage goes off, the module stays started and can be stopped
    dspBoard().faults = TestDspBoard::Config;
    // The new setting has replaced the Init fault, so the same module now starts, which also shows
    // that the failed start left nothing in the way.
    h->Button3->click();
    ASSERT_TRUE(h->page->DspStarted());
    EXPECT_EQ(pulledValue(), kSample / 2);
    h->Button2->click();
    EXPECT_EQ(dspBoard().configs.load(), 1);
    EXPECT_FALSE(h->stage.Switch.load());
    EXPECT_EQ(pulledValue(), kSample);

    // Quit: the page is idle again and a new start works
    dspBoard().faults = TestDspBoard::Quit;
    h->Button4->click();
    // The call is counted although it faulted; the later clean stop therefore brings the count to
    // 2.
    EXPECT_EQ(dspBoard().quits.load(), 1);
    EXPECT_FALSE(h->page->DspStarted());
    EXPECT_TRUE(h->idleControls());
    dspBoard().faults = 0;
    h->Button3->click();
    EXPECT_TRUE(h->page->DspStarted());
    EXPECT_EQ(pulledValue(), kSample / 2);
    h->Button4->click();
    EXPECT_EQ(dspBoard().quits.load(), 2);
}

TEST_F(DspPageTest, ALibraryInPlainCFromThePublicHeaderRunsAndReachesTheHost) {
    fs::copy_file(test::testDspLibrary("c"), folder / "dsp_c.so");
    makePage();
    h->page->ScanDspDirectory(QString::fromStdString(folder.string()));
    ASSERT_EQ(h->rows(), 1);
    EXPECT_EQ(h->rowText(0, 0), QStringLiteral("Minimal C library"));
    h->selectRow(0);
    EXPECT_EQ(h->modules(), QStringList{"Version writer"});
    openTrack();
    h->CheckBox1->setChecked(true);
    h->Button3->click();
    // The module overwrites the samples with a value of its own, different from both kSample and
    // its half, so it cannot come from the track or from the halving modules.
    EXPECT_EQ(pulledValue(), 0x5010) << "the module's question answered inside the stage";
    h->Button4->click();
}

TEST_F(DspPageTest, APageGoingAwayWithAStartedModuleClosesTheStageWithoutQuitting) {
    listAndSelectFirst();
    openTrack();
    h->CheckBox1->setChecked(true);
    h->Button3->click();
    EXPECT_EQ(pulledValue(), kSample / 2);
    // Only the page is destroyed. The harness and its stage stay, so the output procedure can
    // still be called and the switch still be read.
    h->page.reset(); // the program ends with the module started
    EXPECT_FALSE(h->stage.Switch.load());
    EXPECT_EQ(pulledValue(), kSample) << "the output goes on without reaching the page";
    // Still the single call from before the page went: the second pull did not enter the module.
    EXPECT_EQ(dspBoard().modifies.load(), 1);
    EXPECT_EQ(dspBoard().quits.load(), 0) << "a module started at exit is not quit";
}

TEST_F(DspPageTest, ALibraryGoneBeforeTheStartLeavesTheSoundAloneUntilStop) {
    listAndSelectFirst();
    openTrack();
    h->CheckBox1->setChecked(true);
    // Removed after listing, so the row and the selector still offer a module whose file can no
    // longer be loaded.
    fs::remove(folder / "dsp_a.so");
    h->Button3->click();
    // The page counts as started even though no module was loaded, so the user gets back to idle
    // through the stop button.
    EXPECT_TRUE(h->page->DspStarted());
    EXPECT_EQ(dspBoard().inits.load(), 0);
    EXPECT_EQ(pulledValue(), kSample);
    h->Button4->click();
    EXPECT_FALSE(h->page->DspStarted());
    // Quit is owed only to a module that was initialised, and here Init did not run.
    EXPECT_EQ(dspBoard().quits.load(), 0);
}

} // namespace
