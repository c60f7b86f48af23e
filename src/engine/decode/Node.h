#pragma once
// A producer of 16-bit interleaved frames: a decoder (file, URL, module, add-in format) or a
// stage (reverse, tempo). A channel owns one node and adds to it the DSP chain, the loop flag and
// the byte view of positions.
//
// Threading: a node is used only under its channel's lock, by one thread at a time; it may
// block in read() and seek() on a network input, and allocates only when it is built.

#include "engine/EngineTypes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace orvanta::engine {

inline constexpr std::uint64_t kUnknownFrames = std::numeric_limits<std::uint64_t>::max();

// How many of `frames` a source of `length` frames at `position` may still give (all of them
// when the length is unknown).
inline std::size_t framesLeft(std::size_t frames, std::uint64_t length, std::uint64_t position) {
    if (length == kUnknownFrames)
        return frames;
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(frames, length - std::min(length, position)));
}

struct StreamFormat {
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    bool eightBit = false; // the stored samples are 8-bit (they still come out as 16-bit)
};

class Node {
public:
    virtual ~Node() = default;
    virtual StreamFormat format() const = 0;
    // Up to `frames` frames into `out`; the frames read, 0 at the end, -1 on an error.
    virtual std::int64_t read(std::int16_t* out, std::size_t frames) = 0;
    // Frames in the whole source, or kUnknownFrames for an endless stream.
    virtual std::uint64_t length() const = 0;
    virtual std::uint64_t position() const = 0;
    // The next read starts at `frame`; false (and no move) when the node cannot go there.
    virtual bool seek(std::uint64_t frame) = 0;
    // Goes to where a loop starts again: the start of the direction being played.
    virtual bool rewind() { return seek(0); }
    // Told before each read whether the channel loops, so that a stage which buffers ahead (the
    // tempo stage) can go on from the start of its source instead of draining at the end.
    virtual void setLooping(bool) {}
    // A passage [start, end) in frames that plays over and over (end <= start: none); false when
    // the node cannot loop a passage. Only the reverse stage loops; the tempo stage passes the
    // request to its source.
    virtual bool setLoopRegion(std::uint64_t /*start*/, std::uint64_t /*end*/) { return false; }
    // True once after a read whose last frame is not followed by its neighbour in the source (the
    // passage loop went back to its start): the channel ends its read there, so a stage reading
    // it sees each run of frames with the position it came from.
    virtual bool takeDiscontinuity() { return false; }
    virtual bool setAttribute(Attribute, float) { return false; }
    virtual bool getAttribute(Attribute, float&) const { return false; }
};

// A decoder: its format, length and read position are plain values that it keeps up to date.
class DecoderNode : public Node {
public:
    StreamFormat format() const override { return format_; }
    std::uint64_t length() const override { return length_; }
    std::uint64_t position() const override { return position_; }

protected:
    StreamFormat format_;
    std::uint64_t length_ = kUnknownFrames;
    std::uint64_t position_ = 0;
};

} // namespace orvanta::engine
