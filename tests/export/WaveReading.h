/*
 * Checks a written file in two ways: the byte helpers pick little-endian fields and four-letter
 * tags out of a buffer the caller has loaded, while readWithSndfile opens the path itself and
 * decodes to 16-bit samples. The two share no state.
 */
#pragma once
// Reading back what the export wrote: header fields by offset, and the file as libsndfile sees it.

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orvanta::exporting {

inline std::uint64_t leN(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    // Goes from the highest byte down: 44 AC becomes 0xAC44, or 44100. Reading past the end
    // throws, because of at().
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
    return v;
}
inline std::uint32_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(leN(b, at, 2));
}
inline std::uint64_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return leN(b, at, 4);
}
inline std::uint64_t le64(const std::vector<std::uint8_t>& b, std::size_t at) {
    return leN(b, at, 8);
}
// Unlike leN this has no range check, so the buffer must hold at least at + 4 bytes.
inline std::string text(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(at),
                       b.begin() + static_cast<std::ptrdiff_t>(at + 4));
}

struct SoundFile {
    int channels = 0;
    int rate = 0;
    std::int64_t frames = -1; // -1: libsndfile refused the file
    std::vector<std::int16_t> samples;
};

inline SoundFile readWithSndfile(const std::string& path) {
    SoundFile out;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return out;
    out.channels = info.channels;
    out.rate = info.samplerate;
    out.frames = info.frames;
    out.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t got = sf_readf_short(f, out.samples.data(), info.frames);
    // Keeps only what was decoded, while frames still holds the count libsndfile reported on
    // opening.
    out.samples.resize(static_cast<std::size_t>(got * info.channels));
    sf_close(f);
    return out;
}

} // namespace orvanta::exporting
