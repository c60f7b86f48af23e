// The host component with the test plug-ins: entry points, the opening and closing sequences,
// the three load errors, shells, cached counts, guarded dispatcher calls and bounded texts.
#include "TestVst.h"
#include "plugins/vst/VstHostComponent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace orvanta::vst;
using namespace orvanta::vst::testing;

namespace {

// Tries to open the item and turns the outcome into a text, so a test can compare it with one
// EXPECT_EQ. Only VstError is caught; another exception type would leave the helper and fail the
// test. "(opened)" stands for no error.
std::string errorOf(TVstPlugIn& item) {
    try {
        item.setActive(true);
    } catch (const VstError& e) {
        return e.what();
    }
    return "(opened)";
}

// The process id in the name keeps test runs that go on at the same time apart. A folder that
// already exists is accepted, and the caller has to remove it.
std::filesystem::path tempFolder() {
    auto dir =
        std::filesystem::temp_directory_path() / ("orvanta-vst-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace

TEST(VstHost, OpeningSendsItsSequenceAndClosingSendsEffCloseOnly) {
    TestVst plugIn(ORVANTA_TEST_VST);
    TVstHost host;
    TVstPlugIn& item = host.VstPlugIns().Add();
    item.DLLFileName = plugIn.path();
    item.setActive(true);

    const std::vector<TestVstCall> calls = plugIn.Calls();
    // An assert, not an expectation, because calls[1] to calls[7] are indexed below and a shorter
    // list would be read out of bounds.
    ASSERT_EQ(calls.size(), 8u);
    const std::vector<VstInt32> expected = {
        effOpen,      effCanDo,         effSetSampleRate,   effSetBlockSize,
        effSetBypass, effGetVstVersion, effGetPlugCategory, effMainsChanged};
    EXPECT_EQ(plugIn.Opcodes(), expected);
    // The indexes follow the expected list: 1 is the bypass question, 2 the rate, 3 the block
    // size, 4 bypass switched off and 7 the mains switched on. A new step in the opening sequence
    // shifts them.
    EXPECT_STREQ(calls[1].text, "bypass");
    EXPECT_EQ(calls[2].opt, 44100.0f);
    EXPECT_EQ(calls[3].value, 2048);
    EXPECT_EQ(calls[4].value, 0);
    EXPECT_EQ(calls[7].value, 1);

    EXPECT_TRUE(item.Active());
    // The numeric id is shown as four characters, high byte first: 0x41624364 reads "AbCd".
    EXPECT_EQ(item.uID, "AbCd");
    EXPECT_EQ(item.Version, 3);
    EXPECT_EQ(item.PluginVstVersion, 2400);
    EXPECT_EQ(item.PlugCategory, vpcRoomFx); // the low byte of the answer
    EXPECT_EQ(item.numPrograms(), 3);
    EXPECT_EQ(plugIn->enteredThrough, 1) << "main is preferred to VSTPluginMain";

    plugIn.Forget();
    item.setActive(true); // writing the current value does nothing
    EXPECT_TRUE(plugIn.Calls().empty());

    // Closing sends effClose alone: no effMainsChanged comes before it, although opening ended by
    // switching the mains on.
    item.setActive(false);
    EXPECT_EQ(plugIn.Opcodes(), std::vector<VstInt32>{effClose});
    EXPECT_EQ(item.Effect(), nullptr);
    // Without a plug-in the counts are the cached ones, and the questions have their fallbacks.
    EXPECT_EQ(item.numPrograms(), 0);
    EXPECT_EQ(item.numInputs(), 0);
    EXPECT_EQ(item.ProgramNr(), -1);
    EXPECT_EQ(item.VendorVersion(), -1);
    EXPECT_EQ(item.Version, 0);

    // Closing and unloading leave different marks. After closing the counts are 0, while Unload
    // sets them to -1 and clears uID.
    item.Unload();
    EXPECT_EQ(item.numPrograms(), -1);
    EXPECT_EQ(item.numInputs(), -1);
    EXPECT_EQ(item.numOutputs(), -1);
    EXPECT_EQ(item.Version, -1);
    EXPECT_TRUE(item.uID.empty());

    // Opening again loads the library anew.
    plugIn.Forget();
    // DLLFileName is not assigned again, so it must have survived Unload for the library to be
    // found here.
    item.setActive(true);
    EXPECT_TRUE(item.Active());
    EXPECT_EQ(plugIn.Count(effOpen), 1);
}

TEST(VstHost, EntryPointsAreLookedUpInTheirOrder) {
    const auto dir = tempFolder();
    // A file named .vst3 (any letter case) is asked for GetPluginFactory first.
    const auto vst3 = dir / "Copy.VsT3";
    // An exact copy of the first case's library, so only the file name can turn the expected
    // answer from 1 into 3. Overwriting lets a copy left in the folder be replaced instead of
    // failing the test.
    std::filesystem::copy_file(ORVANTA_TEST_VST, vst3,
                               std::filesystem::copy_options::overwrite_existing);
    struct Case {
        std::string path;
        // The number the library notes for the function it was entered through: 1 for main, 2 for
        // VSTPluginMain, 3 for GetPluginFactory.
        int through;
    };
    for (const Case& c : {Case{ORVANTA_TEST_VST, 1}, Case{ORVANTA_TEST_VST_PLUGINMAIN, 2},
                          Case{vst3.string(), 3}}) {
        SCOPED_TRACE(c.path);
        TestVst plugIn(c.path);
        TVstHost host;
        TVstPlugIn& item = host.VstPlugIns().Add();
        // Load is called directly, without setActive, so this covers the entry lookup alone; Load
        // also stores the path in DLLFileName.
        ASSERT_TRUE(item.Load(c.path));
        EXPECT_EQ(plugIn->enteredThrough, c.through);
        EXPECT_EQ(item.DLLFileName, c.path);
    }
    // Runs after the loop, when each case's host and TestVst are already destroyed and no longer
    // use the copied library.
    std::filesystem::remove_all(dir);
}

TEST(VstHost, LoadFailuresGiveTheirTexts) {
    TVstHost host;
    TVstPlugIn& item = host.VstPlugIns().Add();

    // A missing file and a library with no usable entry point give the same text, so a caller
    // cannot tell the two apart by the message.
    for (const std::string& path :
         {std::string("/nonexistent/plug.so"), std::string(ORVANTA_TEST_VST_NOENTRY)}) {
        item.DLLFileName = path;
        EXPECT_EQ(errorOf(item), kNotAPlugin) << path;
        EXPECT_FALSE(item.Active());
    }

    TestVst plugIn(ORVANTA_TEST_VST);
    item.DLLFileName = plugIn.path();
    // Here the entry point is found but returns no structure, which counts as not being a plug-in
    // too.
    plugIn->returnNull = true;
    EXPECT_EQ(errorOf(item), kNotAPlugin);

    // Loading claimed success but left no structure.
    plugIn->returnNull = false;
    // The hook runs after loading and before the structure is checked. Unloading inside it takes
    // the structure away again, which gives kLoadError instead of kNotAPlugin.
    item.OnAfterLoad = [&] { item.Unload(); };
    EXPECT_EQ(errorOf(item), kLoadError);
    // The hook has to go, or it would unload the library again in the steps below and hide the
    // magic check behind kLoadError.
    item.OnAfterLoad = nullptr;

    plugIn->magic = 0x12345678;
    plugIn.Forget();
    EXPECT_EQ(errorOf(item), kNoMagic);
    EXPECT_FALSE(item.Active());
    EXPECT_EQ(item.Effect(), nullptr);
    EXPECT_TRUE(plugIn.Calls().empty()) << "a structure without magic is never opened";

    plugIn->magic = kEffectMagic;
    // The same item opens after five refusals, so a failed attempt must leave nothing behind that
    // blocks a later one.
    item.setActive(true); // loads again
    EXPECT_TRUE(item.Active());
}

TEST(VstHost, AShellIsAskedForItsMembersUntilItAnswersZero) {
    TestVst plugIn(ORVANTA_TEST_VST);
    plugIn->uniqueID = 0;
    plugIn->shellNames = 3;
    TVstHost host;
    TVstPlugIn& item = host.VstPlugIns().Add();
    item.DLLFileName = plugIn.path();
    item.setActive(true);

    const std::vector<VstInt32> opcodes = plugIn.Opcodes();
    ASSERT_GE(opcodes.size(), 5u);
    // Three names take four questions, because only the zero answer to the fourth ends the round.
    // effOpen must come after all of them. Only these five calls are compared, since the opening
    // test covers the rest of the sequence.
    EXPECT_EQ(std::vector<VstInt32>(opcodes.begin(), opcodes.begin() + 5),
              (std::vector<VstInt32>{effShellGetNextPlugin, effShellGetNextPlugin,
                                     effShellGetNextPlugin, effShellGetNextPlugin, effOpen}));
    EXPECT_TRUE(item.Active());
}

TEST(VstHost, TextsAreTakenByTheirAnswerAndBounded) {
    TestVst plugIn(ORVANTA_TEST_VST);
    TVstHost host;
    TVstPlugIn& item = host.VstPlugIns().Add();
    item.DLLFileName = plugIn.path();
    item.setActive(true);

    // A program name is taken whatever the plug-in answers: many answer 1 for "done".
    for (VstIntPtr answer : {VstIntPtr{0}, VstIntPtr{1}, VstIntPtr{-1}}) {
        plugIn->programNameAnswer = answer;
        EXPECT_EQ(item.ProgramName(), "Program 0") << "answer " << answer;
    }
    EXPECT_EQ(item.VendorString(), "Orvanta Tests"); // taken when the answer is not 0
    plugIn->vendorAnswer = 0;
    EXPECT_EQ(item.VendorString(), "");

    // A plug-in writing past the 255 bytes it was told: the host keeps 255 and survives.
    plugIn->vendorAnswer = 1;
    // Fills indexes 0 to 298 and ends the text at 299, which is 299 characters against the 255
    // that the host keeps.
    std::memset(plugIn->vendor, 'v', 299);
    plugIn->vendor[299] = '\0';
    EXPECT_EQ(item.VendorString(), std::string(255, 'v'));
}

TEST(VstHost, AFaultInTheDispatcherAnswersZeroAndTheHostGoesOn) {
    TestVst plugIn(ORVANTA_TEST_VST);
    TVstHost host;
    TVstPlugIn& item = host.VstPlugIns().Add();
    item.DLLFileName = plugIn.path();
    item.setActive(true);

    plugIn->faultOpcode = effGetVendorVersion;
    // A fault reads as 0, which differs from the -1 given when no plug-in is loaded.
    EXPECT_EQ(item.VendorVersion(), 0);
    plugIn->faultOpcode = -1;
    // The second question gets the real answer, so one fault does not switch the plug-in off for
    // later calls.
    EXPECT_EQ(item.VendorVersion(), 1234);
}

TEST(VstHost, BlockSizeReachesEveryOpenPlugIn) {
    TestVst plugIn(ORVANTA_TEST_VST);
    TVstHost host;
    TVstPlugIn& item = host.VstPlugIns().Add();
    item.DLLFileName = plugIn.path();
    item.setActive(true);
    // Opening has already sent a block size of its own; without clearing the record, the list
    // below would hold the whole opening sequence.
    plugIn.Forget();
    host.setBlockSize(512);
    ASSERT_EQ(plugIn.Opcodes(), std::vector<VstInt32>{effSetBlockSize});
    EXPECT_EQ(plugIn.Calls()[0].value, 512);
    host.setBlockSize(2048);
}

TEST(VstHost, GuiStyleCannotChangeWhileTheEditorIsOpen) {
    TestVst plugIn(ORVANTA_TEST_VST);
    TVstHost host;
    TVstPlugIn& item = host.VstPlugIns().Add();
    item.DLLFileName = plugIn.path();
    item.setActive(true);
    // The style is refused only while the editor is open, so the test stops here if it did not
    // open.
    ASSERT_TRUE(item.EditOpen(nullptr));
    EXPECT_THROW(item.setGUIStyle(gsList), VstError);
    plugIn.Forget();
    item.setActive(false); // closes the editor first
    // The editor has to be closed while the plug-in is still open; after effClose there would be
    // nothing left to send effEditClose to.
    EXPECT_EQ(plugIn.Opcodes(), (std::vector<VstInt32>{effEditClose, effClose}));
    EXPECT_FALSE(item.EditVisible);
}
