#pragma once
// Proof that an input is MPEG audio before libmpg123 is given it. libmpg123 is lenient by design:
// it syncs on the first thing that looks like a frame header, and a module's or a damaged file's
// sample data holds such patterns by chance. So a stream is taken as MPEG audio only where a run
// of consecutive frame headers agrees (same version, layer, sample rate and channel count, each
// header where the one before says its frame ends), right after the ID3v2 tags or after a little
// junk, as real files have.
//
// Threading: a plain function on an input the caller owns.

#include "engine/decode/ByteSource.h"

#include <cstddef>
#include <cstdint>

namespace orvanta::engine {

// Junk tolerated between the tags and the first frame.
inline constexpr std::int64_t kMpegJunkLimit = 16 * 1024;

// The byte offset of the first frame of the proven run, or -1 when the input is not MPEG audio.
// Reads only as far as the proof needs; the input's position is left anywhere.
std::int64_t findMpegAudioStart(ByteSource& input);

// The same over bytes in memory (the whole input, or its start).
std::int64_t findMpegAudioStart(const std::uint8_t* data, std::size_t size);

} // namespace orvanta::engine
