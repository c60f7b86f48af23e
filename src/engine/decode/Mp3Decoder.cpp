/*
 * Plays MPEG audio by letting libmpg123 pull bytes through two callbacks from a ByteSource that is
 * cut to begin at the first proven frame. Opening runs in a fixed order: sniff the container, find
 * the start, attach the callbacks, lock the output to 16-bit samples at the stream's own rate and
 * channels, then decode one block as a test. That block is kept and handed out before anything
 * else, so the test loses no audio. Later reads and seeks all work on the one libmpg123 handle,
 * which holds a raw pointer to the input, so the decoder owns both and closes the handle first.
 */
#include "engine/decode/Mp3Decoder.h"

#include "engine/decode/ContainerSniff.h"
#include "engine/decode/MpegProbe.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace orvanta::engine {

namespace {

// Passes the count through unchanged: libmpg123 takes zero as the end of the data and a negative
// count as a read error.
mpg123_ssize_t readerRead(void* user, void* buffer, std::size_t size) {
    const std::int64_t got = static_cast<ByteSource*>(user)->read(buffer, size);
    return static_cast<mpg123_ssize_t>(got);
}

off_t readerSeek(void* user, off_t offset, int whence) {
    auto* input = static_cast<ByteSource*>(user);
    // Refuses even a seek the source could manage, so that libmpg123 treats the input as a plain
    // stream.
    if (!input->seekable())
        return -1;
    return static_cast<off_t>(input->seek(offset, whence));
}

// The input from the first proven frame on: libmpg123 then starts where the proof was made
// instead of at a frame-like pattern in the junk or the tag before it.
class FromFirstFrame final : public ByteSource {
public:
    // Does not move `inner`, so the caller must already have placed it at `start`; otherwise the
    // first reads and tell() disagree.
    FromFirstFrame(std::unique_ptr<ByteSource> inner, std::int64_t start)
        : inner_(std::move(inner)), start_(start) {}
    std::int64_t read(void* buffer, std::size_t size) override {
        return inner_->read(buffer, size);
    }
    std::int64_t seek(std::int64_t offset, int whence) override {
        // Only an absolute target needs shifting; the other two kinds are relative to the current
        // position or the end, which are the same for both sources. With start_ 1000, SEEK_SET 200
        // goes to 1200 in the inner source and returns 200.
        if (whence == SEEK_SET)
            offset += start_;
        const std::int64_t landed = inner_->seek(offset, whence);
        // A target before the first frame would expose the skipped junk, so the source is put back
        // on the first frame and the seek fails.
        if (landed >= 0 && landed < start_) {
            inner_->seek(start_, SEEK_SET);
            return -1;
        }
        return landed < 0 ? -1 : landed - start_;
    }
    std::int64_t tell() const override { return inner_->tell() - start_; }
    std::int64_t size() const override {
        const std::int64_t whole = inner_->size();
        // An unknown size stays -1 and must not have start_ taken off it.
        return whole < 0 ? -1 : whole - start_;
    }
    bool seekable() const override { return inner_->seekable(); }

private:
    std::unique_ptr<ByteSource> inner_;
    std::int64_t start_;
};

void ensureLibraryReady() {
    // mpg123_init() is a no-op in current versions but was required once, and is cheap.
    static std::once_flag once;
    // Threads that open decoders at the same time wait here until the first one has finished the
    // call.
    std::call_once(once, [] { mpg123_init(); });
}

class Mp3Decoder final : public DecoderNode {
public:
    Mp3Decoder(std::unique_ptr<ByteSource> input, mpg123_handle* handle, StreamFormat format)
        : input_(std::move(input)), handle_(handle) {
        format_ = format;
    }
    ~Mp3Decoder() override {
        // Runs before input_ is destroyed, so the handle never outlives the source its callbacks
        // read from.
        mpg123_close(handle_);
        mpg123_delete(handle_);
    }
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    // Decodes the first block so that a stream whose header merely looked like MPEG audio is
    // refused at open time; the block is kept and delivered first.
    bool prime(bool prescan) {
        if (prescan && input_->seekable()) {
            // Walks the whole input, so it has to come before mpg123_length(), which may otherwise
            // give just an estimate.
            if (mpg123_scan(handle_) != MPG123_OK)
                return false;
        }
        const off_t total = mpg123_length(handle_);
        if (total > 0 && input_->seekable())
            length_ = static_cast<std::uint64_t>(total);
        primed_.resize(4096 * format_.channels);
        const std::int64_t got = decode(primed_.data(), 4096);
        if (got <= 0)
            return false;
        // Shrinks to what was really decoded, since read() takes the vector's size as the end of
        // the kept block.
        primed_.resize(static_cast<std::size_t>(got) * format_.channels);
        primedOffset_ = 0;
        return true;
    }

