#pragma once
// Audio the decoding tests make for themselves: signals written with libsndfile, an MP3 encoded
// with LAME (with its Info header, so the exact length is known), a tiny module written byte by
// byte, and helpers to read a channel whole and to measure a tone.

#include "engine/decode/DecodingChannels.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvanta::test {

// The player's decoder flags without the loop flag, for tests that read a channel to its end.
inline constexpr std::uint32_t kPlayOnce = engine::flags::DecoderFlags & ~engine::flags::SampleLoop;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Interleaved 16-bit frames in which every frame differs from its neighbours, so any frame that
// lands in the wrong place shows: a sawtooth on the left, a slower one on the right.
std::vector<std::int16_t> distinctFrames(std::size_t frames, std::uint32_t channels);
std::vector<std::int16_t> sine(std::size_t frames, std::uint32_t channels, std::uint32_t rate,
                               double hz, double amplitude = 0.5);

// Writes with libsndfile; `format` is a libsndfile format (e.g. SF_FORMAT_WAV | SF_FORMAT_PCM_16).
void writeSound(const std::string& path, int format, std::uint32_t rate, std::uint32_t channels,
                const std::vector<std::int16_t>& samples);
// How LAME encodes: constant bitrate by default, variable or free-format on request.
struct Mp3Encoding {
    int kbps = 128;
    bool vbr = false;
    bool freeFormat = false;
};
// Encodes with LAME, with the Info header that carries delay and padding.
void writeMp3(const std::string& path, std::uint32_t rate, std::uint32_t channels,
              const std::vector<std::int16_t>& samples, const Mp3Encoding& encoding = {});
std::vector<std::uint8_t> encodeMp3(std::uint32_t rate, std::uint32_t channels,
                                    const std::vector<std::int16_t>& samples,
                                    const Mp3Encoding& encoding = {});
// A four-channel ProTracker module: one looped square-wave sample played for 16 rows at speed 6
// and 125 BPM, then a pattern break at the last order ends the song (1.92 s).
void writeTinyModule(const std::string& path);
inline constexpr double kTinyModuleSeconds = 1.92;
// The same song with the given sample data (its first 64 bytes loop): as a 31-sample "M.K."
// module, or as an old 15-sample module that has no magic at all.
std::vector<std::uint8_t> tinyModule(const std::vector<std::uint8_t>& sampleData,
                                     bool fifteenSamples = false);
void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> fileBytes(const std::string& path);
std::vector<std::uint8_t> randomBytes(std::size_t size, std::uint32_t seed);

// Every sample a channel gives until it reports the end, read in blocks of `blockBytes`.
std::vector<std::int16_t> readToEnd(engine::DecodingChannels& channels, engine::Handle channel,
                                    std::uint32_t blockBytes = 4608);
// Exactly `frames` frames (fewer only at the end).
std::vector<std::int16_t> readFrames(engine::DecodingChannels& channels, engine::Handle channel,
                                     std::size_t frames, std::uint32_t channelCount);

// The frequency of a tone in one channel of interleaved samples, from the rising zero crossings
// of its middle part (the ends may hold a decoder's or a stretcher's ramp).
double measureFrequency(const std::vector<std::int16_t>& samples, std::uint32_t channels,
                        std::uint32_t rate);

} // namespace orvanta::test
