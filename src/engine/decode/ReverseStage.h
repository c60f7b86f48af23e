#pragma once
// The reverse stage: plays its source backwards by reading it in blocks of a few seconds from
// the end towards the start and handing out each block's frames in reverse order. Forward, it
// passes the source through. Its position is the source's position of the next frame it hands
// out, so in reverse it counts down to 0 and stays there. A new stage waits at the end, ready to
// play backwards; choosing the direction before the first read starts at that direction's start.
//
// It also loops a passage [A, B): forward, the frame after the last one before B is A again;
// backward, the frame after A is B - 1 again. The wrap cross-fades over about 10 ms: the sound
// that would have followed is faded out against the sound that leads into the loop's start, so the
// wrap has neither a gap nor a step, and each pass lasts exactly B - A frames. The fade takes the
// frames just before the loop's start and end where the source has them (before A forward,
// after B backward), else those just after. Only a play that reaches the wrap point from inside
// the passage wraps: a position past it (after a seek) plays on. Each wrap ends the read it
// happens in (takeDiscontinuity), so a stage above sees the jump between two reads.
//
// Threading: as Node (used under its channel's lock; reads its source channel under that one's).

#include "engine/decode/Channel.h"
#include "engine/decode/Node.h"

#include <memory>
#include <utility>
#include <vector>

namespace orvanta::engine {

class ReverseStage final : public Node {
public:
    // A source of unknown length (an endless stream) can only be played forward.
    ReverseStage(std::shared_ptr<Channel> source, float blockSeconds);

    StreamFormat format() const override { return source_->format(); }
    std::int64_t read(std::int16_t* out, std::size_t frames) override;
    std::uint64_t length() const override { return source_->lengthFrames(); }
    std::uint64_t position() const override;
    bool seek(std::uint64_t frame) override;
    bool rewind() override;
    bool setAttribute(Attribute attribute, float value) override;
    bool getAttribute(Attribute attribute, float& value) const override;
    bool setLoopRegion(std::uint64_t start, std::uint64_t end) override;
    bool takeDiscontinuity() override { return std::exchange(discontinuity_, false); }

    static constexpr double kLoopCrossfadeSeconds = 0.010;

private:
    // Where the loop wraps: at `at` (the position then), reading goes on from `to`, and the
    // `fade` frames from `at` on are faded out against the first `fade` frames from `to`.
    struct Wrap {
        std::uint64_t at = 0, to = 0;
        std::size_t fade = 0;
    };
    bool loadBlockBelow(std::uint64_t end);
    // The source in the current direction, without the loop.
    std::int64_t readPlain(std::int16_t* out, std::size_t frames);
    bool looping() const { return loopEnd_ > loopStart_; }
    Wrap wrapPoint() const;
    // Frames to read before the wrap point; 0 at it; SIZE_MAX when this play does not wrap.
    std::size_t framesToWrap(const Wrap& wrap) const;
    void startWrap(const Wrap& wrap);
    void cancelWrap() { fadeTotal_ = fadeDone_ = 0; }

    std::shared_ptr<Channel> source_;
    std::uint32_t channels_;
    std::size_t blockFrames_;
    bool reverse_ = false;
    bool untouched_ = true;      // not read or seeked since it was made
    std::uint64_t position_ = 0; // in reverse: frames before this one are still to come
    // frames [blockStart_, blockEnd_) of the source are in block_
    std::vector<std::int16_t> block_;
    std::uint64_t blockStart_ = 0;
    std::uint64_t blockEnd_ = 0;

    std::uint64_t loopStart_ = 0, loopEnd_ = 0; // frames; no loop while end <= start
    std::size_t loopFadeFrames_ = 0;
    std::vector<std::int16_t> tail_; // the faded-out frames of a wrap in progress
    std::size_t fadeTotal_ = 0, fadeDone_ = 0;
    bool discontinuity_ = false;
};

} // namespace orvanta::engine