    std::int64_t read(std::int16_t* out, std::size_t frames) override {
        frames = framesLeft(frames, length_, position_);
        if (frames == 0)
            return 0;
        std::size_t done = 0;
        // Both values count samples, not frames. A stereo block of 4096 frames is 8192 samples; a
        // read of 1000 frames moves the offset to 2000 and leaves 3096 frames.
        if (primedOffset_ < primed_.size()) {
            const std::size_t available = (primed_.size() - primedOffset_) / format_.channels;
            const std::size_t n = std::min(available, frames);
            std::memcpy(out, primed_.data() + primedOffset_, n * format_.channels * 2);
            primedOffset_ += n * format_.channels;
            done = n;
        }
        if (done < frames) {
            const std::int64_t got = decode(out + done * format_.channels, frames - done);
            // An error is reported only if nothing was delivered; frames already copied from the
            // kept block are returned first.
            if (got < 0 && done == 0)
                return -1;
            if (got > 0)
                done += static_cast<std::size_t>(got);
        }
        position_ += done;
        return static_cast<std::int64_t>(done);
    }

    bool seek(std::uint64_t frame) override {
        if (!input_->seekable() || (length_ != kUnknownFrames && frame > length_))
            return false;
        const off_t landed = mpg123_seek(handle_, static_cast<off_t>(frame), SEEK_SET);
        // Landing on another frame counts as failure, because position_ must match what is heard
        // next.
        if (landed < 0 || static_cast<std::uint64_t>(landed) != frame)
            return false;
        // Drops what is left of the opening block, which belongs to the old position.
        primedOffset_ = primed_.size();
        position_ = frame;
        return true;
    }

private:
    // Frames decoded into `out`: 0 at the end, -1 on an error.
    std::int64_t decode(std::int16_t* out, std::size_t frames) {
        const std::size_t frameBytes = format_.channels * 2;
        std::size_t filled = 0;
        auto* bytes = reinterpret_cast<unsigned char*>(out);
        while (filled < frames * frameBytes) {
            std::size_t got = 0;
            const int rc = mpg123_read(handle_, bytes + filled, frames * frameBytes - filled, &got);
            // Counted before the result is looked at, because a call that reports the end or an
            // error may still have delivered bytes.
            filled += got;
            if (rc == MPG123_OK || rc == MPG123_NEW_FORMAT)
                continue; // the output format is locked at open, so a new one changes nothing
            if (rc == MPG123_DONE)
                break;
            if (filled == 0)
                return -1;
            break;
        }
        return static_cast<std::int64_t>(filled / frameBytes);
    }

    std::unique_ptr<ByteSource> input_;
    mpg123_handle* handle_;
    std::vector<std::int16_t> primed_;
    // In samples; equal to primed_.size() once the block is used up or dropped.
    std::size_t primedOffset_ = 0;
};

} // namespace

std::unique_ptr<Node> openMp3(std::unique_ptr<ByteSource> input, bool prescan) {
    if (!input)
        return nullptr;
    unsigned char head[64] = {};
    const std::size_t headSize = input->peek(head, sizeof head);
    if (headSize == 0 || isOtherContainer(head, headSize))
        return nullptr;
    const std::int64_t start = findMpegAudioStart(*input);
    // The search leaves the input wherever its reading stopped, so it is moved back to the frame
    // found.
    if (start < 0 || input->seek(start, SEEK_SET) != start)
        return nullptr;
    input = std::make_unique<FromFirstFrame>(std::move(input), start);

    ensureLibraryReady();
    int err = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &err);
    if (!handle)
        return nullptr;
    // GAPLESS cuts the encoder's delay and padding; SEEKBUFFER lets libmpg123 step back a little
    // on input that cannot seek.
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_SEEKBUFFER, 0);
    // The input starts at a proven frame; a resync later (after damage) looks only this far.
    mpg123_param(handle, MPG123_RESYNC_LIMIT, static_cast<long>(kMpegJunkLimit), 0);
    auto closeHandle = [&] {
        mpg123_close(handle);
        mpg123_delete(handle);
    };
    // The callbacks must be in place before the handle is opened. With no cleanup callback,
    // libmpg123 leaves the source to its owner.
    if (mpg123_replace_reader_handle(handle, readerRead, readerSeek, nullptr) != MPG123_OK ||
        mpg123_open_handle(handle, input.get()) != MPG123_OK) {
        closeHandle();
        return nullptr;
    }
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 ||
        channels < 1 || channels > 2) {
        closeHandle();
        return nullptr;
    }
    // Clears the accepted formats so that the one added next is the only choice; decode() relies
    // on a frame size that never changes.
    mpg123_format_none(handle);
    if (mpg123_format(handle, rate, channels, MPG123_ENC_SIGNED_16) != MPG123_OK) {
        closeHandle();
        return nullptr;
    }
    StreamFormat format;
    format.rate = static_cast<std::uint32_t>(rate);
    format.channels = static_cast<std::uint32_t>(channels);
    // The decoder owns the handle from here on, so a failed prime() must not call closeHandle() as
    // well. Moving the pointer leaves the source at the address libmpg123 was given.
    auto decoder = std::make_unique<Mp3Decoder>(std::move(input), handle, format);
    if (!decoder->prime(prescan))
        return nullptr;
    return decoder;
}

} // namespace orvanta::engine
