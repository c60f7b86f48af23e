/*
 * Plays a shared source channel forwards or backwards and can loop a passage with a crossfade at
 * the jump. Forward reads go straight to the source; backward reads load a block below position_
 * and hand it out last frame first. read() sits on readPlain() and adds the loop: startWrap()
 * saves the outgoing frames in tail_ and moves, and the reads after it blend them into the
 * incoming ones.
 */
#include "engine/decode/ReverseStage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace orvanta::engine {

ReverseStage::ReverseStage(std::shared_ptr<Channel> source, float blockSeconds)
    : source_(std::move(source)), channels_(source_->format().channels) {
    // A non-finite length becomes 2 s, which at 44100 Hz makes a block of 88200 frames.
    const float seconds =
        std::clamp(std::isfinite(blockSeconds) ? blockSeconds : 2.0f, 0.05f, 30.0f);
    blockFrames_ = std::max<std::size_t>(
        1, static_cast<std::size_t>(seconds * static_cast<float>(source_->format().rate)));
    block_.resize(blockFrames_ * channels_);
    loopFadeFrames_ = std::max<std::size_t>(
        1, static_cast<std::size_t>(kLoopCrossfadeSeconds * source_->format().rate));
    tail_.resize(loopFadeFrames_ * channels_);
    const std::uint64_t total = source_->lengthFrames();
    if (total != kUnknownFrames) {
        // a new reverse stage starts at the end, ready to play backwards
        reverse_ = true;
        position_ = total;
    }
}

// Going backwards, block loads make the source's own position jump about, so position_ is kept
// apart. It is an exclusive upper end: the next frame out is position_ - 1.
std::uint64_t ReverseStage::position() const {
    return reverse_ ? position_ : source_->positionFrames();
}

// With 88200-frame blocks, an `end` of 200000 loads from 111800, and one of 50000 from 0.
// blockEnd_ follows what was really read, so it can fall short of `end`.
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
    std::size_t done = 0;
    while (done < frames) {
        std::int16_t* dst = out + done * channels_;
        if (fadeDone_ < fadeTotal_) {
            // the frames leading into the loop's start, faded in against the tail
            const std::size_t want = std::min(frames - done, fadeTotal_ - fadeDone_);
            const std::int64_t got = readPlain(dst, want);
            if (got <= 0)
                return done > 0 ? static_cast<std::int64_t>(done) : got;
            const double step = 3.14159265358979323846 / static_cast<double>(fadeTotal_);
            for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i, ++fadeDone_) {
                // A raised cosine whose two weights add up to 1; the half-frame offset makes it
                // symmetric. Over 4 frames the incoming share is about 0.04, 0.31, 0.69, 0.96.
                const double in =
                    0.5 - 0.5 * std::cos(step * (static_cast<double>(fadeDone_) + 0.5));
                for (std::uint32_t c = 0; c < channels_; ++c) {
                    const double v =
                        in * dst[i * channels_ + c] + (1.0 - in) * tail_[fadeDone_ * channels_ + c];
                    dst[i * channels_ + c] =
                        static_cast<std::int16_t>(std::clamp(std::lrint(v), -32768L, 32767L));
                }
            }
            done += static_cast<std::size_t>(got);
            continue;
        }
        std::size_t want = frames - done;
        Wrap wrap;
        if (looping()) {
            wrap = wrapPoint();
            const std::size_t before = framesToWrap(wrap);
            if (before == 0) {
                startWrap(wrap);
                // Frames already in this read come from before the jump, so the read ends here;
                // with none yet, it carries on from the new place.
                if (done > 0)
                    break;
                continue;
            }
            want = std::min(want, before);
        }
        const std::int64_t got = readPlain(dst, want);
        if (got <= 0)
            return done > 0 ? static_cast<std::int64_t>(done) : got;
        done += static_cast<std::size_t>(got);
        if (looping() && framesToWrap(wrap) == 0) {
            // the jump comes between this read and the next
            startWrap(wrap);
            break;
        }
    }
    return static_cast<std::int64_t>(done);
}

