#include "engine/output/UserStream.h"

#include "engine/output/RateConverter.h"

#include <algorithm>
#include <cstring>

namespace orvanta::engine::output {

namespace {
// The mixer works in blocks this small so that a rate slide changes the ratio every 1.5 ms and a
// volume slide is applied per sample: neither can click.
constexpr std::size_t kBlockFrames = 64;
// Input waiting for the converter: enough for a block at the highest rate (100 kHz into
// 44.1 kHz needs about 150 frames) with the stretch of the lowest.
constexpr std::size_t kStagedFrames = 2048;
constexpr std::size_t kPullFrames = 512; // at most this many frames leave the ring at once
// A flush (a seek) fades the old sound out and the new one in over this many frames each
// (about 3 ms): long enough not to click, short enough that the seek is heard at once.
constexpr float kFlushFadeFrames = 128.0f;
constexpr std::size_t kTailFrames = 128;
// How long a flush waits for enough new sound to cross-fade with (about 35 ms at 44.1 kHz),
// and how much more than the rest of the device's call that is: right after a cross-fade the
// stream holds only the new sound, which must last until the update thread refills it even on
// a busy machine.
constexpr std::size_t kMaxFlushWait = 1536;
constexpr std::size_t kRefillMargin = 768;

std::size_t ringBytes(std::uint32_t rate, std::uint32_t frameBytes, std::uint32_t bufferMs) {
    const std::uint64_t frames = std::max<std::uint64_t>(std::uint64_t{rate} * bufferMs / 1000, 1);
    return static_cast<std::size_t>(frames * frameBytes);
}
} // namespace

UserStream::UserStream(Handle handle, std::uint32_t frequency, std::uint32_t channels,
                       std::uint32_t flags, StreamProc proc, void* user, std::uint32_t bufferMs,
                       std::uint32_t deviceRate)
    : handle_(handle), sourceRate_(frequency), channels_(channels), flags_(flags),
      frameBytes_(channels * 2), deviceRate_(deviceRate), proc_(proc), user_(user),
      downmix_(downmixWeights(channels)), ring_(ringBytes(frequency, channels * 2, bufferMs)),
      frequency_(static_cast<float>(frequency)),
      converter_(std::make_unique<RateConverter>(channels, kStagedFrames)),
      rawScratch_(kPullFrames * channels * 2), converted_(kBlockFrames * channels),
      tailScratch_(kTailFrames * channels), tail_(kTailFrames * 2) {
    frequencyNow_ = frequency_.load();
    volumeNow_ = volume_.load();
}

UserStream::~UserStream() = default;

ChannelInfo UserStream::info() const {
    ChannelInfo info;
    info.frequency = sourceRate_;
    info.channels = channels_;
    info.flags = flags_;
    info.type = TypeUserStream;
    return info;
}

std::uint32_t UserStream::refill() {
    std::lock_guard lock(procMutex_);
    if (retired_ || state() != ActiveState::Playing)
        return 0;
    decltype(ring_)::Piece first{}, second{};
    ring_.freePieces(first, second);
    std::uint32_t total = 0;
    for (const auto& piece : {first, second}) {
        // whole frames only, so the procedure is asked in the units it produces
        const auto ask = static_cast<std::uint32_t>(piece.size - piece.size % frameBytes_);
        if (ask == 0)
            continue;
        procThread_.store(std::this_thread::get_id(), std::memory_order_release);
        const std::uint32_t got = std::min(proc_(handle_, piece.data, ask, user_), ask);
        procThread_.store(std::thread::id{}, std::memory_order_release);
        ring_.commit(got);
        total += got;
        if (got < ask)
            break; // the procedure has no more for now; it is asked again next period
    }
    // Sound that a pending flush or restart will drop does not count as the first fill.
    if (flushMark_.load(std::memory_order_acquire) == kNoRequest &&
        restartMark_.load(std::memory_order_acquire) == kNoRequest)
        primed_.store(true, std::memory_order_release);
    return total;
}

void UserStream::retire() {
    std::lock_guard lock(procMutex_);
    retired_ = true;
}

bool UserStream::play(bool restart) {
    if (restart) {
        std::lock_guard lock(procMutex_);
        restartMark_.store(ring_.writeMark(), std::memory_order_release);
        heardBytes_.store(0, std::memory_order_release);
    }
    // A stream that plays on is left alone; one that starts (again) waits for its first fill.
    if (restart || state() != ActiveState::Playing) {
        primed_.store(false, std::memory_order_release);
        stalled_.store(false, std::memory_order_release);
    }
    state_.store(ActiveState::Playing, std::memory_order_release);
    return true;
}

bool UserStream::requestFlush() {
    if (procThread_.load(std::memory_order_acquire) == std::this_thread::get_id()) {
        // From inside the procedure (which holds procMutex_): what it writes in this call is
        // committed after the mark, so only the earlier sound goes. It is the same sound made
        // again (a control moved), so it is worth waiting a little to overlap old and new.
        flushFromProcedure_.store(true, std::memory_order_relaxed);
        flushMark_.store(ring_.writeMark(), std::memory_order_release);
        return false;
    }
    // Waiting for a running procedure makes sure what it is writing is dropped too.
    std::lock_guard lock(procMutex_);
    flushFromProcedure_.store(false, std::memory_order_relaxed);
    flushMark_.store(ring_.writeMark(), std::memory_order_release);
    return true;
}

void UserStream::applyRequests() noexcept {
    const std::uint64_t restart = restartMark_.exchange(kNoRequest, std::memory_order_acq_rel);
    if (restart != kNoRequest) {
        // Starting over: nothing of the old sound is wanted, not even a fade.
        ring_.discardUpTo(restart);
        takenMark_.store(ring_.readMark(), std::memory_order_release);
        converter_->reset();
        pendingFlush_ = kNoRequest;
        fadeGain_ = 1.0f;
        tailFrames_ = tailPos_ = 0;
        fadeBegun_ = false;
        flushWaited_ = 0;
    }
    const std::uint64_t mark = flushMark_.exchange(kNoRequest, std::memory_order_acq_rel);
    if (mark != kNoRequest && (restart == kNoRequest || mark > restart)) {
        // A later mark covers an earlier one; a fade-in under way turns round where it is.
        // A seek fades out at once; sound made again waits for enough new sound to overlap.
        pendingFlush_ = mark;
        if (!flushFromProcedure_.load(std::memory_order_relaxed))
            fadeBegun_ = true;
        fadingOutNow_.store(true, std::memory_order_release);
    }
}

void UserStream::finishFadeOut() noexcept {
    if (!fadingOut() || fadeGain_ > 0.0f)
        return;
    ring_.discardUpTo(pendingFlush_);
    // The converter still holds old sound in its input and its filter; at silence it can
    // forget all of it without a click.
    converter_->reset();
    pendingFlush_ = kNoRequest; // the gain rises from here
    fadeBegun_ = false;
    flushWaited_ = 0;
    fadingOutNow_.store(false, std::memory_order_release);
}

std::size_t UserStream::pullFromRing(std::size_t frames) noexcept {
    std::size_t readable = ring_.readable();
    if (fadingOut()) {
        // the fade-out plays only the old sound; what comes after the mark is the new one
        const std::uint64_t at = ring_.readMark();
        readable = std::min<std::size_t>(
            readable, pendingFlush_ > at ? static_cast<std::size_t>(pendingFlush_ - at) : 0);
    }
    frames = std::min({frames, kPullFrames, readable / frameBytes_});
    if (frames == 0)
        return 0;
    const std::size_t bytes = frames * frameBytes_;
    ring_.read(rawScratch_.data(), bytes);
    heardBytes_.fetch_add(bytes, std::memory_order_acq_rel);
    takenMark_.store(ring_.readMark(), std::memory_order_release);
    // 16-bit little-endian samples to floats, in place from the end backwards would need care
    // with overlap; the converted block goes through a small stack buffer instead.
    float block[kPullFrames];
    std::size_t done = 0;
    while (done < frames) {
        const std::size_t n = std::min(frames - done, kPullFrames / channels_);
        const std::uint8_t* raw = rawScratch_.data() + done * frameBytes_;
        for (std::size_t i = 0; i < n * channels_; ++i) {
            std::int16_t s;
            std::memcpy(&s, raw + i * 2, 2);
            block[i] = static_cast<float>(s) * (1.0f / 32768.0f);
        }
        converter_->push(block, n);
        done += n;
    }
    return frames;
}

void UserStream::toStereo(const float* from, float& left, float& right) const noexcept {
    left = from[0];
    right = channels_ > 1 ? from[1] : from[0];
    if (channels_ > 2) {
        left = right = 0.0f;
        for (std::uint32_t c = 0; c < channels_; ++c) {
            left += from[c] * downmix_.left[c];
            right += from[c] * downmix_.right[c];
        }
    }
}

void UserStream::beginCrossFade(std::size_t coming, std::size_t block) noexcept {
    // Overlapping uses up the old sound at once, so the new one must last until the next
    // refill; the update thread refills within a few ms while a flush is pending, so the new
    // sound builds up while the old one plays on.
    if (!fadingOut() || fadeBegun_)
        return;
    const std::uint64_t written = ring_.writeMark();
    const std::uint64_t wanted =
        (coming + kTailFrames + kRefillMargin) * sourceRate_ / deviceRate_ + 1;
    const bool enough =
        written > pendingFlush_ && (written - pendingFlush_) / frameBytes_ >= wanted;
    if (!enough || tailPos_ < tailFrames_) {
        const std::uint64_t read = ring_.readMark();
        const std::uint64_t oldLeft =
            pendingFlush_ > read ? (pendingFlush_ - read) / frameBytes_ : 0;
        if (flushWaited_ >= kMaxFlushWait ||
            oldLeft < (kTailFrames + kBlockFrames) * sourceRate_ / deviceRate_ + 1)
            fadeBegun_ = true; // fade out now and in after it, as a seek always did
        flushWaited_ += block;
        return;
    }
    std::size_t made = 0;
    while (made < kTailFrames) {
        pullFromRing(converter_->inputWanted(kTailFrames - made));
        bool starved = false;
        made += converter_->produce(tailScratch_.data() + made * channels_, kTailFrames - made,
                                    starved);
        if (starved)
            break;
    }
    for (std::size_t f = 0; f < made; ++f) {
        float left = 0.0f, right = 0.0f;
        toStereo(tailScratch_.data() + f * channels_, left, right);
        const float gain = fadeGain_ * (1.0f - static_cast<float>(f + 1) / kFlushFadeFrames);
        tail_[f * 2] = left * gain;
        tail_[f * 2 + 1] = right * gain;
    }
    tailFrames_ = made;
    tailPos_ = 0;
    // the old sound is in the tail now: drop it and let the new one rise from silence
    fadeGain_ = 0.0f;
    finishFadeOut();
}

bool UserStream::mixInto(float* out, std::size_t frames, std::uint64_t clock) noexcept {
    applyRequests();
    if (!primed_.load(std::memory_order_acquire))
        return false;
    // A record being rewritten right now is picked up on the next call.
    frequency_.tryLoad(frequencyNow_);
    volume_.tryLoad(volumeNow_);

    bool ranDry = false;
    bool heard = false; // sound came from the ring in this call
    for (std::size_t done = 0; done < frames;) {
        finishFadeOut();
        const std::size_t block = std::min(kBlockFrames, frames - done);
        const std::uint64_t at = clock + done;
        const float hz =
            std::clamp(frequencyNow_.at(at + block / 2), static_cast<float>(kMinFrequency),
                       static_cast<float>(kMaxFrequency));
        converter_->setRatio(static_cast<double>(deviceRate_) / hz);
        beginCrossFade(frames - done, block);

        std::size_t made = 0;
        while (made < block) {
            pullFromRing(converter_->inputWanted(block - made));
            bool starved = false;
            made +=
                converter_->produce(converted_.data() + made * channels_, block - made, starved);
            if (starved) {
                if (fadingOut())
                    fadeGain_ = 0.0f; // no old sound left to fade: the flush completes now
                else
                    ranDry = true;
                break; // the ring ran dry: the rest of the block is silence, the stream plays on
            }
        }

        heard = heard || made > 0;
        float* to = out + done * 2;
        for (std::size_t f = 0; f < made; ++f) {
            if (fadingOut()) {
                if (fadeBegun_)
                    fadeGain_ = std::max(0.0f, fadeGain_ - 1.0f / kFlushFadeFrames);
            } else if (fadeGain_ < 1.0f) {
                fadeGain_ = std::min(1.0f, fadeGain_ + 1.0f / kFlushFadeFrames);
            }
            const float gain = volumeNow_.at(at + f) * fadeGain_;
            float left = 0.0f, right = 0.0f;
            toStereo(converted_.data() + f * channels_, left, right);
            to[f * 2] += left * gain;
            to[f * 2 + 1] += right * gain;
        }
        for (std::size_t f = 0; f < block && tailPos_ < tailFrames_; ++f, ++tailPos_) {
            const float volume = volumeNow_.at(at + f);
            to[f * 2] += tail_[tailPos_ * 2] * volume;
            to[f * 2 + 1] += tail_[tailPos_ * 2 + 1] * volume;
        }
        done += block;
    }
    // A new gap: the ring ran dry after sound, in this call or at the end of the last one.
    const bool wasDry = stalled_.exchange(ranDry, std::memory_order_acq_rel);
    return ranDry && (heard || !wasDry);
}

} // namespace orvanta::engine::output
