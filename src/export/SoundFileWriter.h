#pragma once
// Writing rendered sound to a file whose type follows its name: ".wav" (16-bit PCM), ".flac",
// ".ogg" (Vorbis), ".opus" and ".mp3", all through libsndfile. The file is written beside the
// target as "<name>.part" and put in place only by finish(), so a failed or cancelled write never
// leaves a damaged file and never costs an existing file of that name.
//
// Threading: one object on one thread (a rendering thread); no Qt.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sf_private_tag;

namespace orvanta::exporting {

enum class SoundFileKind { Wave, Flac, Vorbis, Opus, Mp3 };

// The kind for a file name's extension, in any case; none for another extension.
std::optional<SoundFileKind> SoundFileKindFor(const std::string& path);
// The rate a kind stores `rate` at: Opus only knows 48 kHz and a few lower rates, MP3 only the
// MPEG rates; the others keep any rate.
int StoredRate(SoundFileKind kind, int rate);
// The channels a kind stores: MP3 holds one or two.
int StoredChannels(SoundFileKind kind, int channels);

struct SoundTags {
    std::string title, artist, album;
};

class SoundFileWriter {
public:
    SoundFileWriter() = default;
    ~SoundFileWriter(); // an unfinished file is removed
    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    // Starts "<path>.part"; false with error() set when it cannot (an unknown extension, a folder
    // that cannot be written).
    bool open(const std::string& path, int rate, int channels, const SoundTags& tags);
    // Interleaved 16-bit frames of the opened channel count.
    bool write(const std::int16_t* frames, std::size_t count);
    // Closes the file and puts it in place of the target.
    bool finish();
    // Closes and removes the unfinished file.
    void abandon();

    const std::string& error() const { return error_; }
    std::uint64_t framesWritten() const { return written_; }

private:
    void fail(const std::string& what);

    sf_private_tag* file_ = nullptr;
    std::string target_, part_;
    std::string error_;
    int channels_ = 0;
    bool floats_ = false;
    std::vector<float> floatBlock_;
    std::uint64_t written_ = 0;
};

} // namespace orvanta::exporting