// Chooses the jump so that the loop's period stays loopEnd_ - loopStart_. For 1000 to 9000 with a
// 441-frame fade, forward play jumps from 8559 to 559 and blends the frames up to 9000 into those
// up to 1000. With a start of 0 nothing lies before it, so play jumps at the end and blends the
// frames after both points, as far as the source has them.
ReverseStage::Wrap ReverseStage::wrapPoint() const {
    const std::uint64_t total = source_->lengthFrames();
    // Half the passage bounds the fade, so that it is over by the time the next wrap point comes.
    const std::uint64_t half = (loopEnd_ - loopStart_) / 2;
    const std::uint64_t room =
        total == kUnknownFrames ? loopFadeFrames_ : total - std::min(total, loopEnd_);
    // the fade's frames before the loop's start (in the direction played), or else after it
    const std::uint64_t before =
        std::min<std::uint64_t>({loopFadeFrames_, half, reverse_ ? room : loopStart_});
    const std::uint64_t after =
        std::min<std::uint64_t>({loopFadeFrames_, half, reverse_ ? loopStart_ : room});
    Wrap w;
    if (!reverse_) {
        w = before >= after ? Wrap{loopEnd_ - before, loopStart_ - before, before}
                            : Wrap{loopEnd_, loopStart_, after};
    } else {
        w = before >= after ? Wrap{loopStart_ + before, loopEnd_ + before, before}
                            : Wrap{loopStart_, loopEnd_, after};
    }
    return w;
}

std::size_t ReverseStage::framesToWrap(const Wrap& wrap) const {
    // Between the wrap point and the passage's end (after a seek there) it wraps at once; beyond
    // the end the play goes on.
    const std::uint64_t here = position();
    if (!reverse_) {
        if (here <= wrap.at)
            return static_cast<std::size_t>(wrap.at - here);
        return here < loopEnd_ ? 0 : SIZE_MAX;
    }
    if (here >= wrap.at)
        return static_cast<std::size_t>(here - wrap.at);
    return here > loopStart_ ? 0 : SIZE_MAX;
}

void ReverseStage::startWrap(const Wrap& wrap) {
    discontinuity_ = true;
    // The tail must be read before the move, as it goes on from the place being left. If it comes
    // up short, the fade shortens to match.
    const std::int64_t got = wrap.fade > 0 ? readPlain(tail_.data(), wrap.fade) : 0;
    const bool moved = reverse_ ? (position_ = wrap.to, true) : source_->seekFrames(wrap.to);
    if (!moved) {
        // the source cannot go back (an address whose server refuses ranges): the loop ends
        loopStart_ = loopEnd_ = 0;
        cancelWrap();
        return;
    }
    fadeTotal_ = got > 0 ? static_cast<std::size_t>(got) : 0;
    fadeDone_ = 0;
}

bool ReverseStage::setLoopRegion(std::uint64_t start, std::uint64_t end) {
    const std::uint64_t total = source_->lengthFrames();
    if (total != kUnknownFrames)
        end = std::min(end, total);
    cancelWrap();
    // After the cut to a known length, 1000 to 9000 in a source of 5000 frames loops 1000 to 5000.
    // A start at or past the end turns looping off and still counts as success.
    if (end <= start) {
        loopStart_ = loopEnd_ = 0;
        return true;
    }
    loopStart_ = start;
    loopEnd_ = end;
    return true;
}

std::int64_t ReverseStage::readPlain(std::int16_t* out, std::size_t frames) {
    if (!reverse_)
        return source_->pull(out, frames);
    std::size_t done = 0;
    while (done < frames && position_ > 0) {
        // The block serves only while it holds frame position_ - 1, so a seek that stays inside it
        // needs no new load.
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
            // An empty read leaves blockEnd_ at blockStart_: go on with the block below, or stop
            // at the source's start.
            if (position_ <= blockStart_) {
                if (blockStart_ == 0)
                    break;
                continue;
            }
        }
        const std::size_t n =
            std::min<std::size_t>(frames - done, static_cast<std::size_t>(position_ - blockStart_));
        // Frames are taken from the back, but the channels inside each keep their order, so left
        // and right do not swap.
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
    cancelWrap();
    if (!reverse_)
        return source_->seekFrames(frame);
    const std::uint64_t total = source_->lengthFrames();
    if (total == kUnknownFrames || frame > total)
        return false;
    // Only the position moves; the next read loads a block if it needs one. A frame equal to the
    // length is allowed, as backward play begins there.
    position_ = frame;
    return true;
}

// Unlike seek(), this leaves untouched_ as it is, so a direction chosen before the first read
// still starts at its own beginning.
bool ReverseStage::rewind() {
    cancelWrap();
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
        // When the source cannot go to frame 0, asking for forward succeeds only if the stage is
        // forward already.
        if (!wantReverse && !source_->seekFrames(0))
            return !reverse_;
        reverse_ = wantReverse;
        if (reverse_)
            position_ = source_->lengthFrames();
        return true;
    }
    if (wantReverse == reverse_)
        return true;
    cancelWrap();
    // Each direction keeps its place in a different counter, so it is handed over here: backward
    // play takes the source's position, forward play moves the source to position_. reverse_
    // changes only once that has worked, so a refused seek leaves the direction as it was.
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
