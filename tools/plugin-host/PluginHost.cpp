// orvanta-plugin-host: runs one VST 2 effect in a process of its own, for the player. Built twice
// from this file: natively, and for Windows (run by Wine) to host Windows DLLs. A plug-in that
// faults or hangs here takes only this process down; the player notices and plays on.
//
//   orvanta-plugin-host PLUGIN BLOCK REQUESTS ANSWERS AUDIO-IN AUDIO-OUT
//
// PLUGIN is the library, BLOCK the shared memory file, the other four the channels the player
// made (see plugins/vst/PluginHostProtocol.h). Under Wine the paths are Windows paths.
//
// Threads: the main thread reads the player's requests and calls the dispatcher (and runs the
// editor's window); the audio thread waits for a block, processes it and answers. The plug-in's
// requests on the main thread while the player waits for an answer travel to the player; those on
// other threads are answered here from the shared block.
#include "plugins/vst/PluginHostProtocol.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/ForeignCall.h"

#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace orvanta::vst;
namespace hp = orvanta::vst::hostprotocol;

namespace {

// --- the platform's pieces -----------------------------------------------------------------------

#ifdef _WIN32
using Handle = HANDLE;
using PathText = std::wstring;

bool readAll(Handle h, void* to, std::size_t n) {
    auto* at = static_cast<char*>(to);
    while (n > 0) {
        DWORD got = 0;
        const auto want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 20));
        if (!ReadFile(h, at, want, &got, nullptr) || got == 0)
            return false;
        at += got;
        n -= got;
    }
    return true;
}

bool writeAll(Handle h, const void* from, std::size_t n) {
    const auto* at = static_cast<const char*>(from);
    while (n > 0) {
        DWORD put = 0;
        const auto want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 20));
        if (!WriteFile(h, at, want, &put, nullptr) || put == 0)
            return false;
        at += put;
        n -= put;
    }
    return true;
}

Handle openChannel(const PathText& path, bool forWriting) {
    return CreateFileW(path.c_str(), forWriting ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}
bool valid(Handle h) {
    return h != INVALID_HANDLE_VALUE && h != nullptr;
}

void* mapBlock(const PathText& path) {
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    if (!mapping)
        return nullptr;
    return MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(hp::SharedBlock));
}

void* entryOf(const PathText& path) {
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module)
        return nullptr;
    FARPROC entry = GetProcAddress(module, "main");
    if (!entry)
        entry = GetProcAddress(module, "VSTPluginMain");
    return reinterpret_cast<void*>(entry);
}

[[noreturn]] void endNow(int code) {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    for (;;) {
    }
}

// A fault in the plug-in ends this process at once: no debugger, no dialog; the player sees it
// gone.
LONG WINAPI onUnhandled(EXCEPTION_POINTERS*) {
    endNow(3);
}

void prepareProcess() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(onUnhandled);
}

std::vector<PathText> arguments(int, char**) {
    int count = 0;
    LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<PathText> out;
    for (int i = 0; list && i < count; ++i)
        out.emplace_back(list[i]);
    return out;
}
#else
using Handle = int;
using PathText = std::string;

