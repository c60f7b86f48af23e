#include "plugins/vst/RemoteEffect.h"

#include "platform/HomeFolder.h"
#include "plugins/vst/PluginHostProtocol.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <langinfo.h>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program. Start and EndWine build the environments of their
// child processes from it.
extern char** environ;

namespace orvanta::vst {

namespace hp = hostprotocol;
using Clock = std::chrono::steady_clock;

namespace {

// The first start of Wine makes its prefix: about 10 s here, more on a busy machine.
constexpr std::chrono::seconds kFirstWineStart{90};
// Covers the whole wait for Hello, including the callbacks answered meanwhile.
constexpr std::chrono::seconds kStart{20};
// Opening a plug-in may load its samples.
constexpr std::chrono::seconds kOpenTimeout{10};
// A tiny block's deadline would be shorter than a scheduler's tick.
constexpr double kShortestDeadline = 0.005;
// The first block after the start or a new rate also wakes a cold process (its pages, the
// plug-in's lazy set-up, the switch off and on around a new rate): it gets this long.
constexpr double kFirstBlockDeadline = 0.5;

// Set just before a Windows host is spawned and taken back by EndWine, so that a Wine server is
// stopped only when a start here may have launched one.
std::atomic<bool> gWineStarted{false};

// A variable that is set but empty counts as unset.
std::string envOr(const char* name, const std::string& otherwise) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : otherwise;
}

// Tries the PATH entries in order, then `extra`, and returns an empty path when nothing executable
// is found. With "/usr/bin:/bin" the pieces are 0 to 8 and 9 to 13; then start becomes 14, which
// is past the size of 13, and the loop ends.
std::filesystem::path findProgram(const std::string& name,
                                  const std::vector<std::filesystem::path>& extra) {
    const std::string path = envOr("PATH", "/usr/bin:/bin");
    std::size_t start = 0;
    while (start <= path.size()) {
        // Without a further colon find gives npos; the minimum turns that into the end of the
        // string, so the last entry is handled like the others.
        const std::size_t end = std::min(path.find(':', start), path.size());
        std::filesystem::path candidate =
            std::filesystem::path(path.substr(start, end - start)) / name;
        // An empty entry would mean the current folder; it is skipped, so a program lying there by
        // chance is not picked up.
        if (end > start && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    for (const auto& folder : extra)
        if (access((folder / name).c_str(), X_OK) == 0)
            return folder / name;
    return {};
}

// Debian keeps the 64-bit loader out of PATH.
const std::vector<std::filesystem::path> kWineFolders{
    "/usr/lib/wine", "/usr/lib/x86_64-linux-gnu/wine", "/opt/wine-stable/bin"};

// The chosen loader is taken as it stands, without a search or a test. One that cannot be executed
// shows up in Start as a failed spawn.
std::filesystem::path wineLoader() {
    if (const char* chosen = std::getenv("ORVANTA_WINE"); chosen && *chosen)
        return chosen;
    return findProgram("wine64", kWineFolders);
}

// The host program: an installed copy keeps it with its other files, a build beside the player.
std::filesystem::path hostProgram(RemoteEffect::Kind kind) {
    const char* name =
        kind == RemoteEffect::Kind::Windows ? "orvanta-plugin-host.exe" : "orvanta-plugin-host";
    // The order is the precedence: the folder named in the environment, then the installed one,
    // then the player's own. The first that holds the file wins.
    std::vector<std::filesystem::path> folders;
    if (const char* chosen = std::getenv("ORVANTA_PLUGIN_HOST_DIR"); chosen && *chosen)
        folders.emplace_back(chosen);
    const std::filesystem::path exe = platform::executableFolder();
    if (auto installed = platform::installedProgramFolder(exe); !installed.empty())
        folders.push_back(installed);
    folders.push_back(exe);
    for (const auto& folder : folders) {
        // With an error code a missing or unreadable folder just counts as not having the program,
        // where the other overload would throw.
        std::error_code ec;
        if (std::filesystem::is_regular_file(folder / name, ec))
            return folder / name;
    }
    return {};
}

// Wine sees the Linux file system as drive Z:.
std::string windowsPath(const std::filesystem::path& path) {
    // Made absolute first, because a relative path behind "Z:" would be resolved against that
    // drive's current folder. /music/a.dll becomes Z:\music\a.dll.
    std::string out = "Z:" + std::filesystem::absolute(path).string();
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

// The descriptor becomes readable when the process ends, so one ppoll can wait for a channel and
// for the end of the process together. Gives -1 on failure.
int pidfdOpen(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// A deadline already past becomes zero, which makes ppoll look once and return; a negative time
// would be an error to it. 2.5 s becomes 2 s and 500000000 ns.
timespec toTimespec(Clock::duration d) {
    const auto ns =
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

} // namespace

// The channels, the shared block and the host program.
struct RemoteEffect::Channels {
    std::filesystem::path folder; // private, removed at the end
    // Null until the mapping has succeeded; the destructor relies on that.
    hp::SharedBlock* block = nullptr;
    int requests = -1; // player -> host program
    int answers = -1;
    int audioIn = -1;
    int audioOut = -1;
    int pidfd = -1;
    // Set back to -1 once the process has been waited for, so that no later signal goes to a
    // number the system may have given to another process.
    pid_t pid = -1;
    // The thread that called Start. It waits for the control lock; other threads give up when the
    // lock is taken.
    std::thread::id uiThread;
    std::mutex control; // one request at a time
    // A running count to compare with the block's reportClaims; the slot is its remainder by
    // kAutomateSlots. Wrapping does no harm, since 256 divides the 32-bit range evenly.
    std::uint32_t reportsRead = 0;
    // Kept here because effEditGetRect hands its caller a pointer, which has to stay valid after
    // the call.
    ERect rect{};
    std::vector<char> chunk; // the last chunk handed to the caller (kept until the next)
    std::uint64_t editorWindow = 0;
    // The block's own serial starts at 0, so this start value makes the very first block count as
    // cold in process.
    std::uint32_t answeredRateSerial = ~0u; // the rate serial of the last block answered
    // Atomic because the audio thread and the requesting threads both wait on channels; mutable
    // because the waiting functions are const.
    mutable std::atomic<bool> sawEnd{false};
    hp::EffectFields fields{};

    // Releases the channels but does not end the process; endHost does that first. The folder
    // still has a name here only when Start gave up before Hello.
    ~Channels() {
        for (int fd : {requests, answers, audioIn, audioOut, pidfd})
            if (fd >= 0)
                ::close(fd);
        if (block)
            munmap(block, sizeof(hp::SharedBlock));
        std::error_code ec;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ec);
    }

    // Waits for one of the fds to be readable (the host program's end shows on the pidfd).
    // True when `fd` is readable.
    bool waitReadable(int fd, Clock::time_point deadline) const {
        for (;;) {
            pollfd p[2] = {{fd, POLLIN, 0}, {pidfd, POLLIN, 0}};
            // Worked out anew on each round from the fixed deadline, so interrupting signals
            // cannot stretch the wait.
            const timespec left = toTimespec(deadline - Clock::now());
            const int n = ppoll(p, 2, &left, nullptr);
            if (n < 0 && errno == EINTR)
                continue;
            // A plain timeout does not set sawEnd, which lets why() tell a silent host program
            // from one that has gone.
            if (n <= 0)
                return false;
            // Tested before the hang-up, so that bytes written just before the process ended are
            // still read.
            if (p[0].revents & POLLIN)
                return true;
            sawEnd.store(true, std::memory_order_relaxed); // gone, or the channel hung up
            return false;
        }
    }

    // Why a request or a block went unanswered. The channels hang up before the process is
    // reported ended.
    Failure why() const {
        return sawEnd.load(std::memory_order_relaxed) || !alive() ? Failure::Gone
                                                                  : Failure::NoAnswer;
    }

    // Reads exactly n bytes or fails, since a FIFO may hand over a frame in pieces. After a
    // failure the position in the stream is unknown, which is why the callers give up on the host
    // program and do not try again.
    bool readFor(int fd, void* to, std::size_t n, Clock::time_point deadline) const {
        auto* at = static_cast<char*>(to);
        while (n > 0) {
            if (!waitReadable(fd, deadline))
                return false;
            const ssize_t got = ::read(fd, at, n);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // Zero bytes mean that the writing end is closed.
            if (got <= 0)
                return false;
            at += got;
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }

    // Writes first and waits only when the FIFO is full, so a small frame usually needs no poll. A
    // chunk larger than the FIFO goes through in portions as the other side reads.
    bool writeFor(int fd, const void* from, std::size_t n, Clock::time_point deadline) const {
        const auto* at = static_cast<const char*>(from);
        while (n > 0) {
            const ssize_t put = ::write(fd, at, n);
            if (put > 0) {
                at += put;
                n -= static_cast<std::size_t>(put);
                continue;
            }
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0 && errno != EAGAIN)
                return false;
            // Our requests end is open for reading too, so a write does not fail when the host
            // program is gone. With a full FIFO its end shows only on the pidfd.
            pollfd p[2] = {{fd, POLLOUT, 0}, {pidfd, POLLIN, 0}};
            const timespec left = toTimespec(deadline - Clock::now());
            const int r = ppoll(p, 2, &left, nullptr);
            if (r <= 0 || !(p[0].revents & POLLOUT))
                return false;
        }
        return true;
    }

    // Fills in dataSize itself, so callers leave it alone. The frame and its data share one
    // deadline.
    bool send(const hp::Frame& frame, const void* data, std::size_t size,
              Clock::time_point deadline) const {
        hp::Frame f = frame;
        f.dataSize = static_cast<std::uint32_t>(size);
        return writeFor(requests, &f, sizeof f, deadline) &&
               (size == 0 || writeFor(requests, data, size, deadline));
    }

    // The size is checked against kMaxData before the buffer grows, so a garbled header cannot
    // demand gigabytes. A frame without data leaves `data` empty.
    bool receive(hp::Frame& frame, std::vector<char>& data, Clock::time_point deadline) const {
        if (!readFor(answers, &frame, sizeof frame, deadline) || frame.dataSize > hp::kMaxData)
            return false;
        data.resize(frame.dataSize);
        return frame.dataSize == 0 || readFor(answers, data.data(), frame.dataSize, deadline);
    }

    // A request that carries no data and whose answer is a plain result, within the request
    // deadline.
    bool ask(const hp::Frame& frame, hp::Frame& result) const {
        // Frames carry no request number and are matched to their answers by order alone, so the
        // caller must hold `control`.
        const auto deadline = Clock::now() + RemoteEffect::kRequestTimeout;
        std::vector<char> data;
        return send(frame, nullptr, 0, deadline) && receive(result, data, deadline) &&
               result.kind == hp::FrameKind::Result;
    }

    // Looks without waiting. The pidfd is readable as soon as the process has ended, even before
    // waitpid has collected it.
    bool alive() const {
        pollfd p{pidfd, POLLIN, 0};
        return poll(&p, 1, 0) == 0;
    }
};

// --- starting ------------------------------------------------------------------------------------

bool RemoteEffect::IsWindowsPlugin(const std::string& fileName) {
    // Goes by the extension alone, in either case: "Synth.DLL" counts. Start looks at the
    // contents.
    std::string ext = std::filesystem::path(fileName).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".dll";
}

// A relative XDG_DATA_HOME is ignored, as the XDG rules ask. With HOME=/home/u and nothing else
// set the result is /home/u/.local/share/orvanta/wine, apart from the user's usual prefix.
std::filesystem::path RemoteEffect::WinePrefix() {
    std::filesystem::path data = envOr("XDG_DATA_HOME", "");
    if (data.empty() || data.is_relative())
        data = std::filesystem::path(envOr("HOME", "/tmp")) / ".local" / "share";
    return data / "orvanta" / "wine";
}

// Gives null on failure. `error` gets a text for a 32-bit DLL, a missing Wine or host program, a
// channel folder that cannot be made or a failed spawn; in the other cases it stays empty. The
// calling thread becomes the UI thread for the life of the object, and `callback` is already used
// before this returns.
std::unique_ptr<RemoteEffect> RemoteEffect::Start(const std::string& fileName, Kind kind,
                                                  AudioMasterCallback callback, std::string& error,
                                                  const std::function<void()>& preparing) {
    error.clear();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec))
        return nullptr;
    bool firstWine = false;
    std::filesystem::path loader;
    if (kind == Kind::Windows) {
        // Read before anything starts: a 32-bit DLL cannot run here, and a file that is no
        // Windows library is no plug-in.
        std::vector<unsigned char> head(4096);
        std::ifstream file(fileName, std::ios::binary);
        file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
        // The count really read is passed on, not the buffer's size, so a short file is not judged
        // by the zeros behind its end.
        const std::uint16_t machine =
            hp::PeMachine(head.data(), static_cast<std::size_t>(file.gcount()));
        if (machine == hp::kMachineI386) {
            error = k32BitPlugin;
            return nullptr;
        }
        if (machine != hp::kMachineX64)
            return nullptr;
        loader = wineLoader();
        if (loader.empty()) {
            error = kNoWine;
            return nullptr;
        }
        // Wine writes system.reg when it sets up a prefix. Its absence means a first start, which
        // gets the 90 s limit and the `preparing` notice.
        firstWine = !std::filesystem::exists(WinePrefix() / "system.reg", ec);
    }
    const std::filesystem::path program = hostProgram(kind);
    if (program.empty()) {
        error = kNoHostProgram;
        return nullptr;
    }

    // From here on an early return destroys `self`, whose destructor releases whatever has been
    // set up so far.
    std::unique_ptr<RemoteEffect> self(new RemoteEffect);
    self->channels_ = std::make_unique<Channels>();
    Channels& ch = *self->channels_;
    ch.uiThread = std::this_thread::get_id();
    self->callback_ = callback;

    // A private folder for the channels: only this user reaches them. Shared memory when the
    // system has it.
    std::string base = std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp";
    std::string folderName = base + "/orvanta-plugin-XXXXXX";
    // mkdtemp replaces the six X in place and makes the folder accessible to this user alone.
    if (!mkdtemp(folderName.data())) {
        error = kNoHostProgram;
        return nullptr;
    }
    ch.folder = folderName;
    const auto path = [&](const char* name) { return ch.folder / name; };
    for (const char* fifo : {"requests", "answers", "audio-in", "audio-out"})
        if (mkfifo(path(fifo).c_str(), 0600) != 0)
            return nullptr;
    {
        const int fd = ::open(path("block").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || ftruncate(fd, sizeof(hp::SharedBlock)) != 0) {
            if (fd >= 0)
                ::close(fd);
            return nullptr;
        }
        // The mapping outlives the descriptor, which can therefore be closed right after.
        void* at =
            mmap(nullptr, sizeof(hp::SharedBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (at == MAP_FAILED)
            return nullptr;
        ch.block = static_cast<hp::SharedBlock*>(at);
    }
    // The freshly sized file reads as zeros, so the report claims, the slot serials and rateSerial
    // start at 0 without being written.
    hp::SharedBlock& b = *ch.block;
    b.magic = hp::kBlockMagic;
    b.version = hp::kVersion;
    b.hostSampleRate =
        static_cast<float>(callback(nullptr, audioMasterGetSampleRate, 0, 0, nullptr, 0));
    b.hostBlockSize =
        static_cast<VstInt32>(callback(nullptr, audioMasterGetBlockSize, 0, 0, nullptr, 0));
    b.hostVersion = static_cast<VstInt32>(callback(nullptr, audioMasterVersion, 0, 0, nullptr, 0));
    if (auto* time = reinterpret_cast<const VstTimeInfo*>(
            callback(nullptr, audioMasterGetTime, 0, 0, nullptr, 0)))
        b.time = *time;

    // Our ends never block: the writing ends are opened for reading too (so they open at once and
    // stay open), the reading ends without waiting for a writer.
    ch.requests = ::open(path("requests").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ch.audioIn = ::open(path("audio-in").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // Opened for reading only: if we also held a writing end, the hang-up that tells of the host
    // program's end would not appear. On Linux a FIFO that no writer has opened yet is not
    // reported as hung up, so waiting for the first frame works.
    ch.answers = ::open(path("answers").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ch.audioOut = ::open(path("audio-out").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (ch.requests < 0 || ch.audioIn < 0 || ch.answers < 0 || ch.audioOut < 0)
        return nullptr;

    std::vector<std::string> args;
    // For Wine, every path except the loader's own has to be in Windows form, because it is opened
    // from inside Wine.
    const auto hostPath = [&](const std::filesystem::path& p) {
        return kind == Kind::Windows ? windowsPath(p) : std::filesystem::absolute(p).string();
    };
    if (kind == Kind::Windows)
        args.push_back(loader.string());
    args.push_back(kind == Kind::Windows ? windowsPath(program) : program.string());
    args.push_back(hostPath(fileName));
    for (const char* name : {"block", "requests", "answers", "audio-in", "audio-out"})
        args.push_back(hostPath(path(name)));

    // Wine reads file names in the character set of LC_CTYPE: ours are UTF-8, so a locale of
    // another (the C locale of a service, say) would make a Chinese path unreadable to it.
    const char* codeset = nl_langinfo(CODESET);
    const bool utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // Names that are set again below are dropped first, since with duplicates it would be open
        // which one is read. LC_ALL goes too because it would override the new LC_CTYPE. A native
        // host program gets the environment unchanged.
        if (kind == Kind::Windows &&
            (entry.rfind("WINEPREFIX=", 0) == 0 || entry.rfind("WINEDEBUG=", 0) == 0 ||
             entry.rfind("WINEDLLOVERRIDES=", 0) == 0 || entry.rfind("WINEARCH=", 0) == 0 ||
             (!utf8 && (entry.rfind("LC_ALL=", 0) == 0 || entry.rfind("LC_CTYPE=", 0) == 0))))
            continue;
        env.push_back(entry);
    }
    if (kind == Kind::Windows && !utf8)
        env.push_back("LC_CTYPE=C.UTF-8");
    if (kind == Kind::Windows) {
        // Only the parents are made here; the prefix folder itself is left to Wine.
        std::filesystem::create_directories(WinePrefix().parent_path(), ec);
        env.push_back("WINEPREFIX=" + WinePrefix().string());
        env.push_back("WINEARCH=win64");
        // Silent: no debug output, no Mono or Gecko installers, no desktop menu entries.
        env.push_back("WINEDEBUG=-all");
        env.push_back("WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d");
        if (firstWine && preparing)
            preparing();
        // Set before the spawn, so that EndWine also cleans up after a start that fails later on.
        gWineStarted.store(true);
    }

    // The pointers lead into the strings of `args` and `env`, so neither vector may change before
    // posix_spawn has returned.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The variable only has to exist, with whatever value, for the host program's error output to
    // stay visible.
    if (!std::getenv("ORVANTA_PLUGIN_HOST_DEBUG"))
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // None of the player's other files (sound devices, sockets) go along.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group: the terminal's interrupt is the player's business.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group numbered like the child itself.
    posix_spawnattr_setpgroup(&attributes, 0);
    const int spawned =
        posix_spawn(&ch.pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        // After a failed spawn the number means nothing; endHost would otherwise signal it and
        // wait for it.
        ch.pid = -1;
        error = kind == Kind::Windows ? kNoWine : kNoHostProgram;
        return nullptr;
    }
    // The child has not been waited for yet, so its number cannot have been reused, even if it has
    // already ended.
    ch.pidfd = pidfdOpen(ch.pid);
    if (ch.pidfd < 0) {
        self->endHost();
        return nullptr;
    }

    // The plug-in's entry point may ask things before the greeting comes.
    const auto deadline = Clock::now() + (firstWine ? std::chrono::seconds(kFirstWineStart)
                                                    : std::chrono::seconds(kStart));
    hp::Frame frame{};
    std::vector<char> data;
    // Answers callbacks until Hello comes. The deadline is not renewed here, so a plug-in that
    // keeps asking cannot hold up the start for longer.
    for (;;) {
        if (!ch.receive(frame, data, deadline)) {
            self->endHost();
            return nullptr; // the library did not even load: no plug-in
        }
        if (frame.kind == hp::FrameKind::Hello)
            break;
        if (frame.kind != hp::FrameKind::Callback) {
            self->endHost();
            return nullptr;
        }
        // answered like every callback (see dispatch)
        hp::Frame answer{};
        answer.kind = hp::FrameKind::CallbackAnswer;
        std::vector<char> out;
        // Texts travel without their terminator, so one is added. Kinds other than a text or no
        // pointer are answered with 0 at this stage.
        if (frame.dataKind == hp::kTextIn) {
            data.push_back(0);
            answer.answer = callback(nullptr, frame.opcode, frame.index,
                                     static_cast<VstIntPtr>(frame.value), data.data(), frame.opt);
        } else if (frame.dataKind == hp::kNone) {
            answer.answer = callback(nullptr, frame.opcode, frame.index,
                                     static_cast<VstIntPtr>(frame.value), nullptr, frame.opt);
        }
        if (!ch.send(answer, out.data(), out.size(), deadline)) {
            self->endHost();
            return nullptr;
        }
    }
    if (frame.fields.status != hp::kLoaded) {
        self->endHost();
        return nullptr;
    }
    // The host program has opened the channels: the shared files need no name any more.
    std::filesystem::remove_all(ch.folder, ec);
    // An empty name tells the destructor that nothing is left to remove.
    ch.folder.clear();

    ch.fields = frame.fields;
    AEffect& e = self->standIn_;
    e.magic = frame.fields.magic;
    e.dispatcher = &RemoteEffect::dispatcherProc;
    e.process = &RemoteEffect::processProc;
    e.setParameter = &RemoteEffect::setParameterProc;
    e.getParameter = &RemoteEffect::getParameterProc;
    e.processReplacing = &RemoteEffect::processReplacingProc;
    e.processDoubleReplacing = nullptr;
    // The static functions find their RemoteEffect through this pointer, so the object must stay
    // where it is.
    e.object = self.get();
    e.numPrograms = frame.fields.numPrograms;
    e.numParams = frame.fields.numParams;
    e.numInputs = frame.fields.numInputs;
    e.numOutputs = frame.fields.numOutputs;
    // Double precision is not carried across.
    e.flags = frame.fields.flags & ~(1 << effFlagsCanDoubleReplacing);
    e.initialDelay = frame.fields.initialDelay;
    e.uniqueID = frame.fields.uniqueID;
    e.version = frame.fields.version;
    e.ioRatio = 1.0f;
    self->published_.store(true, std::memory_order_release);
    return self;
}

RemoteEffect::~RemoteEffect() {
    endHost();
}

// Called by the failing paths of Start and by the destructor; a second call finds no channels and
// returns. It frees the channels, so no other thread may still be inside process or a request.
void RemoteEffect::endHost() {
    if (!channels_)
        return;
    Channels& ch = *channels_;
    if (ch.pid > 0) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(2000);
        if (!Failed() && ch.requests >= 0) {
            hp::Frame quit{};
            quit.kind = hp::FrameKind::Quit;
            // The result does not matter: if Quit does not get through, the kill below ends the
            // process.
            ch.send(quit, nullptr, 0, Clock::now() + std::chrono::milliseconds(200));
        }
        // A host program that does not end on its own within the time is ended.
        bool ended = false;
        if (ch.pidfd >= 0) {
            pollfd p{ch.pidfd, POLLIN, 0};
            // After a failure the wait is zero and the process is killed unless it has already
            // ended. Otherwise Quit took at most 200 ms, about 1.8 s are left, and the 1 s limit
            // applies.
            const timespec left = toTimespec(
                std::min(deadline - Clock::now(),
                         Clock::duration(std::chrono::milliseconds(Failed() ? 0 : 1000))));
            ended = ppoll(&p, 1, &left, nullptr) > 0;
        }
        if (!ended)
            kill(ch.pid, SIGKILL);
        // Needed after a kill as well: until it is waited for, an ended child stays behind as a
        // zombie.
        int status = 0;
        waitpid(ch.pid, &status, 0);
        ch.pid = -1;
    }
    channels_.reset();
}

void RemoteEffect::EndWine() {
    // The exchange makes a second call without a new Wine start in between do nothing.
    if (!gWineStarted.exchange(false))
        return;
    const std::filesystem::path loader = wineLoader();
    // The server beside the loader comes first, so that both belong to the same Wine installation.
    std::filesystem::path server = loader.parent_path() / "wineserver";
    if (access(server.c_str(), X_OK) != 0)
        server = findProgram("wineserver", kWineFolders);
    if (server.empty())
        return;
    // An inherited WINEPREFIX is replaced, so that -k stops the server of the player's own prefix
    // and leaves the user's other Wine programs running.
    std::string prefix = "WINEPREFIX=" + WinePrefix().string();
    std::vector<std::string> env{prefix};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "WINEPREFIX=", 11) != 0)
            env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = server.string();
    std::string kill = "-k";
    char* argv[] = {program.data(), kill.data(), nullptr};
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return;
    const int pidfd = pidfdOpen(pid);
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        // The server command gets two seconds, then it is killed.
        if (poll(&p, 1, 2000) <= 0)
            ::kill(pid, SIGKILL);
        ::close(pidfd);
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

std::uint64_t RemoteEffect::EditorWindow() const {
    // 0 stands for no window; dispatch fills it in from the answer to effEditOpen.
    return channels_ ? channels_->editorWindow : 0;
}

void RemoteEffect::PlaceEditor(int x, int y) {
    if (Failed() || !channels_)
        return;
    Channels& ch = *channels_;
    // Waits for a running request to finish, so this belongs on the UI thread and not on the audio
    // thread.
    std::lock_guard lock(ch.control);
    hp::Frame f{};
    f.kind = hp::FrameKind::PlaceEditor;
    f.index = x;
    f.value = y;
    hp::Frame result{};
    if (!ch.ask(f, result))
        fail(ch.why());
}

// --- failing -------------------------------------------------------------------------------------

void RemoteEffect::fail(Failure why) noexcept {
    // Only the change from None succeeds, so the first reason is kept. The audio thread calls this
    // too, which is why it just sets the mark and leaves ending the process to Poll.
    Failure expected = Failure::None;
    failure_.compare_exchange_strong(expected, why, std::memory_order_acq_rel);
}

void RemoteEffect::Poll() {
    if (!channels_)
        return;
    Channels& ch = *channels_;
    if (Failed()) {
        // A hung host program is ended now; the audio thread only said so.
        if (ch.pid > 0) {
            kill(ch.pid, SIGKILL);
            int status = 0;
            waitpid(ch.pid, &status, 0);
            // Makes the next Poll and endHost skip the kill and the wait. The channels themselves
            // stay until endHost, as another thread may still be using them.
            ch.pid = -1;
        }
        return;
    }
    // This is how the end of the host program is noticed when no request or block is under way.
    if (!ch.alive()) {
        fail(Failure::Gone);
        return;
    }
    // What the plug-in reported from its other threads, in order.
    hp::SharedBlock& b = *ch.block;
    // The unsigned difference below stays right when the counters wrap. With 10 read and 300
    // claimed, 290 are open but there are only 256 slots, so reading goes on at 44 and reports 10
    // to 43 are lost.
    const std::uint32_t claims = b.reportClaims.load(std::memory_order_acquire);
    if (claims - ch.reportsRead > static_cast<std::uint32_t>(hp::kAutomateSlots))
        ch.reportsRead = claims - hp::kAutomateSlots; // older ones were overwritten
    while (ch.reportsRead != claims) {
        hp::QueuedReport& slot = b.reports[ch.reportsRead % hp::kAutomateSlots];
        // Claim 44 is readable once its slot's serial is 45; the added one keeps an untouched
        // slot, whose serial is 0, from looking like a finished claim 0. Stopping here, not
        // skipping, keeps the order, and the rest waits for the next Poll.
        if (slot.serial.load(std::memory_order_acquire) != ch.reportsRead + 1)
            break; // still being written
        // Copied out and counted before the callback runs, so that neither a slot written anew nor
        // a nested Poll can change or repeat this report.
        const hp::QueuedReport r{{}, slot.opcode, slot.index, slot.value, slot.opt, 0};
        ++ch.reportsRead;
        callback_(&standIn_, r.opcode, r.index, static_cast<VstIntPtr>(r.value), nullptr, r.opt);
    }
}

// --- the stand-in's functions --------------------------------------------------------------------

VstIntPtr RemoteEffect::dispatcherProc(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                       void* ptr, float opt) {
    return static_cast<RemoteEffect*>(e->object)->dispatch(opcode, index, value, ptr, opt);
}

void RemoteEffect::processReplacingProc(AEffect* e, float** in, float** out, VstInt32 frames) {
    static_cast<RemoteEffect*>(e->object)->process(in, out, frames, false);
}

void RemoteEffect::processProc(AEffect* e, float** in, float** out, VstInt32 frames) {
    // The older entry point adds to the output buffers where processReplacing overwrites them.
    static_cast<RemoteEffect*>(e->object)->process(in, out, frames, true);
}

void RemoteEffect::setParameterProc(AEffect* e, VstInt32 index, float value) {
    auto& self = *static_cast<RemoteEffect*>(e->object);
    if (self.Failed() || !self.channels_)
        return;
    Channels& ch = *self.channels_;
    // Off the UI thread a change is dropped while another request is running, since waiting could
    // stall the audio for as long as that request takes.
    std::unique_lock lock(ch.control, std::defer_lock);
    if (std::this_thread::get_id() == ch.uiThread)
        lock.lock();
    else if (!lock.try_lock())
        return;
    hp::Frame f{};
    f.kind = hp::FrameKind::SetParameter;
    f.index = index;
    f.number = value;
    hp::Frame result{};
    if (!ch.ask(f, result))
        self.fail(ch.why());
}

// 0 also stands for a failed host program, a busy control channel or a missing answer; the caller
// cannot tell these from a real 0.
float RemoteEffect::getParameterProc(AEffect* e, VstInt32 index) {
    auto& self = *static_cast<RemoteEffect*>(e->object);
    if (self.Failed() || !self.channels_)
        return 0.0f;
    Channels& ch = *self.channels_;
    std::unique_lock lock(ch.control, std::defer_lock);
    if (std::this_thread::get_id() == ch.uiThread)
        lock.lock();
    else if (!lock.try_lock())
        return 0.0f;
    hp::Frame f{};
    f.kind = hp::FrameKind::GetParameter;
    f.index = index;
    hp::Frame result{};
    if (!ch.ask(f, result)) {
        self.fail(ch.why());
        return 0.0f;
    }
    return result.number;
}

VstIntPtr RemoteEffect::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                 float opt) {
    if (Failed() || !channels_)
        return 0;
    Channels& ch = *channels_;
    hp::SharedBlock& b = *ch.block;
    const bool uiThread = std::this_thread::get_id() == ch.uiThread;
    // Sent before every block: it travels with the block.
    if (opcode == effSetBlockSizeAndSampleRate) {
        // No lock and no round trip: the next wake-up byte hands the values over. process also
        // derives its deadline from blockRate.
        b.blockFrames = static_cast<VstInt32>(value);
        b.blockRate = opt;
        return 0;
    }
    if (!uiThread && (opcode == effSetSampleRate || opcode == effMainsChanged)) {
        // A new rate found by the audio thread: the host program switches the plug-in off and
        // on around it before the next block.
        if (opcode == effSetSampleRate) {
            b.pendingRate = opt;
            // The host program goes by this count and not by the rate's value. The change also
            // makes the next block cold in process, which gives it the longer first deadline.
            ++b.rateSerial;
        }
        return 0;
    }
    std::unique_lock lock(ch.control, std::defer_lock);
    if (uiThread)
        lock.lock();
    else if (!lock.try_lock())
        return 0;

    hp::Frame f{};
    f.kind = hp::FrameKind::Dispatch;
    f.opcode = opcode;
    f.index = index;
    f.value = value;
    f.opt = opt;
    const hp::DataKind kind = ptr ? hp::DispatcherData(opcode) : hp::kNone;
    if (kind == hp::kRefuse)
        return 0;
    f.dataKind = kind;
    const void* data = nullptr;
    std::size_t size = 0;
    if (kind == hp::kTextIn) {
        data = ptr;
        // At most 1023 bytes, and the terminator is not sent.
        size = strnlen(static_cast<const char*>(ptr), hp::kTextRoom - 1);
    } else if (kind == hp::kChunkIn) {
        // The sign is tested before the cast; a negative size would otherwise turn into a huge
        // one. The upper limit is 64 MiB.
        if (value <= 0 || static_cast<std::uint64_t>(value) > hp::kMaxData)
            return 0;
        data = ptr;
        size = static_cast<std::size_t>(value);
    } else if (kind == hp::kWindow) {
        // The id fits into the frame, so no data follows. The editor's own window comes back in
        // the same field of the answer.
        f.value = reinterpret_cast<VstIntPtr>(ptr); // an X11 window id
    }
    const auto timeout = opcode == effOpen
                             ? std::chrono::duration_cast<Clock::duration>(kOpenTimeout)
                             : std::chrono::duration_cast<Clock::duration>(kRequestTimeout);
    auto deadline = Clock::now() + timeout;
    if (!ch.send(f, data, size, deadline)) {
        fail(ch.why());
        return 0;
    }
    hp::Frame in{};
    std::vector<char> reply;
    for (;;) {
        if (!ch.receive(in, reply, deadline)) {
            fail(ch.why());
            return 0;
        }
        // The structure's fields as the plug-in has them now (it may have changed its counts).
        AEffect& e = standIn_;
        // The audio thread reads the channel counts in process while this runs, hence atomic_ref.
        // Relaxed order is enough because each count is used by itself. Callback frames update
        // them as well, so callback_ already sees the new values.
        std::atomic_ref<VstInt32>(e.numPrograms)
            .store(in.fields.numPrograms, std::memory_order_relaxed);
        std::atomic_ref<VstInt32>(e.numParams)
            .store(in.fields.numParams, std::memory_order_relaxed);
        std::atomic_ref<VstInt32>(e.numInputs)
            .store(in.fields.numInputs, std::memory_order_relaxed);
        std::atomic_ref<VstInt32>(e.numOutputs)
            .store(in.fields.numOutputs, std::memory_order_relaxed);
        std::atomic_ref<VstInt32>(e.initialDelay)
            .store(in.fields.initialDelay, std::memory_order_relaxed);
        if (in.kind == hp::FrameKind::Result)
            break;
        // Any other kind means the two sides are out of step, and there is no way to find the next
        // answer.
        if (in.kind != hp::FrameKind::Callback) {
            fail(Failure::NoAnswer);
            return 0;
        }
        // A request of the plug-in on its main thread: our callback answers it.
        AEffect* who = published_.load(std::memory_order_acquire) ? &standIn_ : nullptr;
        hp::Frame answer{};
        answer.kind = hp::FrameKind::CallbackAnswer;
        std::vector<char> out;
        const auto v = static_cast<VstIntPtr>(in.value);
        // The control lock is held while callback_ runs and is not recursive, so the callback must
        // not send this plug-in a request from the same thread.
        switch (in.dataKind) {
        case hp::kTextIn:
            reply.push_back(0);
            answer.answer = callback_(who, in.opcode, in.index, v, reply.data(), in.opt);
            break;
        case hp::kTextOut: {
            // Zeroed and a full 1024 bytes long, so plain texts stay terminated; only the text
            // itself is sent back.
            std::vector<char> text(hp::kTextRoom, 0);
            answer.answer = callback_(who, in.opcode, in.index, v, text.data(), in.opt);
            out.assign(text.begin(), text.begin() + strnlen(text.data(), hp::kTextRoom - 1));
            break;
        }
        case hp::kTimeOut:
            // An address means nothing in the other process, so the record itself travels as data
            // and the answer 1 just says that there is one. kTextAnswer works the same way.
            if (auto* t = reinterpret_cast<const VstTimeInfo*>(
                    callback_(who, in.opcode, in.index, v, nullptr, in.opt))) {
                answer.answer = 1;
                out.assign(reinterpret_cast<const char*>(t),
                           reinterpret_cast<const char*>(t) + sizeof(VstTimeInfo));
            }
            break;
        case hp::kTextAnswer:
            if (auto* s = reinterpret_cast<const char*>(
                    callback_(who, in.opcode, in.index, v, nullptr, in.opt))) {
                answer.answer = 1;
                out.assign(s, s + strnlen(s, hp::kTextRoom - 1));
            }
            break;
        default:
            // Here the callback sees a null pointer, and only its number goes back.
            answer.answer = callback_(who, in.opcode, in.index, v, nullptr, in.opt);
            break;
        }
        // Time spent in our own callback must not count against the plug-in, so the wait starts
        // afresh after every callback.
        deadline = Clock::now() + timeout;
        if (!ch.send(answer, out.data(), out.size(), deadline)) {
            fail(ch.why());
            return 0;
        }
    }

    const auto result = static_cast<VstIntPtr>(in.answer);
    switch (kind) {
    case hp::kTextOut: {
        // The caller's buffer must hold 256 bytes: a reply of 300 is cut to 255, and the
        // terminator goes to index 255.
        const std::size_t n = std::min<std::size_t>(reply.size(), 255);
        if (n > 0) // an empty reply may have no storage at all
            std::memcpy(ptr, reply.data(), n);
        static_cast<char*>(ptr)[n] = 0;
        break;
    }
    case hp::kRectOut:
        // A reply of another size leaves the caller's pointer untouched.
        if (reply.size() == sizeof(ERect)) {
            std::memcpy(&ch.rect, reply.data(), sizeof(ERect));
            *static_cast<ERect**>(ptr) = &ch.rect;
        }
        break;
    case hp::kWindow:
        ch.editorWindow = static_cast<std::uint64_t>(in.value);
        break;
    case hp::kChunkOut:
        // Stored first, so that the caller's pointer stays valid until the next effGetChunk or the
        // end of the channels. The size received is returned in place of the answer field.
        ch.chunk = std::move(reply);
        *static_cast<void**>(ptr) = ch.chunk.empty() ? nullptr : ch.chunk.data();
        return static_cast<VstIntPtr>(ch.chunk.size());
    default:
        break;
    }
    return result;
}

void RemoteEffect::process(float** in, float** out, VstInt32 frames, bool accumulate) noexcept {
    const AEffect& e = standIn_;
    // The shared block has room for eight channels a side, so the counts reported by the plug-in
    // are limited before they serve as indices.
    const int inputs =
        std::clamp(std::atomic_ref<const VstInt32>(e.numInputs).load(std::memory_order_relaxed), 0,
                   hp::kMaxChannels);
    const int outputs =
        std::clamp(std::atomic_ref<const VstInt32>(e.numOutputs).load(std::memory_order_relaxed), 0,
                   hp::kMaxChannels);
    // Stands in for the plug-in when it cannot answer. With two inputs and four outputs, outputs 2
    // and 3 get input 0; without inputs the outputs are silent. Buffers used in place are left
    // alone.
    const auto passUnchanged = [&](int from, int count) {
        if (accumulate)
            return; // an accumulating caller keeps its outputs as they are
        for (int o = 0; o < outputs; ++o) {
            const float* source = inputs > 0 ? in[o < inputs ? o : 0] : nullptr;
            if (!source)
                std::fill_n(out[o] + from, count, 0.0f);
            else if (source != out[o])
                std::copy_n(source + from, count, out[o] + from);
        }
    };
    if (Failed() || !channels_ || frames <= 0) {
        passUnchanged(0, std::max(frames, 0));
        return;
    }
    Channels& ch = *channels_;
    hp::SharedBlock& b = *ch.block;
    // What the plug-in's other threads read: this block's time, rate and size.
    if (auto* time = reinterpret_cast<const VstTimeInfo*>(
            callback_(&standIn_, audioMasterGetTime, 0, 0, nullptr, 0.0f)))
        b.time = *time;
    b.hostSampleRate =
        static_cast<float>(callback_(&standIn_, audioMasterGetSampleRate, 0, 0, nullptr, 0.0f));
    b.hostBlockSize =
        static_cast<VstInt32>(callback_(&standIn_, audioMasterGetBlockSize, 0, 0, nullptr, 0.0f));
    // The fallbacks keep the division below from ever seeing a zero rate.
    const double rate =
        b.blockRate > 0.0f ? b.blockRate : (b.hostSampleRate > 0.0f ? b.hostSampleRate : 44100.0f);

    // A long request is cut to the block's size: 10000 frames go as 4096, 4096 and 1808, each with
    // its own wake-up and deadline.
    for (int from = 0; from < frames; from += hp::kMaxFrames) {
        const int count = std::min(frames - from, hp::kMaxFrames);
        for (int i = 0; i < inputs; ++i)
            std::copy_n(in[i] + from, count, b.in[i]);
        b.frames = count;
        b.inputs = inputs;
        b.outputs = outputs;
        const bool warm = ch.answeredRateSerial == b.rateSerial;
        // Twice the playing time of the samples, but at least 5 ms. At 48000 Hz, 512 frames get
        // about 21.3 ms, while 64 frames would get 2.7 ms and are raised to 5.
        const double seconds =
            warm ? std::max(2.0 * count / rate, kShortestDeadline) : kFirstBlockDeadline;
        const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(seconds));
        char wake = 'b';
        bool answered = ::write(ch.audioIn, &wake, 1) == 1 &&
                        ch.waitReadable(ch.audioOut, deadline) &&
                        ::read(ch.audioOut, &wake, 1) == 1;
        // An answer that comes too late leaves its byte in the FIFO. The latched failure keeps a
        // later block from taking that byte for its own.
        if (!answered) {
            fail(ch.why());
            // Pieces already answered keep the plug-in's sound; only the rest is passed on.
            passUnchanged(from, frames - from);
            return;
        }
        // Noted only after an answer, so a new rate keeps the long deadline until a block with it
        // has come through.
        ch.answeredRateSerial = b.rateSerial;
        for (int o = 0; o < outputs; ++o) {
            if (accumulate)
                for (int f = 0; f < count; ++f)
                    out[o][from + f] += b.out[o][f];
            else
                std::copy_n(b.out[o], count, out[o] + from);
        }
    }
}

} // namespace orvanta::vst
