#pragma once
// WinampWindow: the host window that DSP modules send their queries to. A module gets the opaque
// handle of one in hwndParent and calls orvanta_dsp_send_message() (exported by the executable,
// declared in <orvanta/WinampDsp.h>) with it. The main window makes one at start-up that lives
// for the whole run; every start of a module makes one more, owned by the effect manager.
//
// Threading: create and destroy on the UI thread. WinampWindowProc (and so the exported entry)
// answers on the calling thread, from any thread: the answers are fixed values, the engine's
// playing state and the title, which never changes after creation. A module that asks from
// inside ModifySamples therefore never waits for the UI thread, and the UI thread may wait for
// that call to end (stop does) without a deadlock. Inside the DSP stage the playing state is
// answered without asking the engine, so the audio path takes no lock (the engine only pulls a
// playing stream, so the answer there is "playing").

#include <orvanta/WinampDsp.h>

#include <QObject>
#include <QRect>

#include <atomic>
#include <cstdint>
#include <string>

namespace orvanta::core {
class Playback;
}

namespace orvanta::winamp {

inline constexpr char WinampClassName[] = "Winamp v1.x";
inline constexpr char NoTrackTitle[] = "Winamp 5.10";

class WinampWindow : public QObject {
    Q_OBJECT
public:
    WinampWindow(core::Playback& playback, std::string title, QRect geometry, QObject* owner);
    ~WinampWindow() override;

    // The handle modules get in hwndParent. It stays valid memory for the rest of the run, so a
    // module's thread that asks after the window is gone gets 0.
    OrvantaDspWindow* handle() { return reinterpret_cast<OrvantaDspWindow*>(record_); }
    // The answer of the window behind a handle; 0 for a null handle or one that is not (or no
    // longer) a window of ours. The window is not destroyed while an answer is being made.
    static std::intptr_t answer(const OrvantaDspWindow* handle, std::uint32_t message,
                                std::uintptr_t wParam, std::intptr_t lParam);

    const std::string& title() const { return title_; }
    QRect geometry() const { return geometry_; }

    // Answers one message (WM_USER queries by lParam; everything else 0).
    std::intptr_t WinampWindowProc(std::uint32_t message, std::uintptr_t wParam,
                                   std::intptr_t lParam) const;

private:
    // What the handle points at: a tag that says "a live window of ours" and the way back.
    // Never freed (a few bytes per module start): a thread of a module may still hold the
    // handle when the window is long gone. The destructor clears the tag and then waits for the
    // answers under way (quick: none calls into a plug-in); both sides use sequentially
    // consistent order, so either the asker sees the tag cleared or the destructor sees it.
    struct Record {
        std::atomic<std::uint32_t> tag;
        std::atomic<int> askers{0};
        const WinampWindow* window;
        Record* next; // every record made, newest first, so a handle is checked before use
    };
    static std::atomic<Record*>& records();
    Record* record_;
    core::Playback& playback_;
    const std::string title_;
    const QRect geometry_;
};

// Makes one window owned by `owner` (destroyed with it) at (x, y), 25 x 25. Its title is `title`
// while a track is open, otherwise "Winamp 5.10".
WinampWindow* CreateWinampWindow(QObject* owner, core::Playback& playback, const std::string& title,
                                 int x, int y);

// Marks the calling thread as running a module's ModifySamples for its lifetime.
class InsideDspStage {
public:
    InsideDspStage() noexcept;
    ~InsideDspStage();
    InsideDspStage(const InsideDspStage&) = delete;
    InsideDspStage& operator=(const InsideDspStage&) = delete;

private:
    bool outer_;
};

} // namespace orvanta::winamp
