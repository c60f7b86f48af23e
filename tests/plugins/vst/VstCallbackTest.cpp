// HostCallback's answers: the answer table, the can-do table, idle requests, the sample rate a
// plug-in sets, and the time record.
#include "TestVst.h"
#include "plugins/vst/VstHostCallback.h"
#include "plugins/vst/VstHostComponent.h"

#include <gtest/gtest.h>

using namespace orvanta::vst;
using namespace orvanta::vst::testing;

namespace {

// Calls HostCallback directly, as a loaded plug-in would, and checks both the returned value and
// what reaches the plug-in's control record or the host's hooks.
class VstCallback : public ::testing::Test {
protected:
    void SetUp() override {
        item.DLLFileName = plugIn.path();
        item.setActive(true);
        // Taken only after setActive, so that the callback gets the structure of the opened
        // plug-in and can match it to item.
        effect = item.Effect();
    }
    VstIntPtr call(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                   float opt = 0.0f) {
        return HostCallback(effect, opcode, index, value, ptr, opt);
    }

    // Members are destroyed in reverse order: plugIn comes first so that its library and control
    // record outlive host, and host precedes item because item refers into its list.
    TestVst plugIn{ORVANTA_TEST_VST};
    TVstHost host;
    TVstPlugIn& item = host.VstPlugIns().Add();
    AEffect* effect = nullptr;
};

} // namespace

TEST_F(VstCallback, AnswersFromTheTable) {
    struct Case {
        VstInt32 opcode;
        VstIntPtr value;
        VstIntPtr expected;
    };
    // The last row wraps: 256 + 1 keeps 1 as its low byte, so it is answered like
    // audioMasterVersion.
    const Case cases[] = {
        {audioMasterVersion, 0, 2300},
        {audioMasterGetBlockSize, 0, 2048},
        {audioMasterGetSampleRate, 0, 44100},
        {audioMasterTempoAt, 0, 1200000},
        {audioMasterGetLanguage, 0, 1},
        {audioMasterGetVendorVersion, 0, 0},
        {audioMasterGetParameterQuantization, -1, 0},
        {audioMasterGetParameterQuantization, 5, 0},
        {audioMasterGetNumAutomatableParameters, 0, 0},
        {audioMasterGetInputLatency, 0, 0},
        {audioMasterSizeWindow, 0, 0},
        {audioMasterWillReplaceOrAccumulate, 0, 0},
        {audioMasterUnused, 0, 0},
        {audioMasterGetInputSpeakerArrangement, 0, 0},
        {200, 0, 0},
        {256 + audioMasterVersion, 0, 2300}, // only the low byte of the opcode counts
    };
    for (const Case& c : cases)
        EXPECT_EQ(call(c.opcode, 0, c.value), c.expected) << "opcode " << c.opcode;
    // A plug-in the host does not know gets the same host-wide answers.
    EXPECT_EQ(HostCallback(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f), 2300);
}

