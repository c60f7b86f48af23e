#include "plugins/winamp/WaWinClass.h"

#include "core/Playback.h"

#include <thread>

namespace orvanta::winamp {

namespace {
constexpr std::uint32_t LiveTag = 0x57415749; // "WAWI"
constexpr std::intptr_t VersionAnswer = 0x5010;

thread_local bool tInsideStage = false;

std::intptr_t playingState(const core::Playback& playback) {
    if (tInsideStage)
        return 1;
    switch (playback.engine().channelIsActive(playback.OutputStream())) {
    case engine::ActiveState::Playing:
        return 1;
    case engine::ActiveState::Paused:
        return 3;
    default:
        return 0;
    }
}
} // namespace

InsideDspStage::InsideDspStage() noexcept : outer_(tInsideStage) {
    tInsideStage = true;
}

InsideDspStage::~InsideDspStage() {
    tInsideStage = outer_;
}

WinampWindow::WinampWindow(core::Playback& playback, std::string title, QRect geometry,
                           QObject* owner)
    : QObject(owner), record_(new Record{{LiveTag}, {0}, this, nullptr}), playback_(playback),
      title_(std::move(title)), geometry_(geometry) {
    // Only the UI thread adds; askers walk the list without a lock.
    record_->next = records().load(std::memory_order_relaxed);
    records().store(record_, std::memory_order_release);
    setObjectName(QString::fromLatin1(WinampClassName));
}

std::atomic<WinampWindow::Record*>& WinampWindow::records() {
    static std::atomic<Record*> head{nullptr};
    return head;
}

WinampWindow::~WinampWindow() {
    // A module that kept the handle past its window now gets 0 instead of a freed title.
    record_->tag.store(0, std::memory_order_seq_cst);
    while (record_->askers.load(std::memory_order_seq_cst) > 0)
        std::this_thread::yield();
}

std::intptr_t WinampWindow::answer(const OrvantaDspWindow* handle, std::uint32_t message,
                                   std::uintptr_t wParam, std::intptr_t lParam) {
    // Nothing is read or written through a handle that is not one of ours.
    Record* record = records().load(std::memory_order_acquire);
    while (record && reinterpret_cast<const OrvantaDspWindow*>(record) != handle)
        record = record->next;
    if (!record)
        return 0;
    record->askers.fetch_add(1, std::memory_order_seq_cst);
    const std::intptr_t result = record->tag.load(std::memory_order_seq_cst) == LiveTag
                                     ? record->window->WinampWindowProc(message, wParam, lParam)
                                     : 0;
    record->askers.fetch_sub(1, std::memory_order_seq_cst);
    return result;
}

std::intptr_t WinampWindow::WinampWindowProc(std::uint32_t message, std::uintptr_t wParam,
                                             std::intptr_t lParam) const {
    if (message != ORVANTA_DSP_WM_USER)
        return 0; // what the default procedure answers to the messages a module might send
    switch (lParam) {
    case ORVANTA_DSP_QUERY_VERSION:
        return VersionAnswer;
    case ORVANTA_DSP_QUERY_PLAYING:
        return playingState(playback_);
    case ORVANTA_DSP_QUERY_LIST_LENGTH:
        return 1;
    case ORVANTA_DSP_QUERY_LIST_POSITION:
        return 0;
    case ORVANTA_DSP_QUERY_TRACK_INFO:
        switch (wParam) {
        case 0:
            return 44100;
        case 1:
            return 16;
        case 2:
            return 2;
        default:
            return 0;
        }
    case ORVANTA_DSP_QUERY_LIST_TITLE:
        // The title never changes after creation, so its text stays put while the window lives.
        return reinterpret_cast<std::intptr_t>(title_.c_str());
    default:
        return 0;
    }
}

WinampWindow* CreateWinampWindow(QObject* owner, core::Playback& playback, const std::string& title,
                                 int x, int y) {
    // There is no window class to register on this platform: the window is a plain object whose
    // procedure is WinampWindowProc, so creation cannot fail.
    std::string text = playback.TempoChannel() != 0 ? title : std::string(NoTrackTitle);
    return new WinampWindow(playback, std::move(text), QRect(x, y, 25, 25), owner);
}

} // namespace orvanta::winamp

// The entry point modules call; exported by the executable (see <orvanta/WinampDsp.h>).
extern "C" __attribute__((visibility("default"))) intptr_t
orvanta_dsp_send_message(OrvantaDspWindow* window, uint32_t message, uintptr_t wParam,
                         intptr_t lParam) {
    return orvanta::winamp::WinampWindow::answer(window, message, wParam, lParam);
}
