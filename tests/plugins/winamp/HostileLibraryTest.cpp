// Libraries that are hostile while they load, looked at by the probe in a process of its own:
// the folder's list is made without mapping them, a start refuses them, and a module whose own
// thread asks the host after it was stopped finds its code and the host's entry still there.
#include "DspTestSupport.h"

#include "core/Playback.h"
#include "platform/LibraryProbe.h"
#include "plugins/winamp/WaWinClass.h"
#include "support/FakeEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace orvanta;
using Clock = std::chrono::steady_clock;

namespace {

fs::path hostileLibrary(const std::string& kind) {
    return fs::path(ORVANTA_TEST_HOSTILE_DIR) / ("hostile_" + kind + ".so");
}

struct HostileLibraries : ::testing::Test {
    orvanta::testing::FakeEngine engine;
    core::Playback playback{engine};
    fs::path home = test::freshFolder("home");
    std::unique_ptr<test::PageHarness> h;
    QStringList told;

    void SetUp() override {
        platform::LibraryProbe::setProgram(ORVANTA_PROBE);
        platform::LibraryProbe::setDeadline(std::chrono::milliseconds(1500));
        fs::create_directories(home / "Plugins");
        fs::copy_file(fs::path(ORVANTA_TEST_DSP_DIR) / "dsp_test_c.so",
                      home / "Plugins" / "dsp_a_good.so");
    }
    void TearDown() override {
        h.reset();
        platform::LibraryProbe::setProgram({});
        platform::LibraryProbe::setDeadline(platform::LibraryProbe::kDefaultDeadline);
    }
    void makePage() {
        h = std::make_unique<test::PageHarness>(playback, home);
        h->page->showMessage = [this](const QString& text) { told << text; };
    }
};

TEST_F(HostileLibraries, TheListIsMadeWithoutMappingThemAndAStartRefusesThem) {
    struct Case {
        const char* what;
        fs::path library; // empty: a FIFO, which is not even listed
    };
    const Case cases[] = {
        {"exit", hostileLibrary("exit")},
        {"abort", hostileLibrary("abort")},
        {"fault", hostileLibrary("fault")},
        {"hang", hostileLibrary("hang")},
        {"fifo", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path target = home / "Plugins" / "dsp_b_hostile.so";
        fs::remove(target);
        if (c.library.empty())
            ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
        else
            fs::copy_file(c.library, target);
        told.clear();

        const auto start = Clock::now();
        makePage();
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(3000));
        EXPECT_EQ(h->rowText(0, 0), QStringLiteral("Minimal C library"));
        if (c.library.empty()) {
            EXPECT_EQ(h->rows(), 1);
        } else {
            ASSERT_EQ(h->rows(), 2);
            EXPECT_EQ(h->rowText(1, 0), QString()) << "listed without a description";
            EXPECT_EQ(h->rowText(1, 1), QStringLiteral("dsp_b_hostile.so"));
            h->selectRow(1);
            EXPECT_EQ(h->ComboBox1->count(), 0) << "and without modules";
            h->page->Button3Click();
            EXPECT_FALSE(h->page->DspStarted());
        }
        h->ListView1->clearSelection();
        h->selectRow(0);
        EXPECT_EQ(h->modules(), QStringList{QStringLiteral("Version writer")});
        h->page->Button3Click();
        EXPECT_TRUE(h->page->DspStarted()) << "the good library starts";
        h->page->Button4Click();
        EXPECT_FALSE(h->page->DspStarted());
        h.reset();
    }
}

// A started module's library stays mapped: its own thread that goes on asking the host after
// "关闭插件" (and after the host window is gone) runs on and gets 0.
TEST_F(HostileLibraries, AModulesThreadAskingAfterItsStopFindsItsCodeMapped) {
    fs::copy_file(hostileLibrary("late"), home / "Plugins" / "dsp_b_late.so");
    makePage();
    ASSERT_EQ(h->rows(), 2);
    h->selectRow(1);
    ASSERT_EQ(h->modules(), QStringList{QStringLiteral("Hostile module")});
    h->page->Button3Click();
    ASSERT_TRUE(h->page->DspStarted());
    h->page->Button4Click();
    ASSERT_FALSE(h->page->DspStarted());
    h.reset(); // the effect manager (and the module's host window) goes
    // The module's thread asks for two seconds after its start; the process lives through it.
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    SUCCEED();
}

} // namespace
