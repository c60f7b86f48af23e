#pragma once
// One user stream: the ring its procedure fills, its play state, its rate and volume attributes,
// and the rate converter that turns it into device frames.
//
// Threading, by member group:
// - construction and destruction: UI thread (the converter is made here, never on the device
//   thread); the stream must already be out of the mixer when it is destroyed.
// - refill(), retire(): the update thread calls refill(); retire() (UI thread) waits until no
//   refill runs and makes sure the procedure is never called again.
// - mixInto(): the device thread only. It never allocates, locks, logs or waits.
// - everything else: any thread, lock-free (atomics), except requestFlush()/requestRestart()
//   which wait for a running procedure so that what it writes is dropped too.

#include "engine/EngineTypes.h"
#include "engine/output/Downmix.h"
#include "engine/output/SlidingValue.h"
#include "engine/output/SpscRing.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace orvanta::engine::output {

class RateConverter;

class UserStream {
public:
    static constexpr std::uint32_t kMinFrequency = 100;
    static constexpr std::uint32_t kMaxFrequency = 100000;
    static constexpr std::uint32_t kMaxChannels = kMaxDownmixChannels;

    UserStream(Handle handle, std::uint32_t frequency, std::uint32_t channels, std::uint32_t flags,
               StreamProc proc, void* user, std::uint32_t bufferMs, std::uint32_t deviceRate);
    ~UserStream();
    UserStream(const UserStream&) = delete;
    UserStream& operator=(const UserStream&) = delete;

    Handle handle() const noexcept { return handle_; }
    ChannelInfo info() const;
    std::uint32_t frameBytes() const noexcept { return frameBytes_; }

    // --- update thread ------------------------------------------------------------------------
    // Asks the procedure for as many whole frames as the ring has room for. Returns the bytes
    // it got.
    std::uint32_t refill();

    // --- UI thread ----------------------------------------------------------------------------
    // After this returns the procedure is not running and is never called again.
    void retire();
    bool play(bool restart);
    void pause() noexcept { state_.store(ActiveState::Paused, std::memory_order_release); }
    void stop() noexcept { state_.store(ActiveState::Stopped, std::memory_order_release); }
    // Also callable from inside this stream's own procedure: then what the procedure writes
    // in this call is kept and everything written before it is dropped. True when called from
    // outside it (a seek: nothing of the old sound is wanted, not even what the device holds).
    bool requestFlush();

    // --- any thread ---------------------------------------------------------------------------
    ActiveState state() const noexcept { return state_.load(std::memory_order_acquire); }
    // What the engine reports: a playing stream whose ring ran dry in the last mix (its
    // procedure has nothing more, e.g. at the end of a track once all it gave has been heard)
    // is Stalled. A stream that was just told to play is Playing, not Stalled, until its
    // procedure has first been asked.
    ActiveState reportedState() const noexcept {
        const ActiveState s = state();
        return s == ActiveState::Playing && stalled_.load(std::memory_order_acquire)
                   ? ActiveState::Stalled
                   : s;
    }
    std::uint64_t position() const noexcept { return heardBytes_.load(std::memory_order_acquire); }
    // Bytes the procedure has given that the mixer has not taken yet (what a flush can still
    // replace). Counted from the last byte taken, so a flush in progress does not change it.
    std::uint64_t unheardBytes() const noexcept {
        return ring_.writeMark() - takenMark_.load(std::memory_order_acquire);
    }
    // How long what the ring holds lasts at the stream's present rate, and how long a full
    // ring lasts: the update thread refills a well-filled ring less often.
    double heldSeconds(std::uint64_t clock) const noexcept {
        return static_cast<double>(unheardBytes()) / frameBytes_ / playingRate(clock);
    }
    double ringSeconds(std::uint64_t clock) const noexcept {
        return static_cast<double>(ring_.capacity()) / frameBytes_ / playingRate(clock);
    }
    // A flush was asked for and the old sound is not gone yet.
    bool flushInProgress() const noexcept {
        return flushMark_.load(std::memory_order_acquire) != kNoRequest ||
               fadingOutNow_.load(std::memory_order_acquire);
    }
    SlidingValue& frequency() noexcept { return frequency_; }
    SlidingValue& volume() noexcept { return volume_; }
    const SlidingValue& frequency() const noexcept { return frequency_; }
    const SlidingValue& volume() const noexcept { return volume_; }

