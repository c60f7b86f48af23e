#pragma once
// The reverse stage: plays its source backwards by reading it in blocks of a few seconds from
// the end towards the start and handing out each block's frames in reverse order. Forward, it
// passes the source through. Its position is the source's position of the next frame it hands
// out, so in reverse it counts down to 0 and stays there. A new stage waits at the end, ready to
// play backwards; choosing the direction before the first read starts at that direction's start.
//
// Threading: as Node (used under its channel's lock; reads its source channel under that one's).

#include "engine/decode/Channel.h"
#include "engine/decode/Node.h"

#include <memory>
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

private:
    bool loadBlockBelow(std::uint64_t end);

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
};

} // namespace orvanta::engine
