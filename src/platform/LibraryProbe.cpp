#include "platform/LibraryProbe.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvanta::platform {

namespace {
std::mutex& settingsMutex() {
    static std::mutex mutex;
    return mutex;
}
std::filesystem::path& programPath() {
    static std::filesystem::path path;
    return path;
}
std::atomic<long long>& deadlineMs() {
    static std::atomic<long long> ms{LibraryProbe::kDefaultDeadline.count()};
    return ms;
}

// Closes a descriptor at the end of a scope.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};
} // namespace

void LibraryProbe::setProgram(const std::filesystem::path& program) {
    std::lock_guard lock(settingsMutex());
    programPath() = program;
}

const std::filesystem::path& LibraryProbe::program() {
    std::lock_guard lock(settingsMutex());
    return programPath();
}

void LibraryProbe::setDeadline(std::chrono::milliseconds deadline) {
    deadlineMs().store(deadline.count());
}

ProbeReport LibraryProbe::probe(const std::string& kind, const std::filesystem::path& library) {
    ProbeReport report;
    // stat, not open: opening a FIFO for reading blocks until a writer comes.
    struct stat info {};
    if (::stat(library.c_str(), &info) != 0) {
        report.outcome = ProbeReport::Outcome::Missing;
        return report;
    }
    if (!S_ISREG(info.st_mode)) {
        report.outcome = ProbeReport::Outcome::NotRegular;
        return report;
    }
    std::filesystem::path probeProgram;
    {
        std::lock_guard lock(settingsMutex());
        probeProgram = programPath();
    }
    if (probeProgram.empty()) {
        report.outcome = ProbeReport::Outcome::Offered;
        return report;
    }

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return report;
    Fd readEnd{pipeFds[0]};
    Fd writeEnd{pipeFds[1]};
    // posix_spawn, not fork: this process has threads, and the child runs nothing of ours
    // before exec.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.fd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // What a library writes while it loads (or a sanitizer's report of its fault) is not ours.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with the default dispositions and no blocked signals, whatever ours are.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Its own process group, so a library that starts processes of its own loses them too.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                              POSIX_SPAWN_SETPGROUP);
    const std::string programText = probeProgram.string();
    const std::string libraryText = library.string();
    std::string kindText = kind;
    char* argv[] = {const_cast<char*>(programText.c_str()), kindText.data(),
                    const_cast<char*>(libraryText.c_str()), nullptr};
    pid_t child = -1;
    const int spawned =
        posix_spawn(&child, programText.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(std::exchange(writeEnd.fd, -1));
    if (spawned != 0)
        return report;

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(deadlineMs().load());
    ::fcntl(readEnd.fd, F_SETFL, O_NONBLOCK);
    bool timedOut = false;
    bool ended = false;
    bool endOfPipe = false;
    int status = 0;
    char buffer[4096];
    const auto drain = [&] {
        for (;;) {
            const ssize_t n = ::read(readEnd.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0)
                endOfPipe = true;
            if (n <= 0)
                return;
            if (report.text.size() < kMaxReportBytes)
                report.text.append(buffer,
                                   std::min<std::size_t>(static_cast<std::size_t>(n),
                                                         kMaxReportBytes - report.text.size()));
        }
    };
    // Until the probe has ended and its report is read (a process the library started may
    // hold the pipe open after it), or the deadline.
    while (!ended || !endOfPipe) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            timedOut = !ended;
            break;
        }
        pollfd p{readEnd.fd, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 20)));
        drain();
        if (!ended && ::waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            drain();
            break; // what it wrote before its end is in the pipe, and has been read
        }
    }
    if (!ended) {
        ::kill(-child, SIGKILL); // with whatever it started
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (timedOut) {
        report.outcome = ProbeReport::Outcome::TimedOut;
        report.text.clear();
    } else if (WIFSIGNALED(status)) {
        report.outcome = ProbeReport::Outcome::Crashed;
        report.text.clear();
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && report.text.size() >= 4 &&
               report.text.compare(report.text.size() - 4, 4, "end\n") == 0) {
        // (a library that calls exit(0) while it loads ends the probe without a report)
        report.outcome = ProbeReport::Outcome::Offered;
    } else {
        report.outcome = ProbeReport::Outcome::Refused;
        report.text.clear();
    }
    return report;
}

} // namespace orvanta::platform
