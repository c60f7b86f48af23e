// Plug-ins in the plug-in host program: a Windows DLL under Wine and a native plug-in with
// "在独立进程中运行插件" on, driven by the host component and the VST window like any plug-in.
// The test effect (fixtures/ProcessTestEffect.cpp) reports what it saw through its answers.
#include "plugins/vst/PluginHostProtocol.h"
#include "plugins/vst/RemoteEffect.h"
#include "plugins/vst/UnitVST.h"
#include "support/FakeEngine.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

using namespace orvanta;
using namespace orvanta::vst;
using Clock = std::chrono::steady_clock;

namespace {

const std::filesystem::path kDllDir = ORVANTA_PROCESS_TEST_DLL_DIR;

// Wine gets a prefix of this run's own (made by the first DLL load), as a user's first run does.
class WineData : public ::testing::Environment {
public:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("orvanta-process-data-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        setenv("XDG_DATA_HOME", folder_.c_str(), 1);
    }
    void TearDown() override {
        RemoteEffect::EndWine();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

private:
    std::filesystem::path folder_;
};
const auto* const kWineData = ::testing::AddGlobalTestEnvironment(new WineData);

struct Build {
    const char* name;
    std::filesystem::path path;
    bool separate; // the user's "在独立进程中运行插件"
};

std::vector<Build> builds() {
    return {{"native", ORVANTA_PROCESS_TEST_VST, true},
            {"windows", kDllDir / "process_test_vst.dll", false}};
}

std::vector<std::int16_t> block(int frames, std::int16_t value) {
    return std::vector<std::int16_t>(static_cast<std::size_t>(frames) * 2, value);
}

// A block through the bridge on a thread of its own, as the playback's thread passes it; how
// long it took.
std::chrono::milliseconds processOnAudioThread(VstBridge& bridge, std::vector<std::int16_t>& b) {
    Clock::time_point start;
    Clock::time_point end;
    std::thread audio([&] {
        start = Clock::now();
        bridge.ProcessBlock(2, b.data(), static_cast<std::int32_t>(b.size() * 2), false, 44100);
        end = Clock::now();
    });
    audio.join();
    return std::chrono::duration_cast<std::chrono::milliseconds>(end - start);
}

class ProcessPlugIn : public ::testing::Test {
protected:
    ProcessPlugIn() {
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        unsetenv("ORVANTA_TEST_FAULT_AT");
        unsetenv("ORVANTA_TEST_HANG_AT");
    }
    ~ProcessPlugIn() override {
        form.reset();
        host.VstPlugIns().Clear();
        SeparateProcess.store(false);
        unsetenv("ORVANTA_TEST_FAULT_AT");
        unsetenv("ORVANTA_TEST_HANG_AT");
        std::filesystem::remove_all(home);
    }
    TForm4& make() {
        form = std::make_unique<TForm4>(host, bridge, playback, settings, home);
        form->ShowError = [this](const QString& text) { errors << text; };
        QCoreApplication::processEvents();
        return *form;
    }
    TVstPlugIn& open(const Build& build) {
        SeparateProcess.store(build.separate);
        TVstPlugIn& item = host.VstPlugIns().Add();
        item.DLLFileName = build.path.string();
        item.setActive(true);
        return item;
    }

