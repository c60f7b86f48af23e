#pragma once
// Writing PCM WAVE files: the header bytes, the name rule of the save dialog, and a file writer
// that appends blocks and patches the sizes at the end.
//
// The header is the plain 44-byte RIFF form whenever the sizes fit its 32-bit fields. Output past
// that (about 4 GiB) is written as RF64, the 64-bit form of WAVE: "RF64" instead of "RIFF", a
// "ds64" chunk right after "WAVE" holding the real sizes, and 0xFFFFFFFF in both 32-bit size
// fields. The writer picks the form from the expected size and, should the real size end up on
// the other side of the limit, moves the samples to make room (or close the gap) before it patches
// the header, so a file is always in the form its size calls for.
//
// Threading: plain data and one writer per file, used from one thread at a time.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvanta::exporting {

struct WaveFormat {
    std::uint16_t channels = 2;
    std::uint32_t sampleRate = 44100;
    std::uint16_t bitsPerSample = 16;

    std::uint16_t blockAlign() const {
        return static_cast<std::uint16_t>(channels * bitsPerSample / 8);
    }
    std::uint32_t byteRate() const { return blockAlign() * sampleRate; }
};

enum class WaveForm { Riff, Rf64 };

inline constexpr std::uint64_t kRiffHeaderBytes = 44;
inline constexpr std::uint64_t kRf64HeaderBytes = 80; // 44 plus the 36-byte "ds64" chunk
// The largest value the 32-bit RIFF size field holds; the RIFF size is the file size minus 8.
inline constexpr std::uint64_t kRiffSizeLimit = 0xFFFFFFFFu;

// The form a file with `dataBytes` bytes of samples needs. `riffLimit` is the largest RIFF size the
// plain form may carry (tests lower it to try the switch without writing gigabytes).
WaveForm FormFor(std::uint64_t dataBytes, std::uint64_t riffLimit = kRiffSizeLimit);
inline std::uint64_t HeaderBytes(WaveForm form) {
    return form == WaveForm::Riff ? kRiffHeaderBytes : kRf64HeaderBytes;
}

// The header of `form` for `dataBytes` bytes of samples. With `placeholder` every size reads 0
// (the header written before the samples, so a file cut short never claims a length).
std::vector<std::uint8_t> WaveHeader(const WaveFormat& format, WaveForm form,
                                     std::uint64_t dataBytes, bool placeholder = false);

// The name the save dialog's choice is written to: ".wav" is appended unless the name already ends
// with ".wav" in any letter case.
std::string WaveTargetName(const std::string& chosen);

// A failed file operation: the operation, the file and the system's error number.
class WaveFileError : public std::runtime_error {
public:
    WaveFileError(const std::string& what, int error) : std::runtime_error(what), error_(error) {}
    int error() const { return error_; }

private:
    int error_;
};

// Writes beside the target under a name of its own (the target's name plus ".part"), starting
// with a placeholder header; finish() patches the header and puts the file in the target's place,
// replacing a file of that name. A writer destroyed before finish() removes its work file, so a
// failed export never leaves a file that looks like a track, and never costs the user a file
// that was there before.
// Every call that touches the file throws WaveFileError when the system refuses.
class WaveWriter {
public:
    WaveWriter(std::filesystem::path path, const WaveFormat& format,
               std::uint64_t expectedDataBytes, std::uint64_t riffLimit = kRiffSizeLimit);
    ~WaveWriter();
    WaveWriter(const WaveWriter&) = delete;
    WaveWriter& operator=(const WaveWriter&) = delete;

    // Adds a block. Blocks are gathered and written in pieces of kWriteBytes at offsets that are
    // multiples of it: a file system takes whole aligned pages far faster than 10000-byte
    // writes that straddle them (each of those makes it fill a page twice).
    void append(const void* data, std::size_t bytes);
    static constexpr std::size_t kWriteBytes = 256 * 1024;
    // Puts the file in the form its size calls for, writes the real sizes and closes it.
    void finish();
    // Closes the file and removes it.
    void discard() noexcept;

    std::uint64_t dataBytes() const { return dataBytes_; }
    WaveForm form() const { return form_; }
    const std::filesystem::path& path() const { return path_; }

private:
    void writeAt(std::uint64_t offset, const void* data, std::size_t bytes);
    void flush();
    void moveData(std::uint64_t from, std::uint64_t to);
    [[noreturn]] void fail(const char* operation, int error);

    std::filesystem::path path_;
    std::filesystem::path work_;
    WaveFormat format_;
    std::uint64_t riffLimit_;
    WaveForm form_;
    std::uint64_t dataBytes_ = 0;
    int fd_ = -1;
    bool finished_ = false;
    std::vector<std::uint8_t> pending_; // file bytes from offset pendingAt_ on, not yet written
    std::uint64_t pendingAt_ = 0;
};

} // namespace orvanta::exporting