bool readAll(Handle h, void* to, std::size_t n) {
    auto* at = static_cast<char*>(to);
    while (n > 0) {
        const ssize_t got = ::read(h, at, n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

bool writeAll(Handle h, const void* from, std::size_t n) {
    const auto* at = static_cast<const char*>(from);
    while (n > 0) {
        const ssize_t put = ::write(h, at, n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        at += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

Handle openChannel(const PathText& path, bool forWriting) {
    return ::open(path.c_str(), (forWriting ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
}
bool valid(Handle h) {
    return h >= 0;
}

void* mapBlock(const PathText& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    void* at = mmap(nullptr, sizeof(hp::SharedBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    return at == MAP_FAILED ? nullptr : at;
}

void* entryOf(const PathText& path) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
    void* entry = dlsym(library, "main");
    if (!entry)
        entry = dlsym(library, "VSTPluginMain");
    return entry;
}

[[noreturn]] void endNow(int code) {
    _exit(code);
}

void prepareProcess() {
    // Ends with the player, and a fault leaves no core file behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    signal(SIGPIPE, SIG_IGN);
}

std::vector<PathText> arguments(int argc, char** argv) {
    return std::vector<PathText>(argv, argv + argc);
}
#endif

// --- the host ------------------------------------------------------------------------------------

struct Host {
    Handle requests{};
    Handle answers{};
    Handle audioIn{};
    Handle audioOut{};
    hp::SharedBlock* block = nullptr;
    AEffect* effect = nullptr;
    std::thread::id mainThread;
    int requestDepth = 0; // > 0 while the player waits for an answer of the main thread
    VstTimeInfo timeAnswer{};
    char directoryAnswer[hp::kTextRoom]{};
    std::vector<float> spare; // channels the plug-in has beyond the shared block's
#ifdef _WIN32
    HWND editor = nullptr; // the window the plug-in's editor lives in
#endif
};

Host host;

hp::EffectFields fieldsOf(const AEffect* e) {
    hp::EffectFields f{};
    if (!e)
        return f;
    f.magic = e->magic;
    f.numPrograms = e->numPrograms;
    f.numParams = e->numParams;
    f.numInputs = e->numInputs;
    f.numOutputs = e->numOutputs;
    f.flags = e->flags;
    f.initialDelay = e->initialDelay;
    f.uniqueID = e->uniqueID;
    f.version = e->version;
    return f;
}

void send(hp::Frame frame, const void* data, std::size_t size) {
    frame.dataSize = static_cast<std::uint32_t>(size);
    if (!writeAll(host.answers, &frame, sizeof frame) ||
        (size > 0 && !writeAll(host.answers, data, size)))
        endNow(4); // the player is gone
}

bool readFrame(hp::Frame& frame, std::vector<char>& data) {
    if (!readAll(host.requests, &frame, sizeof frame) || frame.dataSize > hp::kMaxData)
        return false;
    data.resize(frame.dataSize);
    return frame.dataSize == 0 || readAll(host.requests, data.data(), frame.dataSize);
}

#ifdef _WIN32
// Under Windows the requests arrive on a thread of their own, so that the main thread can run
// the editor's window messages while it waits for the next one.
struct Incoming {
    std::mutex lock;
    std::deque<std::pair<hp::Frame, std::vector<char>>> frames;
    bool ended = false;
    HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
};
Incoming incoming;

void readerLoop() {
    for (;;) {
        hp::Frame frame{};
        std::vector<char> data;
        const bool ok = readFrame(frame, data);
        {
            std::lock_guard guard(incoming.lock);
            if (ok)
                incoming.frames.emplace_back(frame, std::move(data));
            else
                incoming.ended = true;
        }
        SetEvent(incoming.ready);
        if (!ok)
            return;
    }
}

// `pump`: run window messages while waiting (only between requests: inside one, the plug-in
// is not entered again through its windows).
bool receive(hp::Frame& frame, std::vector<char>& data, bool pump = false) {
    for (;;) {
        {
            std::lock_guard guard(incoming.lock);
            if (!incoming.frames.empty()) {
                frame = incoming.frames.front().first;
                data = std::move(incoming.frames.front().second);
                incoming.frames.pop_front();
                return true;
            }
            if (incoming.ended)
                return false;
        }
        if (!pump) {
            WaitForSingleObject(incoming.ready, INFINITE);
            continue;
        }
        const DWORD woke =
            MsgWaitForMultipleObjects(1, &incoming.ready, FALSE, INFINITE, QS_ALLINPUT);
        if (woke == WAIT_OBJECT_0 + 1) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
    }
}

LRESULT CALLBACK editorProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_CLOSE)
        return 0; // the player closes the editor
    return DefWindowProcW(window, message, w, l);
}

void sizeEditor(int width, int height) {
    if (host.editor && width > 0 && height > 0)
        SetWindowPos(host.editor, nullptr, 0, 0, width, height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
#else
bool receive(hp::Frame& frame, std::vector<char>& data, bool = false) {
    return readFrame(frame, data);
}
#endif

void queueReport(VstInt32 opcode, VstInt32 index, VstIntPtr value, float opt) {
    hp::SharedBlock& b = *host.block;
    const std::uint32_t claim = b.reportClaims.fetch_add(1, std::memory_order_relaxed);
    hp::QueuedReport& slot = b.reports[claim % hp::kAutomateSlots];
    slot.opcode = opcode;
    slot.index = index;
    slot.value = value;
    slot.opt = opt;
    slot.serial.store(claim + 1, std::memory_order_release);
}

// A request of the plug-in answered here: from its audio or own threads, or while the player is
// not waiting.
VstIntPtr answerHere(VstInt32 opcode, VstInt32 index, VstIntPtr value, float opt) {
    const hp::SharedBlock& b = *host.block;
    switch (opcode) {
    case audioMasterVersion:
        return b.hostVersion;
    case audioMasterGetSampleRate:
        return static_cast<VstIntPtr>(b.hostSampleRate);
    case audioMasterGetBlockSize:
        return b.hostBlockSize;
    case audioMasterGetTime: {
        // Each thread its own copy: the player may be writing the next one.
        thread_local VstTimeInfo time{};
        time = b.time;
        return reinterpret_cast<VstIntPtr>(&time);
    }
    case audioMasterAutomate:
    case audioMasterSizeWindow:
#ifdef _WIN32
        if (opcode == audioMasterSizeWindow && std::this_thread::get_id() == host.mainThread)
            sizeEditor(index, static_cast<int>(value));
#endif
        queueReport(opcode, index, value, opt);
        return opcode == audioMasterSizeWindow ? 1 : 0;
    default:
        return 0;
    }
}

void serve(hp::Frame& frame, std::vector<char>& data);

// A request of the plug-in on the main thread while the player waits: the player's callback
// answers it.
VstIntPtr forward(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    // The time and the directory come back by address whatever ptr is.
    hp::DataKind kind = hp::CallbackData(opcode);
    if (!ptr && kind != hp::kTimeOut && kind != hp::kTextAnswer)
        kind = hp::kNone;
    if (kind == hp::kRefuse)
        return 0;
    hp::Frame out{};
    out.kind = hp::FrameKind::Callback;
    out.opcode = opcode;
    out.index = index;
    out.value = value;
    out.opt = opt;
    out.dataKind = kind;
    out.fields = fieldsOf(host.effect);
    if (kind == hp::kTextIn) {
        const char* text = static_cast<const char*>(ptr);
        send(out, text, strnlen(text, hp::kTextRoom - 1));
    } else {
        send(out, nullptr, 0);
    }
    hp::Frame in{};
    std::vector<char> data;
    for (;;) {
        if (!receive(in, data))
            endNow(4);
        if (in.kind == hp::FrameKind::CallbackAnswer)
            break;
        serve(in, data); // a request the player made while answering
    }
    switch (kind) {
    case hp::kTextOut: {
        // Vendor and product texts: the plug-in's buffer holds 64 characters.
        const std::size_t n = std::min<std::size_t>(data.size(), 63);
        std::memcpy(ptr, data.data(), n);
        static_cast<char*>(ptr)[n] = 0;
        return static_cast<VstIntPtr>(in.answer);
    }
    case hp::kTimeOut:
        if (in.answer == 0 || data.size() != sizeof(VstTimeInfo))
            return 0;
        std::memcpy(&host.timeAnswer, data.data(), sizeof(VstTimeInfo));
        return reinterpret_cast<VstIntPtr>(&host.timeAnswer);
    case hp::kTextAnswer: {
        if (in.answer == 0)
            return 0;
        const std::size_t n = std::min<std::size_t>(data.size(), hp::kTextRoom - 1);
        std::memcpy(host.directoryAnswer, data.data(), n);
        host.directoryAnswer[n] = 0;
        return reinterpret_cast<VstIntPtr>(host.directoryAnswer);
    }
    default:
        return static_cast<VstIntPtr>(in.answer);
    }
}

VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                       float opt) {
    if (std::this_thread::get_id() == host.mainThread && host.requestDepth > 0) {
#ifdef _WIN32
        if (opcode == audioMasterSizeWindow)
            sizeEditor(index, static_cast<int>(value));
#endif
        return forward(opcode, index, value, ptr, opt);
    }
    return answerHere(opcode, index, value, opt);
}

VstIntPtr dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    if (!host.effect || !host.effect->dispatcher)
        return 0;
    AEffect* e = host.effect;
#ifdef _WIN32
    return e->dispatcher(e, opcode, index, value, ptr, opt);
#else
    // As in the player's own process: a fault in a request makes it answer 0 (an editor that
    // finds no display, say). A fault while processing ends this process.
    VstIntPtr answer = 0;
    orvanta::platform::PluginFpEnvironment fp;
    if (!orvanta::platform::GuardedCall(
            [&] { answer = e->dispatcher(e, opcode, index, value, ptr, opt); }))
        answer = 0;
    return answer;
#endif
}

void answer(hp::Frame result, const void* data, std::size_t size) {
    result.kind = hp::FrameKind::Result;
    result.fields = fieldsOf(host.effect);
    send(result, data, size);
}

#ifdef _WIN32
VstIntPtr openEditor(VstInt32 index, float opt, std::int64_t& x11Window) {
    static const bool registered = [] {
        WNDCLASSW type{};
        type.lpfnWndProc = editorProc;
        type.hInstance = GetModuleHandleW(nullptr);
        type.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        type.lpszClassName = L"OrvantaPluginEditor";
        return RegisterClassW(&type) != 0;
    }();
    x11Window = 0;
    if (!registered)
        return 0;
    ERect* rect = nullptr;
    dispatch(effEditGetRect, 0, 0, &rect, 0.0f);
    const int width = rect && rect->right > rect->left ? rect->right - rect->left : 400;
    const int height = rect && rect->bottom > rect->top ? rect->bottom - rect->top : 300;
    if (!host.editor)
        host.editor = CreateWindowExW(0, L"OrvantaPluginEditor", L"VST", WS_POPUP, 0, 0, width,
                                      height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!host.editor)
        return 0; // no display
    const VstIntPtr answer = dispatch(effEditOpen, index, 0, host.editor, opt);
    ShowWindow(host.editor, SW_SHOWNA);
    UpdateWindow(host.editor);
    x11Window = reinterpret_cast<std::intptr_t>(GetPropA(host.editor, "__wine_x11_whole_window"));
    return answer;
}
#endif

void serveDispatch(const hp::Frame& request, std::vector<char>& data) {
    hp::Frame result{};
    const VstInt32 op = request.opcode;
    const VstInt32 index = request.index;
    const auto value = static_cast<VstIntPtr>(request.value);
    const float opt = request.opt;
    switch (request.dataKind) {
    case hp::kTextIn: {
        data.push_back(0);
        result.answer = dispatch(op, index, value, data.data(), opt);
        answer(result, nullptr, 0);
        return;
    }
    case hp::kTextOut: {
        std::vector<char> text(hp::kTextRoom, 0);
        result.answer = dispatch(op, index, value, text.data(), opt);
        answer(result, text.data(), strnlen(text.data(), hp::kTextRoom - 1));
        return;
    }
    case hp::kRectOut: {
        ERect* rect = nullptr;
        result.answer = dispatch(op, index, value, &rect, opt);
        answer(result, rect, rect ? sizeof(ERect) : 0);
        return;
    }
    case hp::kChunkOut: {
        void* chunk = nullptr;
        result.answer = dispatch(op, index, value, &chunk, opt);
        const bool sized = chunk && result.answer > 0 && result.answer <= hp::kMaxData;
        answer(result, chunk, sized ? static_cast<std::size_t>(result.answer) : 0);
        return;
    }
    case hp::kChunkIn:
        result.answer = dispatch(op, index, static_cast<VstIntPtr>(data.size()), data.data(), opt);
        answer(result, nullptr, 0);
        return;
    case hp::kWindow:
        // A native plug-in gets the player's window itself: X11 windows are shared between
        // processes.
#ifdef _WIN32
        // A Windows plug-in gets a window of ours; the player places Wine's X11 window of it
        // into its own (its id in `value`, 0 when there is none).
        result.answer = openEditor(index, opt, result.value);
#else
        result.answer = dispatch(op, index, 0, reinterpret_cast<void*>(value), opt);
#endif
        answer(result, nullptr, 0);
        return;
    default:
        result.answer = dispatch(op, index, value, nullptr, opt);
#ifdef _WIN32
        if (op == effEditClose && host.editor) {
            DestroyWindow(host.editor);
            host.editor = nullptr;
        }
#endif
        if (op == effClose)
            host.effect = nullptr; // nothing may reach a closed plug-in
        answer(result, nullptr, 0);
        return;
    }
}

void serve(hp::Frame& frame, std::vector<char>& data) {
    ++host.requestDepth;
    switch (frame.kind) {
    case hp::FrameKind::Dispatch:
        serveDispatch(frame, data);
        break;
    case hp::FrameKind::SetParameter: {
        if (host.effect && host.effect->setParameter)
            host.effect->setParameter(host.effect, frame.index, frame.number);
        answer(hp::Frame{}, nullptr, 0);
        break;
    }
    case hp::FrameKind::GetParameter: {
        hp::Frame result{};
        if (host.effect && host.effect->getParameter)
            result.number = host.effect->getParameter(host.effect, frame.index);
        answer(result, nullptr, 0);
        break;
    }
    case hp::FrameKind::PlaceEditor:
        // Wine takes pointer positions on the screen as relative to where it believes its
        // window is: the player placed the window into its own and tells us where it is now.
#ifdef _WIN32
        if (host.editor)
            SetWindowPos(host.editor, nullptr, frame.index, static_cast<int>(frame.value), 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
#endif
        answer(hp::Frame{}, nullptr, 0);
        break;
    case hp::FrameKind::Quit:
        endNow(0);
    default:
        endNow(5); // the player and this program do not speak the same protocol
    }
    --host.requestDepth;
}

void audioLoop() {
    hp::SharedBlock& b = *host.block;
    std::uint32_t rateSerial = b.rateSerial;
    float* inputs[256];
    float* outputs[256];
    for (;;) {
        char wake = 0;
        if (!readAll(host.audioIn, &wake, 1))
            endNow(4);
        AEffect* e = host.effect;
        if (e) {
            if (b.rateSerial != rateSerial) {
                rateSerial = b.rateSerial;
                e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.0f);
                e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, b.pendingRate);
                e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
            }
            if (b.blockFrames > 0)
                e->dispatcher(e, effSetBlockSizeAndSampleRate, 0, b.blockFrames, nullptr,
                              b.blockRate);
            const int frames = std::clamp(b.frames, 0, hp::kMaxFrames);
            const int ins = std::clamp(e->numInputs, 0, 256);
            const int outs = std::clamp(e->numOutputs, 0, 256);
            for (int i = 0; i < ins; ++i)
                inputs[i] = i < hp::kMaxChannels && i < b.inputs ? b.in[i] : host.spare.data();
            for (int o = 0; o < outs; ++o)
                outputs[o] = o < hp::kMaxChannels ? b.out[o] : host.spare.data();
            if (frames > 0 && e->processReplacing)
                e->processReplacing(e, inputs, outputs, frames);
        }
        if (!writeAll(host.audioOut, &wake, 1))
            endNow(4);
    }
}

} // namespace

int main(int argc, char** argv) {
    prepareProcess();
    const std::vector<PathText> args = arguments(argc, argv);
    if (args.size() < 7) {
        std::fprintf(stderr, "orvanta-plugin-host: runs a plug-in for the Orvanta player\n");
        return 2;
    }
    host.mainThread = std::this_thread::get_id();
    host.block = static_cast<hp::SharedBlock*>(mapBlock(args[2]));
    host.requests = openChannel(args[3], false);
    host.answers = openChannel(args[4], true);
    host.audioIn = openChannel(args[5], false);
    host.audioOut = openChannel(args[6], true);
    if (!host.block || !valid(host.requests) || !valid(host.answers) || !valid(host.audioIn) ||
        !valid(host.audioOut) || host.block->magic != hp::kBlockMagic ||
        host.block->version != hp::kVersion)
        return 2;
    host.spare.assign(hp::kMaxFrames, 0.0f);
#ifdef _WIN32
    std::thread reader(readerLoop);
    reader.detach();
#endif

    hp::Frame hello{};
    hello.kind = hp::FrameKind::Hello;
    // The entry point may already ask the player things: answered as during a request.
    ++host.requestDepth;
    if (void* entry = entryOf(args[1]))
        host.effect = reinterpret_cast<VstEntryProc>(entry)(&hostCallback);
    --host.requestDepth;
    hello.fields = fieldsOf(host.effect);
    hello.fields.status = host.effect ? hp::kLoaded : hp::kNotLoadable;
    send(hello, nullptr, 0);
    if (!host.effect)
        endNow(0);

    std::thread audio(audioLoop);
    audio.detach();

    hp::Frame frame{};
    std::vector<char> data;
    while (receive(frame, data, true))
        serve(frame, data);
    endNow(0); // the player is gone
}
