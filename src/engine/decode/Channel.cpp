/*
 * Runs one audio channel: it reads 16-bit frames from a node, sends them through the DSP and
 * effect chain, and delivers 16-bit or float samples. getData() works in bytes and obeys the loop
 * flag, while pull() gives 16-bit frames without looping; both rely on readLocked(). One mutex
 * covers the work on the node and the chain, whereas the flags are atomic and change without it.
 * The byte-based position and length calls convert through frameBytes() and use their frame-based
 * counterparts.
 */
#include "engine/decode/Channel.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace orvanta::engine {

// Members are initialised in the order the class declares them, not the order written here.
// format_ has to come before node_, which empties the parameter, and before chain_; info_ has to
// come before flags_.
Channel::Channel(Handle handle, std::unique_ptr<Node> node, ChannelInfo info,
                 const EngineOptions& options, std::shared_ptr<Channel> source)
    : handle_(handle), options_(options), source_(std::move(source)), info_(std::move(info)),
      format_(node->format()), flags_(info_.flags), node_(std::move(node)),
      chain_(format_.rate, format_.channels) {}

ChannelInfo Channel::info() const {
    // info_ keeps the flags from creation, so the live ones are patched into the copy.
    ChannelInfo copy = info_;
    copy.flags = flags_.load();
    return copy;
}

std::size_t Channel::frameBytes() const {
    // Uses the creation flags, which setFlags() does not touch, so the frame size stays fixed:
    // stereo takes 4 bytes as 16-bit and 8 as float.
    const std::size_t sampleBytes = (info_.flags & flags::SampleFloat) ? 4 : 2;
    return format_.channels * sampleBytes;
}

// The caller must hold mutex_. Returns the frames delivered, 0 when there are none, or -1 for an
// error before the first frame.
std::int64_t Channel::readLocked(std::int16_t* out, std::size_t frames, bool loop) {
    node_->setLooping(loop);
    std::size_t done = 0;
    bool rewoundEmpty = false; // a loop over a source with nothing in it must not spin
    while (done < frames) {
        const std::int64_t got = node_->read(out + done * format_.channels, frames - done);
        if (got < 0) {
            // An error after some frames is not reported by this call; the frames already read go
            // out first.
            if (done == 0)
                return -1;
            break;
        }
        if (got == 0) {
            // With 1000 frames wanted and 300 left, a looping channel takes the 300, gets 0,
            // rewinds and fills the other 700 from the start. A second empty read straight after a
            // rewind ends the loop.
            if (!loop || rewoundEmpty || !node_->rewind())
                break;
            rewoundEmpty = true;
            continue;
        }
        rewoundEmpty = false;
        done += static_cast<std::size_t>(got);
        // A discontinuity ends the block early even if more frames are wanted. The mark waits
        // until takeDiscontinuity() collects it.
        if (node_->takeDiscontinuity()) {
            discontinuity_ = true;
            break;
        }
    }
    if (done > 0)
        chain_.process(handle_, out, done, options_.floatDsp.load(std::memory_order_relaxed));
    return static_cast<std::int64_t>(done);
}

std::int32_t Channel::getData(void* buffer, std::uint32_t bytes) {
    if (freed() || !buffer)
        return -1;
    const bool floatOut = (info_.flags & flags::SampleFloat) != 0;
    // The result is a signed 32-bit byte count, hence the cap. The division drops a partial frame:
    // 1023 bytes at 4 per frame ask for 255 frames.
    const std::size_t limit =
        std::min<std::uint32_t>(bytes, std::numeric_limits<std::int32_t>::max());
    const std::size_t frames = limit / frameBytes();
    if (frames == 0)
        return 0;
    std::lock_guard lock(mutex_);
    const bool loop = (flags_.load() & flags::SampleLoop) != 0;
    // An ended channel is read again all the same: a stage below may have more to give now (a
    // reverse stage turned backwards at the very end), and a node at its end answers at once.
    std::int16_t* out = static_cast<std::int16_t*>(buffer);
    // Node and chain work on 16-bit samples, so float output needs a staging buffer. It only grows
    // here, which spares an allocation on each call.
    if (floatOut) {
        const std::size_t count = frames * format_.channels;
        if (floatStaging_.size() < count)
            floatStaging_.resize(count);
        out = floatStaging_.data();
    }
    const std::int64_t got = readLocked(out, frames, loop);
    if (got <= 0) {
        // The caller gets -1 for both the end and an error; ended_ is set for the end alone.
        ended_ = got == 0;
        return -1;
    }
    ended_ = false;
    const std::size_t count = static_cast<std::size_t>(got) * format_.channels;
    if (floatOut) {
        auto* dst = static_cast<float*>(buffer);
        // Maps -32768 to -1.0 and 16384 to 0.5; the largest sample, 32767, stays just below 1.0.
        for (std::size_t i = 0; i < count; ++i)
            dst[i] = static_cast<float>(out[i]) * (1.0f / 32768.0f);
    }
    return static_cast<std::int32_t>(static_cast<std::size_t>(got) * frameBytes());
}

