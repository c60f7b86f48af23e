#pragma once
// A plug-in that runs in the plug-in host program (a process of its own; Windows DLLs under
// Wine), seen by the host component through a stand-in plug-in structure whose dispatcher,
// parameter and processing functions carry every call across. Everything above (programs,
// chunks, the state file, the bridge) drives the stand-in as it drives a plug-in in the process.
//
// Faults: when the host program ends, or leaves a request or a block unanswered (a block within
// twice its duration, a request within kRequestTimeout), the plug-in is failed for good: every
// later call answers 0 at once, blocks pass unchanged, and Failed() says so. The host program is
// ended then, and always within 2 s when the stand-in goes away.
//
// Threading: Start, the destructor and Poll on the UI thread (the thread that started it). The
// stand-in's dispatcher serves the UI thread over the control channel (one request at a time, a
// mutex); on other threads it carries only the block size and the sample rate (in the shared
// block, for the next block) and answers 0 to the rest when the UI thread is busy with a request.
// processReplacing runs on one thread at a time (the bridge's gate): one wake-up each way, no
// allocation, no lock. Failed() on any thread.

#include "plugins/vst/VstDefinitions.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace orvanta::vst {

// The text shown when a 32-bit Windows DLL is chosen (this machine runs 64-bit DLLs only).
inline constexpr const char* k32BitPlugin = "这是32位的VST插件, 本程序只能加载64位的VST插件!";
inline constexpr const char* kNoWine = "找不到Wine (wine64), 无法加载Windows的VST插件!";
inline constexpr const char* kNoHostProgram = "找不到插件进程程序 orvanta-plugin-host!";
inline constexpr const char* kHostHung = "插件进程没有响应, VST音效已关闭。";
inline constexpr const char* kHostGone = "插件进程已意外退出, VST音效已关闭。";

class RemoteEffect {
public:
    enum class Kind { Native, Windows };
    enum class Failure { None, NoAnswer, Gone };

    static constexpr std::chrono::milliseconds kRequestTimeout{2000};

    // Starts the host program for the plug-in file and waits for it to load the plug-in; the
    // plug-in's entry point gets its requests answered by `callback`. Null when it could not:
    // `error` is then a text for the user, or empty for a file that is no plug-in. `preparing`
    // runs first when Wine makes its prefix (the first Windows plug-in: some seconds).
    static std::unique_ptr<RemoteEffect> Start(const std::string& fileName, Kind kind,
                                               AudioMasterCallback callback, std::string& error,
                                               const std::function<void()>& preparing = {});
    ~RemoteEffect();
    RemoteEffect(const RemoteEffect&) = delete;
    RemoteEffect& operator=(const RemoteEffect&) = delete;

    // The stand-in structure; published to the callback once Start returned.
    AEffect* Effect() { return &standIn_; }

    // The X11 window Wine made for a Windows plug-in's editor at its last effEditOpen (the window
    // to place into the player's), or 0. UI thread.
    std::uint64_t EditorWindow() const;
    // Tells Wine where on the screen the editor's window now is (it moves it there in its own
    // terms; the caller puts the X11 window back where it belongs). UI thread.
    void PlaceEditor(int x, int y);

    bool Failed() const { return failure_.load(std::memory_order_acquire) != Failure::None; }
    Failure Why() const { return failure_.load(std::memory_order_acquire); }
    // UI thread: notices a host program that ended while nobody asked, and hands the plug-in's
    // parameter changes and size requests from its other threads to the callback.
    void Poll();

    // Windows DLLs always run here; files of other kinds when the user asks for it.
    static bool IsWindowsPlugin(const std::string& fileName);
    // The private Wine prefix: $XDG_DATA_HOME/orvanta/wine (~/.local/share/orvanta/wine).
    static std::filesystem::path WinePrefix();
    // Ends the Wine server of our prefix (at exit; waits at most 2 s). Nothing when no Windows
    // plug-in ran.
    static void EndWine();

private:
    RemoteEffect() = default;
    struct Channels;

    static VstIntPtr dispatcherProc(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                    void* ptr, float opt);
    static void processReplacingProc(AEffect* e, float** in, float** out, VstInt32 frames);
    static void processProc(AEffect* e, float** in, float** out, VstInt32 frames);
    static void setParameterProc(AEffect* e, VstInt32 index, float value);
    static float getParameterProc(AEffect* e, VstInt32 index);

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
    void process(float** in, float** out, VstInt32 frames, bool accumulate) noexcept;
    void fail(Failure why) noexcept;
    void endHost();

    AEffect standIn_{};
    AudioMasterCallback callback_ = nullptr;
    std::unique_ptr<Channels> channels_;
    std::atomic<Failure> failure_{Failure::None};
    std::atomic<bool> published_{false};
};

} // namespace orvanta::vst
