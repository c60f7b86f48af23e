/*
 * Chooses a libsndfile format from a file name and streams interleaved 16-bit frames into it. An
 * open handle in file_ marks the span between a successful open() and finish() or abandon();
 * without it write() and finish() return false. A non-empty part_ names a temporary file that
 * abandon() still has to remove, and the destructor calls abandon(). open() takes rate and
 * channels as given, so a caller first converts its sound to what StoredRate() and
 * StoredChannels() answer.
 */
#include "export/SoundFileWriter.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace orvanta::exporting {

namespace {

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

int formatOf(SoundFileKind kind) {
    switch (kind) {
    case SoundFileKind::Wave:
        return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    case SoundFileKind::Flac:
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case SoundFileKind::Vorbis:
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case SoundFileKind::Opus:
        return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    case SoundFileKind::Mp3:
        return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    }
    // Reached for a value outside the enumeration; sf_format_check() in open() rejects format 0.
    return 0;
}

} // namespace

std::optional<SoundFileKind> SoundFileKindFor(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "/a.b/song" has its dot at 2 and its slash
    // at 4, so it has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::nullopt;
    const std::string ext = lower(path.substr(dot));
    if (ext == ".wav")
        return SoundFileKind::Wave;
    if (ext == ".flac")
        return SoundFileKind::Flac;
    if (ext == ".ogg")
        return SoundFileKind::Vorbis;
    if (ext == ".opus")
        return SoundFileKind::Opus;
    if (ext == ".mp3")
        return SoundFileKind::Mp3;
    return std::nullopt;
}

int StoredRate(SoundFileKind kind, int rate) {
    if (kind == SoundFileKind::Opus)
        return 48000;
    if (kind == SoundFileKind::Mp3) {
        constexpr std::array<int, 9> rates = {8000,  11025, 12000, 16000, 22050,
                                              24000, 32000, 44100, 48000};
        if (std::find(rates.begin(), rates.end(), rate) != rates.end())
            return rate;
        // Other rates go to one of two: 96000 becomes 48000, while 44000 and 5000 both become
        // 44100.
        return rate > 48000 ? 48000 : 44100;
    }
    return rate;
}

int StoredChannels(SoundFileKind kind, int channels) {
    return kind == SoundFileKind::Mp3 ? std::min(channels, 2) : channels;
}

SoundFileWriter::~SoundFileWriter() {
    abandon();
}

// Keeps the first message, so a follow-up failure does not hide the cause.
void SoundFileWriter::fail(const std::string& what) {
    if (error_.empty())
        error_ = what;
}

bool SoundFileWriter::open(const std::string& path, int rate, int channels, const SoundTags& tags) {
    const std::optional<SoundFileKind> kind = SoundFileKindFor(path);
    if (!kind) {
        fail("unknown file type");
        return false;
    }
    target_ = path;
    part_ = path + ".part";
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = formatOf(*kind);
    // Checked before sf_open(), so a refused combination creates no ".part" file.
    if (!sf_format_check(&info)) {
        fail("this file type cannot hold " + std::to_string(channels) + " channels at " +
             std::to_string(rate) + " Hz");
        return false;
    }
    file_ = sf_open(part_.c_str(), SFM_WRITE, &info);
    if (!file_) {
        // With no handle to ask, libsndfile keeps the reason of a failed open globally, and a null
        // argument reads it.
        fail(sf_strerror(nullptr));
        return false;
    }
    channels_ = channels;
    floats_ = *kind == SoundFileKind::Mp3;
    if (*kind == SoundFileKind::Opus || *kind == SoundFileKind::Mp3) {
        // Variable bit rate at a good everyday quality (set before anything is written, the tags
        // included; left alone, MP3 is written at a constant 320 kbit/s and Opus at about as much).
        int mode = SF_BITRATE_MODE_VARIABLE;
        sf_command(file_, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
        double level = 0.4; // 0 is the highest quality, 1 the smallest file
        sf_command(file_, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
    // Tags where the kind holds them; libsndfile writes what it can and ignores the rest.
    if (!tags.title.empty())
        sf_set_string(file_, SF_STR_TITLE, tags.title.c_str());
    if (!tags.artist.empty())
        sf_set_string(file_, SF_STR_ARTIST, tags.artist.c_str());
    if (!tags.album.empty())
        sf_set_string(file_, SF_STR_ALBUM, tags.album.c_str());
    return true;
}

// `count` is in frames, so `frames` must hold count * channels_ samples. A short write is a
// failure, though the frames that did go in are still counted.
bool SoundFileWriter::write(const std::int16_t* frames, std::size_t count) {
    if (!file_)
        return false;
    sf_count_t done = 0;
    if (floats_) {
        // libsndfile's MP3 encoder turns 16-bit samples into noise (its float path is sound),
        // so MP3 gets floats.
        floatBlock_.resize(count * static_cast<std::size_t>(channels_));
        for (std::size_t i = 0; i < floatBlock_.size(); ++i)
            floatBlock_[i] = static_cast<float>(frames[i]) / 32768.0f;
        done = sf_writef_float(file_, floatBlock_.data(), static_cast<sf_count_t>(count));
    } else {
        done = sf_writef_short(file_, frames, static_cast<sf_count_t>(count));
    }
    // A negative result would wrap to a huge number in the unsigned total.
    written_ += static_cast<std::uint64_t>(std::max<sf_count_t>(done, 0));
    if (done != static_cast<sf_count_t>(count)) {
        fail(sf_strerror(file_));
        return false;
    }
    return true;
}

bool SoundFileWriter::finish() {
    if (!file_)
        return false;
    sf_write_sync(file_);
    // Closing can still write header and encoder data, so its result counts as much as that of the
    // writes.
    const int closed = sf_close(file_);
    // The handle is gone even when closing failed; clearing it keeps abandon() from closing it
    // twice.
    file_ = nullptr;
    if (closed != 0) {
        fail(sf_error_number(closed));
        std::remove(part_.c_str());
        return false;
    }
    // Both names lie in one folder, so this is a rename within one file system, which on POSIX
    // replaces an existing target in one step.
    if (std::rename(part_.c_str(), target_.c_str()) != 0) {
        // errno is read before std::remove(), which may change it.
        fail(std::strerror(errno));
        std::remove(part_.c_str());
        return false;
    }
    part_.clear();
    return true;
}

// Closes before removing, and clears both members, so a second call does nothing.
void SoundFileWriter::abandon() {
    if (file_) {
        sf_close(file_);
        file_ = nullptr;
    }
    if (!part_.empty()) {
        std::remove(part_.c_str());
        part_.clear();
    }
}

} // namespace orvanta::exporting