TEST_F(VstCallback, CanDoAnswersOnlyExactWords) {
    struct Case {
        const char* word;
        VstIntPtr expected;
    };
    // The whole word must match, including case: "SizeWindow" and the longer "sizeWindowX" both
    // get 0 although "sizeWindow" gets 1.
    const Case cases[] = {
        {"sizeWindow", 1},       {"SizeWindow", 0},   {"openFileSelector", 0},
        {"startStopProcess", 1}, {"supportShell", 0}, {"sendVstEvents", 1},
        {"supplyIdle", 1},       {"sizeWindowX", 0},  {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(call(audioMasterCanDo, 0, 0, const_cast<char*>(c.word)), c.expected) << c.word;
    EXPECT_EQ(call(audioMasterCanDo), 0); // no question at all
}

// 300 - 256 = 44, the number of audioMasterEndEdit, so both calls run the same hook and each hands
// over its own index.
TEST_F(VstCallback, Opcode300IsAnsweredLikeEndEdit) {
    std::vector<VstInt32> ended;
    item.OnAudioMasterEndEdit = [&](VstInt32 index) { ended.push_back(index); };
    EXPECT_EQ(call(300, 7), 0);
    EXPECT_EQ(call(audioMasterEndEdit, 9), 0);
    EXPECT_EQ(ended, (std::vector<VstInt32>{7, 9}));
}

// The exception has to end inside HostCallback, since its caller is normally plug-in code that
// can't be expected to handle it. The second hook shows that the next request is answered
// normally.
TEST_F(VstCallback, AnErrorInsideAHookAnswersZero) {
    item.OnVendorSpecific = [](VstInt32, VstInt32, VstIntPtr, void*, float) -> VstIntPtr {
        throw std::runtime_error("hook");
    };
    EXPECT_EQ(call(audioMasterVendorSpecific), 0);
    item.OnVendorSpecific = [](VstInt32, VstInt32, VstIntPtr, void*, float) -> VstIntPtr {
        return 42;
    };
    EXPECT_EQ(call(audioMasterVendorSpecific), 42);
}

// The rate one plug-in sets holds for the whole host: it changes the answer to
// audioMasterGetSampleRate and is sent to a plug-in opened afterwards.
TEST_F(VstCallback, SetOutputSampleRateReachesTheNextPlugInOpened) {
    EXPECT_EQ(call(audioMasterSetOutputSampleRate, 0, 0, nullptr, 48000.0f), 0);
    EXPECT_EQ(call(audioMasterGetSampleRate), 48000);

    TestVst other(ORVANTA_TEST_VST_PLUGINMAIN);
    TVstPlugIn& next = host.VstPlugIns().Add();
    next.DLLFileName = other.path();
    next.setActive(true);
    bool seen = false;
    for (const TestVstCall& c : other.Calls())
        if (c.opcode == effSetSampleRate) {
            EXPECT_EQ(c.opt, 48000.0f);
            seen = true;
        }
    // Without this check the loop would also pass if effSetSampleRate had never been sent.
    EXPECT_TRUE(seen);
}

TEST_F(VstCallback, IdleRequestsAreRecordedPerPlugIn) {
    EXPECT_FALSE(item.NeedIdle);
    plugIn.Forget();
    item.Idle();
    EXPECT_EQ(plugIn.Count(effIdle), 0) << "no idle calls before the plug-in asks";
    call(audioMasterIdle);
    EXPECT_TRUE(item.NeedIdle);
    // The request stays in force after it is served, so two Idle calls give two effIdle calls.
    item.Idle();
    item.Idle();
    EXPECT_EQ(plugIn.Count(effIdle), 2);
}

// The host answers by calling back into the plug-in with effIdentify, so the recorded opcodes show
// whom it took for the caller.
TEST_F(VstCallback, CurrentIdIdentifiesTheCallerOnly) {
    plugIn.Forget();
    call(audioMasterCurrentId);
    EXPECT_EQ(plugIn.Opcodes(), std::vector<VstInt32>{effIdentify});
    // Requests that need a plug-in do nothing for an unknown structure.
    AEffect stranger{};
    EXPECT_EQ(HostCallback(&stranger, audioMasterCurrentId, 0, 0, nullptr, 0.0f), 0);
    // Still 1: the unknown structure's request was not passed to the open plug-in instead.
    EXPECT_EQ(plugIn.Count(effIdentify), 1);
}

TEST_F(VstCallback, TheTimeRecordKeepsItsAddressAndFlags) {
    const VstIntPtr first = call(audioMasterGetTime);
    host.VstTimeInfo().setSamplePos(44100.0);
    // A plug-in may keep the pointer, so a later request with another filter value must return the
    // same record, updated in place.
    EXPECT_EQ(call(audioMasterGetTime, 0, 0xFFFF), first);
    const auto* info = reinterpret_cast<const VstTimeInfo*>(first);
    EXPECT_EQ(info->flags, 0xEF02);
    EXPECT_EQ(info->samplePos, 44100.0);
    EXPECT_EQ(info->sampleRate, 44100.0);
    EXPECT_EQ(info->timeSigNumerator, 4);

    int changes = 0;
    host.VstTimeInfo().OnChange = [&] { ++changes; };
    host.VstTimeInfo().setPpqPos(2.0);
    host.VstTimeInfo().setPpqPos(2.0); // unchanged: no notification
    host.VstTimeInfo().setSampleRate(48000.0);
    // Three setter calls, but the repeated 2.0 changes nothing, which leaves two notifications.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(call(audioMasterGetSampleRate), 48000);
    // This variable is shared by the whole program and the record's setter changed it; tests that
    // expect 44100 would otherwise depend on the order they run in.
    HostSampleRate = 44100.0f;
}

TEST_F(VstCallback, StringsAndDirectoryAreEmptyTexts) {
    // Filled beforehand, so that an empty result proves the callback wrote the terminator.
    char text[8] = "garbage";
    call(audioMasterGetVendorString, 0, 0, text);
    EXPECT_STREQ(text, "");
    const auto* dir = reinterpret_cast<const char*>(call(audioMasterGetDirectory));
    ASSERT_NE(dir, nullptr);
    EXPECT_STREQ(dir, "");
}

TEST_F(VstCallback, FileSelectorIsRefusedOffTheUiThreadAndWithoutRecord) {
    // This program has no application object: there is no UI thread to run a dialog on.
    VstFileSelect select{};
    EXPECT_EQ(call(audioMasterOpenFileSelector, 0, 0, &select), 0);
    EXPECT_EQ(call(audioMasterOpenFileSelector), 0);
    // Neither call, with a record or with a null one, got as far as creating a dialog.
    EXPECT_EQ(host.HostFileDialog, nullptr);
}