    std::filesystem::path home = std::filesystem::temp_directory_path() /
                                 ("orvanta-vst-process-" + std::to_string(::getpid()));
    orvanta::testing::FakeEngine engine;
    core::Playback playback{engine};
    core::SettingsFile settings{home / "Orvanta.ini"};
    TVstHost host;
    VstBridge bridge;
    std::unique_ptr<TForm4> form;
    QStringList errors;
};

} // namespace

TEST_F(ProcessPlugIn, DrivesThePlugInLikeOneInTheProcess) {
    for (const Build& build : builds()) {
        SCOPED_TRACE(build.name);
        host.setTempo(120.0f);
        TVstPlugIn& item = open(build);
        EXPECT_TRUE(item.InHostProgram());
        EXPECT_EQ(item.uID, "OrPr");
        EXPECT_EQ(item.Version, 7);
        EXPECT_EQ(item.PluginVstVersion, 2400);
        EXPECT_EQ(item.numPrograms(), 3);
        EXPECT_EQ(item.numParams(), 4);
        // effOpen, effCanDo "bypass", rate, block size, bypass off, version, category, switch on.
        EXPECT_EQ(item.ParameterText(effGetParamLabel, 9), "0,51,10,11,44,58,35,12");
        EXPECT_EQ(item.EffectName(), "Process Test");
        EXPECT_EQ(item.VendorString(), "Orvanta Tests");

        // Parameters and programs with their names.
        item.SetParameter(2, 0.125f);
        EXPECT_FLOAT_EQ(item.GetParameter(2), 0.125f);
        EXPECT_EQ(item.ParameterText(effGetParamName, 2), "P2");
        std::vector<std::pair<VstInt32, float>> automated;
        item.OnAudioMasterAutomate = [&](VstInt32 i, float v) { automated.emplace_back(i, v); };
        item.setProgramNr(2);
        EXPECT_EQ(item.ProgramNr(), 2);
        EXPECT_EQ(item.ProgramName(), "Bright");
        item.setProgramName("Mine");
        EXPECT_EQ(item.ProgramName(), "Mine");
        // The plug-in's report from inside a request reached our callback.
        ASSERT_EQ(automated.size(), 1u);
        EXPECT_EQ(automated[0].first, 1);
        EXPECT_FLOAT_EQ(automated[0].second, 0.2f);

        // A chunk round trip: the state comes back after the parameters moved.
        item.SetParameter(0, 0.25f);
        std::ostringstream saved;
        item.SavePresetToStream(saved);
        item.SetParameter(0, 0.9f);
        item.setProgramNr(0);
        std::istringstream again(saved.str());
        item.LoadPresetFromStream(again);
        EXPECT_FLOAT_EQ(item.GetParameter(0), 0.25f);
        EXPECT_EQ(item.ProgramNr(), 2);

        // The editor's rectangle, and its size request answered by the window's hook.
        ERect rect{};
        item.EditGetRect(rect);
        EXPECT_EQ(rect.bottom, 200);
        EXPECT_EQ(rect.right, 320);
        int askedWidth = 0;
        int askedHeight = 0;
        item.OnSizeWindow = [&](int w, int h) {
            askedWidth = w;
            askedHeight = h;
            return true;
        };
        item.EditVisible = true;
        item.VstDispatch(effEditOpen);
        item.EditVisible = false;
        EXPECT_EQ(askedWidth, 330);
        EXPECT_EQ(askedHeight, 210);

        // The host's answers across the bridge on the plug-in's main thread; the file selector
        // is not carried (0).
        EXPECT_EQ(item.ProductString(), "rate=44100 block=2048 tempo=120 cando=1 files=0");

        // Audio: the plug-in's gain (2 × 0.25), and the time and rate it read on its audio
        // thread.
        host.VstTimeInfo().setSamplePos(4410.0);
        bridge.Attach(item);
        bridge.VstEnabled.store(-1);
        auto samples = block(1152, 16000);
        processOnAudioThread(bridge, samples);
        EXPECT_EQ(samples[0], 8000);
        EXPECT_EQ(samples[2303], 8000);
        EXPECT_EQ(item.VendorVersion(), 4410);
        EXPECT_FLOAT_EQ(item.GetParameter(3), 0.441f);
        bridge.Close();
        EXPECT_FALSE(item.HostFailed());
        host.VstPlugIns().Clear();
    }
}

TEST_F(ProcessPlugIn, FilesThatCannotRunAreRefusedWithTheirTexts) {
    // A 32-bit Windows library: the PE header's machine is 0x14c.
    std::vector<unsigned char> pe(512, 0);
    pe[0] = 'M';
    pe[1] = 'Z';
    pe[0x3C] = 0x80;
    pe[0x80] = 'P';
    pe[0x81] = 'E';
    pe[0x84] = 0x4C;
    pe[0x85] = 0x01;
    const auto old = home / "old32.dll";
    std::ofstream(old, std::ios::binary).write(reinterpret_cast<const char*>(pe.data()), 512);
    const auto text = home / "readme.dll";
    std::ofstream(text) << "not a library";

    struct Case {
        std::filesystem::path file;
        const char* error;
    } cases[] = {
        {kDllDir / "process_test_noentry.dll", kNotAPlugin},
        {kDllDir / "process_test_nomagic.dll", kNoMagic},
        {old, k32BitPlugin},
        {text, kNotAPlugin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        TForm4& w = make();
        const auto start = Clock::now();
        try {
            w.LoadFVst(c.file.string());
            ADD_FAILURE() << "loaded";
        } catch (const VstError& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        EXPECT_EQ(w.VstLoaded, 0);
        if (c.file == old || c.file == text) {
            EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(200)) << "nothing started";
        }
    }
    EXPECT_EQ(hostprotocol::PeMachine(pe.data(), pe.size()), hostprotocol::kMachineI386);
}

TEST_F(ProcessPlugIn, AFaultOrAHangTurnsTheStageOffAndAReloadBringsItBack) {
    struct Case {
        Build build;
        const char* variable;
        const char* text;
    };
    std::vector<Case> cases;
    for (const Build& b : builds()) {
        cases.push_back({b, "ORVANTA_TEST_FAULT_AT", kHostGone});
        cases.push_back({b, "ORVANTA_TEST_HANG_AT", kHostHung});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.build.name) + " " + c.variable);
        setenv(c.variable, "3", 1);
        TForm4& w = make();
        if (w.VSTOwnProcess->isChecked() != c.build.separate)
            w.VSTOwnProcess->trigger();
        w.LoadFVst(c.build.path.string());
        ASSERT_TRUE(w.FirstPlugIn()->InHostProgram());
        w.FirstPlugIn()->SetParameter(0, 0.25f); // a gain of 0.5
        w.Timer1Timer();                         // keeps the state
        unsetenv(c.variable);

        for (int n = 1; n <= 2; ++n) {
            auto samples = block(1152, 16000);
            processOnAudioThread(bridge, samples);
            EXPECT_EQ(samples[0], 8000) << "block " << n;
        }
        // The third block faults or hangs: it passes unchanged within two blocks' time (52 ms
        // at 44100 Hz; some room for a busy machine).
        auto third = block(1152, 16000);
        const auto took = processOnAudioThread(bridge, third);
        EXPECT_EQ(third[0], 16000) << "unchanged";
        EXPECT_LT(took.count(), 200);
        auto fourth = block(1152, 16000);
        EXPECT_LT(processOnAudioThread(bridge, fourth).count(), 20) << "no second wait";
        EXPECT_EQ(fourth[0], 16000);

        // The window turns the stage off and says why.
        w.Timer1Timer();
        EXPECT_EQ(bridge.VstActive.load(), 0);
        EXPECT_TRUE(w.VSTReload->isEnabled());
        EXPECT_FALSE(w.HostStatus->isHidden());
        EXPECT_TRUE(w.HostStatus->text().startsWith(QString::fromUtf8(c.text)))
            << w.HostStatus->text().toStdString();

        // A reload: the plug-in runs again with the state it had.
        w.ReloadClick();
        EXPECT_TRUE(errors.isEmpty()) << errors.join(", ").toStdString();
        EXPECT_EQ(bridge.VstActive.load(), -1);
        EXPECT_FALSE(w.FirstPlugIn()->HostFailed());
        EXPECT_TRUE(w.HostStatus->isHidden());
        auto after = block(1152, 16000);
        processOnAudioThread(bridge, after);
        EXPECT_EQ(after[0], 8000);

        // Closing a plug-in whose process hangs: well within 2 s.
        setenv(c.variable, "1", 1);
        w.ReloadClick();
        unsetenv(c.variable);
        auto last = block(1152, 16000);
        processOnAudioThread(bridge, last);
        const auto closing = Clock::now();
        form.reset();
        host.VstPlugIns().Clear();
        EXPECT_LT(Clock::now() - closing, std::chrono::milliseconds(2500));
    }
}

