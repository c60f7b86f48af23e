#pragma once
// The WAVE export without its window: decodes a track a second time, from its start and at its
// own rate, on a decoding channel of its own, passes each block through the caller's stage (the
// VST plug-in while one is active) and writes it to a 16-bit PCM WAVE file.
//
// A failure is never reported as a success: when the source cannot be opened, a read fails before
// the track's end, or a write fails (a full disk, a file-size limit), the result says which and
// the partial file is removed. An abort is the user's choice: the file keeps what was written so
// far, with a header whose sizes match it.
//
// Threading: runs on the caller's thread and returns when the export has ended; the hooks run on
// that thread between blocks (the window pumps its messages there).

#include "engine/Engine.h"
#include "export/WaveWriter.h"

#include <cstdint>
#include <string>

namespace orvanta::exporting {

inline constexpr std::uint32_t ConvertBlockBytes = 10000; // bytes asked of the channel per step

// Where the track comes from: a file path (a stream or a module) or a network address.
struct ConvertSource {
    std::string name;
    bool isUrl = false;
};

class ConvertHooks {
public:
    virtual ~ConvertHooks() = default;
    // The plug-in stage: transforms `bytes` bytes of interleaved 16-bit samples in place.
    // `channels` is at least 2 (a mono block goes through as pairs of samples).
    virtual void processBlock(int /*channels*/, std::int16_t* /*block*/, std::int32_t /*bytes*/) {}
    // After each block has been written: handle what the user did meanwhile; true stops the
    // export as aborted.
    virtual bool afterBlock() { return false; }
    // The share of the track done so far, 0..100, after each block that did not abort.
    virtual void progress(int /*percent*/) {}
    // The loop has ended; the header is patched next.
    virtual void finishing() {}
};

struct ConvertResult {
    enum class Outcome {
        Completed,
        Aborted,
        SourceFailed, // the decoding channel could not be made
        Endless,      // a stream without a length (internet radio) cannot be saved
        ReadFailed,   // the data ended before the track's length
        WriteFailed,  // the target could not be created, written or closed
    };
    Outcome outcome = Outcome::Completed;
    int error = 0; // the system's error number for WriteFailed
    WaveFormat format;
    std::uint64_t dataBytes = 0;
    std::uint64_t trackBytes = 0; // the track's length as the channel gives it

    bool ok() const { return outcome == Outcome::Completed || outcome == Outcome::Aborted; }
};

// Opens the export's decoding channel the way the player opens a track: a stream by path or
// address, and for a path no stream decoder takes, a module. 0 when nothing opens it.
engine::Handle OpenExportChannel(engine::Engine& engine, const ConvertSource& source);

// The whole export. `riffLimit` is for tests of the switch to the 64-bit form.
ConvertResult ConvertToWave(engine::Engine& engine, const ConvertSource& source,
                            const std::string& target, ConvertHooks& hooks,
                            std::uint64_t riffLimit = kRiffSizeLimit);

} // namespace orvanta::exporting