    // --- device thread ------------------------------------------------------------------------
    // Adds `frames` stereo device frames of this stream into `out`; `clock` is the device frame
    // of out[0], used for the slides. True when a gap began in this call: the ring ran dry after
    // sound (the procedure was late, or has nothing more at the end of a track).
    bool mixInto(float* out, std::size_t frames, std::uint64_t clock) noexcept;

private:
    static constexpr std::uint64_t kNoRequest = ~std::uint64_t{0};

    double playingRate(std::uint64_t clock) const noexcept {
        return std::max(1.0, static_cast<double>(frequency_.valueAt(clock)));
    }

    void applyRequests() noexcept;
    // At a block's start: once the fade-out of a flush is silent, drops the old sound.
    void finishFadeOut() noexcept;
    // Converts up to `frames` whole frames from the ring into the converter's input; returns
    // how many it took.
    std::size_t pullFromRing(std::size_t frames) noexcept;

    const Handle handle_;
    const std::uint32_t sourceRate_;
    const std::uint32_t channels_;
    const std::uint32_t flags_;
    const std::uint32_t frameBytes_;
    const std::uint32_t deviceRate_;
    const StreamProc proc_;
    void* const user_;
    const DownmixWeights downmix_;

    SpscRing<std::uint8_t> ring_;
    std::atomic<ActiveState> state_{ActiveState::Stopped};
    std::atomic<bool> stalled_{false};
    // Set by the first refill after play(): until then the mixer leaves the stream alone, so
    // it neither starts with a gap nor reads as run dry before its procedure had a chance.
    std::atomic<bool> primed_{false};
    std::atomic<std::uint64_t> heardBytes_{0};
    std::atomic<std::uint64_t> takenMark_{0};            // ring mark after the last byte taken
    std::atomic<bool> fadingOutNow_{false};              // the device thread's pendingFlush_ is set
    std::atomic<std::thread::id> procThread_{};          // the thread inside the procedure, if any
    std::atomic<std::uint64_t> flushMark_{kNoRequest};   // drop what was written before it
    std::atomic<bool> flushFromProcedure_{false};        // that flush may wait to cross-fade
    std::atomic<std::uint64_t> restartMark_{kNoRequest}; // the same at once, and start over
    SlidingValue frequency_;
    SlidingValue volume_{1.0f};

    // Held while the procedure runs, so retire() and the flush can wait for it.
    std::mutex procMutex_;
    bool retired_ = false; // under procMutex_

    // Device-thread state (touched by no other thread once the stream is in the mixer).
    std::unique_ptr<RateConverter> converter_;
    std::vector<std::uint8_t> rawScratch_;
    std::vector<float> converted_; // converter output, stream channels
    SlidingValue::Snapshot frequencyNow_;
    SlidingValue::Snapshot volumeNow_;
    // A flush fades the old sound out, drops it, and fades the new sound in: while a flush is
    // pending the gain falls, otherwise it rises back to 1.
    float fadeGain_ = 1.0f;
    // When the new sound is already buffered as a flush begins, the two overlap instead: the
    // old sound's next frames are rendered into tail_ (stereo, with their falling gain) and
    // played under the new one as it rises, so a steady sound has no dip.
    // At a block's start while a flush is pending: cross-fades once enough new sound is
    // buffered to last until the next refill (`coming`: device frames still to mix in this
    // call); meanwhile the old sound plays on, up to a limit, after which (or when the old
    // sound is about to run out) it fades out and the new one fades in after it.
    void beginCrossFade(std::size_t coming, std::size_t block) noexcept;
    bool fadeBegun_ = false;      // the fade-out of a pending flush is under way
    std::size_t flushWaited_ = 0; // device frames the pending flush has waited for new sound
    void toStereo(const float* from, float& left, float& right) const noexcept;
    std::vector<float> tailScratch_; // converter output for the tail, stream channels
    std::vector<float> tail_;
    std::size_t tailFrames_ = 0;
    std::size_t tailPos_ = 0;
    std::uint64_t pendingFlush_ = kNoRequest; // dropped once the fade-out is silent
    bool fadingOut() const noexcept { return pendingFlush_ != kNoRequest; }
};

} // namespace orvanta::engine::output
