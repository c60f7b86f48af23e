#pragma once
// One decoding channel: a node (decoder or stage) with its DSP/effect chain, its flags and its
// information record, seen in bytes of its output.
//
// Threading: every member may be called from any thread; a per-channel mutex serialises chain
// changes, seeks and attribute changes against reads. A stage reads its source channel while
// holding its own lock, so locks are always taken from the outer stage inwards, never back.
// DSP callbacks run under the lock and must not call back into the engine for this channel.

#include "engine/EngineOptions.h"
#include "engine/EngineTypes.h"
#include "engine/decode/Node.h"
#include "engine/decode/ProcessingChain.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orvanta::engine {

class Channel {
public:
    // `source` is the channel a stage reads (null for a decoder); the stage keeps it alive.
    Channel(Handle handle, std::unique_ptr<Node> node, ChannelInfo info,
            const EngineOptions& options, std::shared_ptr<Channel> source = {});

    Handle handle() const { return handle_; }
    ChannelInfo info() const;
    const std::shared_ptr<Channel>& source() const { return source_; }
    StreamFormat format() const { return format_; }

    // The engine's read: bytes of output (16-bit, or float for a SampleFloat channel) with the
    // chain applied; at the end it starts again when the loop flag is set. -1 on an error, or
    // when the end had already been reached.
    std::int32_t getData(void* buffer, std::uint32_t bytes);
    // A stage's read of its source, in frames: fills `frames` unless the end comes first
    // (0 then), with the chain applied. Never loops: the outermost channel owns the loop.
    std::int64_t pull(std::int16_t* out, std::size_t frames);

    // The last pull ended where the source jumped (a passage loop wrapped); true once.
    bool takeDiscontinuity();
    // A passage that plays over and over, in bytes of this channel's output (end <= start: none).
    bool setLoopRegionBytes(std::uint64_t start, std::uint64_t end);
    bool setLoopRegionFrames(std::uint64_t start, std::uint64_t end);

    std::uint64_t lengthBytes() const;
    std::uint64_t positionBytes() const;
    bool setPositionBytes(std::uint64_t position);
    std::uint64_t lengthFrames() const;
    std::uint64_t positionFrames() const;
    bool seekFrames(std::uint64_t frame);
    bool rewind();

    std::uint32_t setFlags(std::uint32_t flags, std::uint32_t mask);
    bool setAttribute(Attribute attribute, float value);
    bool getAttribute(Attribute attribute, float& value) const;

    void addDsp(Handle dsp, DspProc proc, void* user, int priority);
    bool removeDsp(Handle dsp);
    void addEffect(Handle fx, std::unique_ptr<Effect> effect, int priority);
    bool removeEffect(Handle fx);
    // Runs `use` on the live effect under the channel's lock; false when there is none.
    bool withEffect(Handle fx, const std::function<bool(Effect&)>& use);

    // A freed channel that a stage still holds fails every call from now on.
    void markFreed() { freed_.store(true); }
    bool freed() const { return freed_.load(); }

private:
    std::size_t frameBytes() const;
    std::int64_t readLocked(std::int16_t* out, std::size_t frames, bool loop);

    const Handle handle_;
    const EngineOptions& options_;
    const std::shared_ptr<Channel> source_;
    ChannelInfo info_; // flags are kept in flags_
    StreamFormat format_;
    std::atomic<std::uint32_t> flags_;
    std::atomic<bool> freed_{false};

    mutable std::mutex mutex_;
    std::unique_ptr<Node> node_;
    ProcessingChain chain_;
    bool ended_ = false;
    bool discontinuity_ = false;             // the last read stopped at a jump of the source
    std::vector<std::int16_t> floatStaging_; // 16-bit block before the float conversion
};

} // namespace orvanta::engine
