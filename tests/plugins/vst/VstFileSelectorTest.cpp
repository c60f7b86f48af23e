// The callback's file selector and plug-in windows (Qt objects, on the UI thread).
#include "TestVst.h"
#include "plugins/vst/VstHostCallback.h"
#include "plugins/vst/VstHostComponent.h"

#include <QFileDialog>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace orvanta::vst;
using namespace orvanta::vst::testing;

namespace {

// Fixture that sends file selector requests straight into HostCallback and plays the user. SetUp
// fills a load request with two file types and hooks RunFileDialog. The hook notes what the dialog
// would have shown, picks chosen and returns answer as accept or cancel. The host is a member, so
// a dialog it keeps between open and close lasts for one test at most.
class VstFileSelector : public ::testing::Test {
protected:
    void SetUp() override {
        std::strcpy(types[0].name, "Text");
        std::strcpy(types[0].dosType, "txt");
        std::strcpy(types[1].name, "Wave");
        std::strcpy(types[1].dosType, "wav");
        select.command = kVstFileLoad;
        select.nbFileTypes = 2;
        select.fileTypes = types;
        std::strcpy(select.title, "Pick a sample");
        // The dialog reaches the hook only as a reference for the length of the call, so its
        // title, name and filters are copied into the fixture and checked after open has returned.
        host.RunFileDialog = [this](QFileDialog& dialog) {
            ++runs;
            seenTitle = dialog.windowTitle();
            seenName = dialog.objectName();
            seenFilters = dialog.nameFilters();
            dialog.selectFile(chosen);
            return answer;
        };
    }
    // The request travels in the pointer argument and the effect is null, so these answers depend
    // on the host and the request, not on a loaded plug-in.
    VstIntPtr open(VstFileSelect* s) {
        return HostCallback(nullptr, audioMasterOpenFileSelector, 0, 0, s, 0.0f);
    }
    VstIntPtr close(VstFileSelect* s) {
        return HostCallback(nullptr, audioMasterCloseFileSelector, 0, 0, s, 0.0f);
    }

    TVstHost host;
    VstFileType types[2]{};
    // Value-initialised, so returnPath starts out null. The test without a buffer relies on that.
    VstFileSelect select{};
    QString chosen = QStringLiteral("/tmp/a-rather-long-file-name.wav");
    bool answer = true;
    int runs = 0;
    QString seenTitle, seenName;
    QStringList seenFilters;
};

} // namespace

TEST_F(VstFileSelector, FilterListsEveryTypeWithTheFinalBar) {
    // Each type gives two parts, a label and a pattern, and each part ends in a bar. Two types
    // therefore give four bars, the last one closing the string.
    EXPECT_EQ(FileSelectorFilter(select), "Text (*.txt)|*.txt|Wave (*.wav)|*.wav|");
    select.nbFileTypes = -3; // a broken count lists nothing
    EXPECT_EQ(FileSelectorFilter(select), "");
}

TEST_F(VstFileSelector, ThePathIsWrittenWithinThePlugInsBuffer) {
    // The array holds 12 bytes but the request names only 8, so bytes 8 to 11 act as a guard zone.
    // The '#' fill makes a write into it visible.
    char buffer[12];
    std::memset(buffer, '#', sizeof buffer);
    select.returnPath = buffer;
    select.sizeReturnPath = 8;
    EXPECT_EQ(open(&select), 1);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(seenTitle, QStringLiteral("Pick a sample"));
    EXPECT_EQ(seenName, QStringLiteral("HostDialog"));
    EXPECT_EQ(seenFilters.size(), 2);
    // Eight bytes hold seven characters and the terminator, so the 31-character path is cut after
    // "/tmp/a-". The size field then comes back as 7, the length without the terminator.
    EXPECT_STREQ(buffer, "/tmp/a-");
    EXPECT_EQ(select.sizeReturnPath, 7);
    EXPECT_EQ(buffer[8], '#') << "nothing written past the given size";

    // The dialog is kept: a second selector is refused without showing anything.
    VstFileSelect second = select;
    EXPECT_EQ(open(&second), 0);
    EXPECT_EQ(runs, 1);

    // Closing with another title leaves it; with the same title releases it.
    std::strcpy(second.title, "Other");
    close(&second);
    EXPECT_NE(host.HostFileDialog, nullptr);
    close(&select);
    EXPECT_EQ(host.HostFileDialog, nullptr);
}

TEST_F(VstFileSelector, WithoutABufferTheHostsTextIsHandedOverUntilClose) {
    EXPECT_EQ(open(&select), 1);
    // With no buffer given, the callback points returnPath at text of its own. The pointer is good
    // only until the close call, which sets it back to null.
    ASSERT_NE(select.returnPath, nullptr);
    EXPECT_STREQ(select.returnPath, "/tmp/a-rather-long-file-name.wav");
    EXPECT_NE(host.HostFileDialog, nullptr);
    close(&select);
    EXPECT_EQ(host.HostFileDialog, nullptr);
    EXPECT_EQ(select.returnPath, nullptr);

    // Cancelled with no buffer: nothing is kept.
    answer = false;
    // A cancelled dialog still answers 1, so the answer alone does not say that a file was chosen.
    EXPECT_EQ(open(&select), 1);
    EXPECT_EQ(host.HostFileDialog, nullptr);
}

TEST_F(VstFileSelector, OtherCommandsAndOtherThreadsShowNoDialog) {
    select.command = kVstDirectorySelect;
    // A directory request is answered with 1 although no dialog runs; runs staying at 0 is what
    // shows the difference from a file request.
    EXPECT_EQ(open(&select), 1);
    EXPECT_EQ(runs, 0);

    // With the load command back in place, the calling thread is the only thing left that can
    // explain the refusal below.
    select.command = kVstFileLoad;
    // Starts at a value the callback is not expected to give, so the 0 checked below must have
    // been written by the thread.
    VstIntPtr answerOffThread = -1;
    // The join comes before both checks, so answerOffThread and runs are read after the other
    // thread has finished with them.
    std::thread([&] { answerOffThread = open(&select); }).join();
    EXPECT_EQ(answerOffThread, 0);
    EXPECT_EQ(runs, 0);
}

TEST(VstHostWindows, OpenWindowMakesAHiddenWindowOwnedByTheHost) {
    TVstHost host;
    VstWindow window{};
    std::strcpy(window.title, "Scope");
    window.xPos = 10;
    window.yPos = 20;
    window.width = 300;
    window.height = 200;
    window.style = 1;
    EXPECT_EQ(HostCallback(nullptr, audioMasterOpenWindow, 0, 0, &window, 0.0f), 0);
    // The callback answers 0 even when it has made the window, so success has to be read from the
    // host's list. The assert also keeps front() off an empty list.
    ASSERT_EQ(host.HostWindows.size(), 1u);
    QWidget& made = *host.HostWindows.front();
    EXPECT_EQ(made.windowTitle(), QStringLiteral("Scope"));
    EXPECT_EQ(made.geometry(), QRect(10, 20, 300, 200));
    EXPECT_FALSE(made.isVisible());
    EXPECT_TRUE(made.windowFlags() & Qt::FramelessWindowHint);
    // A null request gets the same 0 as a good one; the unchanged list size is the proof that it
    // made no window.
    EXPECT_EQ(HostCallback(nullptr, audioMasterOpenWindow, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(host.HostWindows.size(), 1u);
}
