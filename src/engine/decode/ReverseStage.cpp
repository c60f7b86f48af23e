#include "engine/decode/ReverseStage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvanta::engine {

ReverseStage::ReverseStage(std::shared_ptr<Channel> source, float blockSeconds)
    : source_(std::move(source)), channels_(source_->format().channels) {
    const float seconds =
        std::clamp(std::isfinite(blockSeconds) ? blockSeconds : 2.0f, 0.05f, 30.0f);
    blockFrames_ = std::max<std::size_t>(
        1, static_cast<std::size_t>(seconds * static_cast<float>(source_->format().rate)));
    block_.resize(blockFrames_ * channels_);
    const std::uint64_t total = source_->lengthFrames();
    if (total != kUnknownFrames) {
        // a new reverse stage starts at the end, ready to play backwards
        reverse_ = true;
        position_ = total;
    }
}

std::uint64_t ReverseStage::position() const {
    return reverse_ ? position_ : source_->positionFrames();
}

bool ReverseStage::loadBlockBelow(std::uint64_t end) {
    const std::uint64_t start = end > blockFrames_ ? end - blockFrames_ : 0;
    if (!source_->seekFrames(start))
        return false;
    const std::int64_t got = source_->pull(block_.data(), static_cast<std::size_t>(end - start));
    if (got < 0)
        return false;
    blockStart_ = start;
    blockEnd_ = start + static_cast<std::uint64_t>(got);
    return true;
}

std::int64_t ReverseStage::read(std::int16_t* out, std::size_t frames) {
    untouched_ = false;
    if (!reverse_)
        return source_->pull(out, frames);
    std::size_t done = 0;
    while (done < frames && position_ > 0) {
        if (!(position_ > blockStart_ && position_ <= blockEnd_)) {
            if (!loadBlockBelow(position_)) {
                // The source refused to go there (a truncated file's stated length reaches
                // past its data): try the block below, down to the start.
                if (position_ <= blockFrames_)
                    return done > 0 ? static_cast<std::int64_t>(done) : -1;
                position_ -= blockFrames_;
                continue;
            }
            // a source that ends before its stated length: go on from where its data ends
            if (blockEnd_ < position_)
                position_ = blockEnd_;
            if (position_ <= blockStart_) {
                if (blockStart_ == 0)
                    break;
                continue;
            }
        }
        const std::size_t n =
            std::min<std::size_t>(frames - done, static_cast<std::size_t>(position_ - blockStart_));
        const std::int16_t* src = block_.data() + (position_ - blockStart_) * channels_;
        std::int16_t* dst = out + done * channels_;
        for (std::size_t i = 0; i < n; ++i) {
            src -= channels_;
            std::memcpy(dst, src, channels_ * sizeof(std::int16_t));
            dst += channels_;
        }
        position_ -= n;
        done += n;
    }
    return static_cast<std::int64_t>(done);
}

bool ReverseStage::seek(std::uint64_t frame) {
    untouched_ = false;
    if (!reverse_)
        return source_->seekFrames(frame);
    const std::uint64_t total = source_->lengthFrames();
    if (total == kUnknownFrames || frame > total)
        return false;
    position_ = frame;
    return true;
}

bool ReverseStage::rewind() {
    if (!reverse_)
        return source_->seekFrames(0);
    const std::uint64_t total = source_->lengthFrames();
    if (total == kUnknownFrames)
        return false;
    position_ = total;
    return true;
}

bool ReverseStage::setAttribute(Attribute attribute, float value) {
    if (attribute != Attribute::ReverseDirection || !std::isfinite(value) || value == 0.0f)
        return false;
    const bool wantReverse = value < 0.0f;
    if (untouched_) {
        // Nothing has been played yet: start at the beginning of the chosen direction, so a
        // stage built and then turned forward plays from the start, as the player expects.
        if (wantReverse && source_->lengthFrames() == kUnknownFrames)
            return false;
        if (!wantReverse && !source_->seekFrames(0))
            return !reverse_;
        reverse_ = wantReverse;
        if (reverse_)
            position_ = source_->lengthFrames();
        return true;
    }
    if (wantReverse == reverse_)
        return true;
    if (wantReverse) {
        if (source_->lengthFrames() == kUnknownFrames)
            return false;
        position_ = source_->positionFrames();
    } else if (!source_->seekFrames(position_)) {
        return false;
    }
    reverse_ = wantReverse;
    return true;
}

bool ReverseStage::getAttribute(Attribute attribute, float& value) const {
    if (attribute != Attribute::ReverseDirection)
        return false;
    value = reverse_ ? kDirectionReverse : kDirectionForward;
    return true;
}

} // namespace orvanta::engine