TEST_F(ProcessPlugIn, TheStateFileAndTheSwitchComeBackAfterARestart) {
    for (const Build& build : builds()) {
        SCOPED_TRACE(build.name);
        TForm4& w = make();
        if (w.VSTOwnProcess->isChecked() != build.separate)
            w.VSTOwnProcess->trigger();
        w.LoadFVst(build.path.string());
        w.FirstPlugIn()->SetParameter(1, 0.375f);
        form.reset(); // exit: the section and the state file
        host.VstPlugIns().Clear();
        EXPECT_EQ(settings.readBool("FormVST", "OwnProcess", !build.separate), build.separate);
        SeparateProcess.store(false);

        TForm4& again = make();
        EXPECT_TRUE(errors.isEmpty()) << errors.join(", ").toStdString();
        EXPECT_EQ(again.VSTOwnProcess->isChecked(), build.separate);
        ASSERT_EQ(again.VstLoaded, -1);
        EXPECT_TRUE(again.FirstPlugIn()->InHostProgram());
        EXPECT_FLOAT_EQ(again.FirstPlugIn()->GetParameter(1), 0.375f);
        form.reset();
        host.VstPlugIns().Clear();
    }
}

TEST_F(ProcessPlugIn, AWindowsPlugInInAChineseFolderLoadsWhateverTheLocale) {
    const auto folder = home / "中文 目录";
    std::filesystem::create_directories(folder);
    const auto dll = folder / "效果.dll";
    std::filesystem::copy_file(kDllDir / "process_test_vst.dll", dll);
    const std::string before = setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C.UTF-8", "C"}) {
        SCOPED_TRACE(locale);
        // A player started from a service or a shell without a UTF-8 locale.
        setenv("LC_ALL", locale, 1);
        setlocale(LC_ALL, "");
        TVstPlugIn& item = host.VstPlugIns().Add();
        item.DLLFileName = dll.string();
        EXPECT_NO_THROW(item.setActive(true));
        EXPECT_EQ(item.EffectName(), "Process Test");
        host.VstPlugIns().Clear();
    }
    unsetenv("LC_ALL");
    setlocale(LC_ALL, before.c_str());
}
