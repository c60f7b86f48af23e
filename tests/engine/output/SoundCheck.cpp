#include "SoundCheck.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvanta::test {

namespace {
std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p))
            out += buffer;
        if (pclose(p) != 0)
            return {};
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

bool pulseServerAnswers() {
    return std::getenv("PULSE_SERVER") && std::system("pactl info >/dev/null 2>&1") == 0;
}
} // namespace

SoundCheck::SoundCheck() {
    if (pulseServerAnswers()) {
        sink_ = run("pactl get-default-sink");
        pulse_ = !sink_.empty();
    }
    if (pulse_) {
        // The engine plays to the server's default sink, which every sound test shares: one
        // test at a time holds it, whatever else CTest runs in parallel.
        const std::string lockPath = std::string(std::getenv("PULSE_SERVER")).substr(5) + ".lock";
        lock_ = open(lockPath.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (lock_ >= 0)
            flock(lock_, LOCK_EX);
        // A server whose monitor does not deliver in real time (seen on loaded machines) cannot
        // tell what was heard: then the null device it is, and the test says so.
        startRecording();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        pulse_ = stopRecording().size() >= 44100 * 2 / 4;
    }
    if (pulse_) {
        unsetenv("ORVANTA_AUDIO");
        std::printf("[ sound check through the PulseAudio null sink %s ]\n", sink_.c_str());
    } else {
        capture_ = std::make_unique<engine::output::SpscRing<float>>(44100 * 2 * 20);
        std::printf("[ sound check on the null device: no PulseAudio server answered, or its "
                    "monitor did not deliver sound ]\n");
    }
    ::testing::Test::RecordProperty("sound", pulse_ ? "pulseaudio" : "null device");
}

SoundCheck::~SoundCheck() {
    if (reading_.load())
        stopRecording();
    engine::output::NullDevice::setCapture(nullptr);
    if (lock_ >= 0)
        close(lock_); // releases the sink for the next test
}

void SoundCheck::startRecording() {
    heard_.clear();
    started_ = std::chrono::steady_clock::now();
    if (!pulse_) {
        engine::output::NullDevice::setCapture(capture_.get());
        reading_.store(true);
        reader_ = std::thread([this] {
            std::vector<float> block(4410);
            while (reading_.load()) {
                const std::size_t n = capture_->read(block.data(), block.size());
                std::lock_guard lock(mutex_);
                heard_.insert(heard_.end(), block.begin(),
                              block.begin() + static_cast<std::ptrdiff_t>(n));
                if (n == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        return;
    }
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string device = "--device=" + sink_ + ".monitor";
    const char* argv[] = {"parec",        device.c_str(), "--format=float32le", "--rate=44100",
                          "--channels=2", "--raw",        "--latency-msec=20",  nullptr};
    // parec keeps the server's own fragment size: the engine's short playback latency setting
    // is meant for playing
    std::vector<char*> environment;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "PULSE_LATENCY_MSEC=", 19) != 0)
            environment.push_back(*e);
    }
    environment.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "parec", &actions, nullptr,
                                     const_cast<char* const*>(argv), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    ASSERT_EQ(spawned, 0);
    recorder_ = pid;
    pipe_ = fds[0];
    reading_.store(true);
    reader_ = std::thread([this] { readPulse(); });
    // parec needs a moment to connect; what plays before that would be lost
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

void SoundCheck::readPulse() {
    std::vector<char> pending;
    char buffer[8192];
    for (;;) {
        const ssize_t n = read(pipe_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        pending.insert(pending.end(), buffer, buffer + n);
        const std::size_t whole = pending.size() / sizeof(float);
        std::lock_guard lock(mutex_);
        const std::size_t at = heard_.size();
        heard_.resize(at + whole);
        std::memcpy(heard_.data() + at, pending.data(), whole * sizeof(float));
        pending.erase(pending.begin(),
                      pending.begin() + static_cast<std::ptrdiff_t>(whole * sizeof(float)));
    }
}

std::size_t SoundCheck::recordedFrames() {
    std::lock_guard lock(mutex_);
    return heard_.size() / 2;
}

std::vector<float> SoundCheck::stopRecording() {
    if (pulse_ && recorder_ > 0) {
        // The monitor hands out sound in fragments and late on a loaded machine: wait until
        // about as much has arrived as has been played since recording began.
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        const auto want = static_cast<std::size_t>((seconds - 0.1) * 44100) * 2;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(mutex_);
                if (heard_.size() >= want)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(recorder_, SIGTERM);
        waitpid(recorder_, nullptr, 0);
        recorder_ = -1;
    }
    reading_.store(false);
    if (reader_.joinable())
        reader_.join();
    if (pipe_ >= 0) {
        close(pipe_);
        pipe_ = -1;
    }
    engine::output::NullDevice::setCapture(nullptr);
    std::lock_guard lock(mutex_);
    std::vector<float> out = heard_;
    out.resize(out.size() / 2 * 2);
    return out;
}

} // namespace orvanta::test