std::int64_t Channel::pull(std::int16_t* out, std::size_t frames) {
    if (freed())
        return -1;
    std::lock_guard lock(mutex_);
    // Looping is off here whatever the flags say, and the node is told so too. Unlike getData(),
    // this returns 0 at the end and leaves ended_ alone.
    return readLocked(out, frames, false);
}

bool Channel::takeDiscontinuity() {
    std::lock_guard lock(mutex_);
    return std::exchange(discontinuity_, false);
}

bool Channel::setLoopRegionBytes(std::uint64_t start, std::uint64_t end) {
    // Both ends round down to whole frames: at 4 bytes per frame, byte 4097 becomes frame 1024.
    return setLoopRegionFrames(start / frameBytes(), end / frameBytes());
}

bool Channel::setLoopRegionFrames(std::uint64_t start, std::uint64_t end) {
    if (freed())
        return false;
    std::lock_guard lock(mutex_);
    return node_->setLoopRegion(start, end);
}

std::uint64_t Channel::lengthFrames() const {
    if (freed())
        return kUnknownFrames;
    std::lock_guard lock(mutex_);
    return node_->length();
}

std::uint64_t Channel::positionFrames() const {
    std::lock_guard lock(mutex_);
    return node_->position();
}

bool Channel::seekFrames(std::uint64_t frame) {
    if (freed())
        return false;
    std::lock_guard lock(mutex_);
    if (!node_->seek(frame))
        return false;
    // Cleared only after the node accepted the seek, so a refused one leaves the end mark as it
    // was.
    ended_ = false;
    return true;
}

bool Channel::rewind() {
    if (freed())
        return false;
    std::lock_guard lock(mutex_);
    if (!node_->rewind())
        return false;
    ended_ = false;
    return true;
}

std::uint64_t Channel::lengthBytes() const {
    const std::uint64_t frames = lengthFrames();
    // The unknown marker is tested before multiplying, as scaling it would produce a meaningless
    // length.
    return frames == kUnknownFrames ? kUnknownLength : frames * frameBytes();
}

std::uint64_t Channel::positionBytes() const {
    if (freed())
        return kUnknownLength;
    return positionFrames() * frameBytes();
}

bool Channel::setPositionBytes(std::uint64_t position) {
    return seekFrames(position / frameBytes());
}

std::uint32_t Channel::setFlags(std::uint32_t flags, std::uint32_t mask) {
    if (freed())
        return ~0u;
    // Only the loop flag may change after creation; the rest describes how the channel was built.
    mask &= flags::SampleLoop;
    std::uint32_t current = flags_.load();
    // A failed exchange reloads current, so each try starts from the latest flags. After success
    // current still holds the old value, and the same expression then yields the new flags to
    // return.
    while (!flags_.compare_exchange_weak(current, (current & ~mask) | (flags & mask))) {
    }
    return (current & ~mask) | (flags & mask);
}

bool Channel::setAttribute(Attribute attribute, float value) {
    if (freed())
        return false;
    std::lock_guard lock(mutex_);
    return node_->setAttribute(attribute, value);
}

bool Channel::getAttribute(Attribute attribute, float& value) const {
    if (freed())
        return false;
    std::lock_guard lock(mutex_);
    return node_->getAttribute(attribute, value);
}

void Channel::addDsp(Handle dsp, DspProc proc, void* user, int priority) {
    // Taking the lock waits for a running read, so the chain does not change in the middle of a
    // block.
    std::lock_guard lock(mutex_);
    chain_.addDsp(dsp, proc, user, priority);
}

bool Channel::removeDsp(Handle dsp) {
    std::lock_guard lock(mutex_);
    return chain_.removeDsp(dsp);
}

void Channel::addEffect(Handle fx, std::unique_ptr<Effect> effect, int priority) {
    std::lock_guard lock(mutex_);
    chain_.addEffect(fx, std::move(effect), priority);
}

bool Channel::removeEffect(Handle fx) {
    std::lock_guard lock(mutex_);
    return chain_.removeEffect(fx);
}

// The callback runs under the lock, so neither a read nor removeEffect() on another thread can
// touch the effect meanwhile. It should be brief, since reads wait for it. False means a freed
// channel, an unknown handle or the callback's own refusal.
bool Channel::withEffect(Handle fx, const std::function<bool(Effect&)>& use) {
    if (freed())
        return false;
    std::lock_guard lock(mutex_);
    Effect* effect = chain_.effect(fx);
    return effect && use(*effect);
}

} // namespace orvanta::engine
