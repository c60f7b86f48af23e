// A sound server that goes away while a stream plays: the engine must keep running, move to the
// null device and keep the stream playing in real time (not race through it silently), and go
// back to the server once it is there again.
#include "Sources.h"

#include "engine/AudioEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <signal.h>
#include <string>
#include <thread>

using namespace orvanta::engine;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A PulseAudio server of this test alone, in a private folder, with a null sink.
class PrivateServer {
public:
    PrivateServer() {
        dir_ = fs::temp_directory_path() / ("orvanta-loss-" + std::to_string(::getpid()));
        start();
    }
    ~PrivateServer() {
        kill();
        fs::remove_all(dir_);
    }
    // Starts the server (again, after kill(), on the same socket).
    void start() {
        fs::create_directories(dir_ / "run");
        const std::string d = dir_.string();
        const std::string command =
            "HOME=" + d + " XDG_RUNTIME_DIR=" + d + " PULSE_RUNTIME_PATH=" + d +
            "/run PULSE_STATE_PATH=" + d + " PULSE_CONFIG_PATH=" + d +
            " pulseaudio -n --daemonize=yes --use-pid-file=yes --exit-idle-time=-1 "
            "--system=no --disallow-exit=yes --log-target=file:" +
            d +
            "/log "
            "--load='module-null-sink sink_name=loss rate=44100 channels=2' "
            "--load='module-native-protocol-unix auth-anonymous=1 socket=" +
            d + "/native' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return;
        ::setenv("PULSE_SERVER", ("unix:" + d + "/native").c_str(), 1);
        for (int i = 0; i < 50 && !running(); ++i)
            std::this_thread::sleep_for(100ms);
        // keeps the null sink working in short blocks (see scripts/run-tests); it ends with the
        // server
        std::system("parec --device=loss.monitor --latency-msec=10 --raw >/dev/null 2>&1 &");
    }
    bool running() const { return std::system("pactl info >/dev/null 2>&1") == 0; }
    // Sends the server a signal (SIGSTOP freezes it, SIGCONT lets it go on).
    void signal(int number) const {
        std::ifstream pidFile(dir_ / "run" / "pid");
        int pid = 0;
        if (pidFile >> pid && pid > 0)
            ::kill(pid, number);
    }
    void kill() {
        std::ifstream pidFile(dir_ / "run" / "pid");
        int pid = 0;
        if (pidFile >> pid && pid > 0) {
            ::kill(pid, SIGKILL);
            for (int i = 0; i < 50 && ::kill(pid, 0) == 0; ++i)
                std::this_thread::sleep_for(20ms);
        }
        fs::remove(dir_ / "run" / "pid");
        fs::remove(dir_ / "native");
    }

private:
    fs::path dir_;
};

} // namespace

// The engine on a server of the test's own, playing a tone.
class DeviceLoss : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v pulseaudio >/dev/null && command -v pactl >/dev/null") != 0)
            GTEST_SKIP() << "PulseAudio is not installed";
        server.emplace();
        if (!server->running())
            GTEST_SKIP() << "no PulseAudio server could start";
        ::unsetenv("ORVANTA_AUDIO");
        ASSERT_TRUE(engine.init(kDefaultDevice, 44100));
        h = engine.streamCreate(44100, 2, 0, &orvanta::test::TestSource::proc, &tone);
        ASSERT_TRUE(engine.channelPlay(h, false));
    }

    std::optional<PrivateServer> server;
    AudioEngine engine;
    orvanta::test::TestSource tone;
    Handle h = 0;
};

TEST_F(DeviceLoss, TheStreamGoesOnInRealTimeOnTheNullDeviceAndReturnsToTheServer) {
    EngineInfo info;
    ASSERT_TRUE(engine.getInfo(info));
    ASSERT_NE(info.deviceName.find("pulse"), std::string::npos) << info.deviceName;
    std::this_thread::sleep_for(500ms);

    server->kill();
    for (int i = 0; i < 40 && info.deviceName != "null"; ++i) {
        std::this_thread::sleep_for(100ms);
        engine.getInfo(info);
    }
    EXPECT_EQ(info.deviceName, "null");

    // From here on the stream is heard in real time, give or take the scheduling of a busy
    // machine; a device racing through it would play several seconds per second.
    auto playsInRealTime = [&] {
        const std::uint64_t before = engine.channelGetPosition(h);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(1s);
        const std::uint64_t after = engine.channelGetPosition(h);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double heard = static_cast<double>(after - before) / (44100.0 * 4);
        EXPECT_GT(heard, 0.5 * seconds);
        EXPECT_LT(heard, 1.5 * seconds);
        EXPECT_EQ(engine.channelIsActive(h), ActiveState::Playing);
    };
    playsInRealTime();

    // The server comes back: within a few seconds the sound goes to it again.
    server->start();
    ASSERT_TRUE(server->running());
    for (int i = 0; i < 60 && info.deviceName == "null"; ++i) {
        std::this_thread::sleep_for(100ms);
        engine.getInfo(info);
    }
    EXPECT_NE(info.deviceName.find("pulse"), std::string::npos) << info.deviceName;
    // A null sink that has just started renders up to two seconds ahead before it first reads
    // a new stream: let it settle.
    std::this_thread::sleep_for(2500ms);
    playsInRealTime();
    EXPECT_EQ(std::system("pactl list short sink-inputs | grep -q ."), 0)
        << "the server plays no stream of ours";
    engine.free();
}

// A server frozen for a moment renders the time it missed at once when it goes on, more than the
// stream has queued: that drop-out is the device's underflow, counted once, while the stream's
// own ring, refilled all along, never ran dry.
TEST_F(DeviceLoss, AServerThatRanOutOfOurSoundIsCountedAsAnUnderflow) {
    std::this_thread::sleep_for(2500ms); // past the null sink's first two seconds ahead
    EngineInfo before;
    ASSERT_TRUE(engine.getInfo(before));
    ASSERT_NE(before.deviceName.find("pulse"), std::string::npos) << before.deviceName;

    server->signal(SIGSTOP);
    std::this_thread::sleep_for(300ms);
    server->signal(SIGCONT);
    std::this_thread::sleep_for(500ms);
    EngineInfo after;
    ASSERT_TRUE(engine.getInfo(after));
    EXPECT_GE(after.deviceUnderflows, before.deviceUnderflows + 1);
    EXPECT_EQ(after.streamsStarved, before.streamsStarved);
    EXPECT_EQ(engine.channelIsActive(h), ActiveState::Playing);
    engine.free();
}
