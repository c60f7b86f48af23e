#include "engine/decode/SndfileDecoder.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace orvanta::engine {

namespace {

constexpr int kMaxChannels = 32;

sf_count_t vioLength(void* user) {
    return static_cast<ByteSource*>(user)->size();
}
sf_count_t vioSeek(sf_count_t offset, int whence, void* user) {
    return static_cast<ByteSource*>(user)->seek(offset, whence);
}
// libsndfile takes a short read for the end of the input, as it would from fread; a network
// source hands out what has arrived so far, so ask again until the block is whole.
sf_count_t vioRead(void* ptr, sf_count_t count, void* user) {
    auto& input = *static_cast<ByteSource*>(user);
    auto* to = static_cast<std::uint8_t*>(ptr);
    sf_count_t done = 0;
    while (done < count) {
        const std::int64_t got = input.read(to + done, static_cast<std::size_t>(count - done));
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}
sf_count_t vioWrite(const void*, sf_count_t, void*) {
    return 0;
}
sf_count_t vioTell(void* user) {
    return static_cast<ByteSource*>(user)->tell();
}

bool isEightBit(int format) {
    const int sub = format & SF_FORMAT_SUBMASK;
    return sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_U8;
}

// Floating-point files are read as floats and scaled here: libsndfile's own float-to-short path
// does not scale full scale 1.0 to 32767 unless told to, and clipping must saturate, not wrap.
bool isFloatStored(int format) {
    const int sub = format & SF_FORMAT_SUBMASK;
    return sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
}

// Ogg Vorbis and Opus keep surround channels in Vorbis order (front left, centre, front right,
// rear, LFE last) and libsndfile hands them out that way; everything after the decoder expects
// the WAVE order (front left, front right, centre, LFE, back, side). wave[i] = vorbis[from[i]].
struct ChannelOrder {
    bool needed = false;
    std::array<std::uint8_t, kMaxChannels> from{};
};

ChannelOrder vorbisToWave(int format, int channels) {
    ChannelOrder order;
    const int sub = format & SF_FORMAT_SUBMASK;
    if ((format & SF_FORMAT_TYPEMASK) != SF_FORMAT_OGG ||
        (sub != SF_FORMAT_VORBIS && sub != SF_FORMAT_OPUS))
        return order;
    switch (channels) {
    case 3: // L C R
        order.from = {0, 2, 1};
        break;
    case 5: // FL C FR RL RR
        order.from = {0, 2, 1, 3, 4};
        break;
    case 6: // FL C FR RL RR LFE
        order.from = {0, 2, 1, 5, 3, 4};
        break;
    case 7: // FL C FR SL SR RC LFE
        order.from = {0, 2, 1, 6, 5, 3, 4};
        break;
    case 8: // FL C FR SL SR RL RR LFE
        order.from = {0, 2, 1, 7, 5, 6, 3, 4};
        break;
    default: // mono, stereo and quadraphonic are in the same order either way
        return order;
    }
    order.needed = true;
    return order;
}

// How far a damaged stretch is skipped at a time: a tenth of a second, or more in a long file so
// that a file of garbage is given up after a few hundred tries.
std::uint64_t damageStep(std::uint64_t length, std::uint32_t rate) {
    return std::max<std::uint64_t>(std::max<std::uint32_t>(rate / 10, 1), length / 256);
}

class SndfileDecoder final : public DecoderNode {
public:
    SndfileDecoder(std::unique_ptr<ByteSource> input, SNDFILE* file, const SF_INFO& info)
        : input_(std::move(input)), file_(file), info_(info) {
        format_.rate = static_cast<std::uint32_t>(info.samplerate);
        format_.channels = static_cast<std::uint32_t>(info.channels);
        format_.eightBit = isEightBit(info.format);
        floatStored_ = isFloatStored(info.format);
        order_ = vorbisToWave(info.format, info.channels);
        // Unseekable inputs report an absurd frame count; treat it as unknown.
        if (info.frames >= 0 && info.frames < SF_COUNT_MAX / 2)
            length_ = static_cast<std::uint64_t>(info.frames);
    }
    ~SndfileDecoder() override {
        if (file_)
            sf_close(file_);
    }
    SndfileDecoder(const SndfileDecoder&) = delete;
    SndfileDecoder& operator=(const SndfileDecoder&) = delete;

    // Whether the file gives any audio at all: a damaged file whose stream header survived
    // would otherwise pose as a silent track of its stated length. The first block is read and
    // the decoder goes back to the start.
    bool hasAudio() {
        if (!input_->seekable() || length_ == kUnknownFrames || length_ == 0)
            return true; // a stream is judged as it plays
        std::vector<std::int16_t> probe(256 * format_.channels);
        if (readRaw(probe.data(), 256) > 0)
            return reopenAt(0);
        return findAudioAfter(0);
    }

    std::int64_t read(std::int16_t* out, std::size_t frames) override {
        frames = framesLeft(frames, length_, position_);
        if (frames == 0)
            return 0;
        if (resumeAt_ > position_) {
            // a damaged stretch is heard as silence, so the time and the length stay true
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(frames, resumeAt_ - position_));
            std::fill(out, out + n * format_.channels, std::int16_t{0});
            position_ += n;
            return static_cast<std::int64_t>(n);
        }
        const std::int64_t got = readRaw(out, frames);
        if (got > 0) {
            position_ += static_cast<std::uint64_t>(got);
            return got;
        }
        // Nothing where the length says there is more: a corrupt stretch. Go on after it.
        if (length_ != kUnknownFrames && position_ < length_ && input_->seekable() &&
            findAudioAfter(position_))
            return read(out, frames);
        return got;
    }

    bool seek(std::uint64_t frame) override {
        if (length_ != kUnknownFrames && frame > length_)
            return false;
        if (!input_->seekable())
            return false;
        // A refused seek (past the data of a truncated file) or a decoding error can leave
        // libsndfile's decoder stuck; a fresh one is tried before the seek is refused, and a
        // refused seek leaves a fresh one where the channel was, so the channel plays on.
        if ((file_ && sf_seek(file_, static_cast<sf_count_t>(frame), SEEK_SET) >= 0) ||
            reopenAt(frame)) {
            position_ = frame;
            resumeAt_ = 0;
            return true;
        }
        reopenAt(position_);
        return false;
    }

private:
    // Frames decoded into `out`: 0 at the end or at damage, -1 on an error.
    std::int64_t readRaw(std::int16_t* out, std::size_t frames) {
        if (!file_) // no decoder could be placed here: the data ended before the length
            return length_ == kUnknownFrames ? -1 : 0;
        sf_count_t got = 0;
        if (floatStored_)
            got = readFloat(out, frames);
        else
            got = sf_readf_short(file_, out, static_cast<sf_count_t>(frames));
        if (got < 0)
            return -1;
        if (got == 0 && sf_error(file_) != SF_ERR_NO_ERROR)
            return length_ == kUnknownFrames ? -1 : 0;
        if (order_.needed)
            reorder(out, static_cast<std::size_t>(got));
        return got;
    }

    // A fresh decoder positioned at `frame`: libsndfile's state after a decoding error or a
    // failed seek is not to be trusted.
    bool reopenAt(std::uint64_t frame) {
        if (file_) {
            sf_close(file_);
            file_ = nullptr;
        }
        if (input_->seek(0, SEEK_SET) != 0)
            return false;
        SF_VIRTUAL_IO io{vioLength, vioSeek, vioRead, vioWrite, vioTell};
        SF_INFO info{};
        file_ = sf_open_virtual(&io, SFM_READ, &info, input_.get());
        if (!file_)
            return false;
        if (info.channels != info_.channels || info.samplerate != info_.samplerate ||
            sf_seek(file_, static_cast<sf_count_t>(frame), SEEK_SET) < 0) {
            sf_close(file_);
            file_ = nullptr;
            return false;
        }
        return true;
    }

    // Looks for the next place after `from` where the file decodes again, and has the frames
    // up to it played as silence. False when there is none before the end.
    bool findAudioAfter(std::uint64_t from) {
        const std::uint64_t step = damageStep(length_, format_.rate);
        std::vector<std::int16_t> probe(64 * format_.channels);
        for (std::uint64_t at = from + step; at < length_; at += step) {
            if (!reopenAt(at) || readRaw(probe.data(), 64) <= 0)
                continue;
            if (reopenAt(at)) {
                resumeAt_ = at;
                return true;
            }
        }
        return false;
    }

    sf_count_t readFloat(std::int16_t* out, std::size_t frames) {
        const std::size_t samples = frames * format_.channels;
        if (scratch_.size() < samples)
            scratch_.resize(samples);
        const sf_count_t got =
            sf_readf_float(file_, scratch_.data(), static_cast<sf_count_t>(frames));
        if (got <= 0)
            return got;
        const auto n = static_cast<std::size_t>(got) * format_.channels;
        for (std::size_t i = 0; i < n; ++i) {
            const float v = std::clamp(scratch_[i] * 32768.0f, -32768.0f, 32767.0f);
            out[i] = static_cast<std::int16_t>(std::lrint(v));
        }
        return got;
    }

    void reorder(std::int16_t* frames, std::size_t count) const noexcept {
        const std::size_t n = format_.channels;
        std::array<std::int16_t, kMaxChannels> frame{};
        for (std::size_t f = 0; f < count; ++f, frames += n) {
            std::copy(frames, frames + n, frame.begin());
            for (std::size_t c = 0; c < n; ++c)
                frames[c] = frame[order_.from[c]];
        }
    }

    std::unique_ptr<ByteSource> input_;
    SNDFILE* file_;
    SF_INFO info_;
    bool floatStored_ = false;
    ChannelOrder order_;
    std::vector<float> scratch_;
    std::uint64_t resumeAt_ = 0; // silence up to here, then the file again (after damage)
};

} // namespace

std::unique_ptr<Node> openSndfile(std::unique_ptr<ByteSource> input) {
    if (!input)
        return nullptr;
    SF_VIRTUAL_IO io{vioLength, vioSeek, vioRead, vioWrite, vioTell};
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, input.get());
    if (!file)
        return nullptr;
    // MPEG audio goes to libmpg123 itself, which cuts encoder delay and padding exactly.
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG || info.samplerate <= 0 ||
        info.samplerate > 768000 || info.channels <= 0 || info.channels > kMaxChannels) {
        sf_close(file);
        return nullptr;
    }
    auto decoder = std::make_unique<SndfileDecoder>(std::move(input), file, info);
    if (!decoder->hasAudio())
        return nullptr;
    return decoder;
}

} // namespace orvanta::engine
