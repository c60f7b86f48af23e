/*
 * Builds the inputs of the decoding tests and reads back what the decoders make of them. Signal
 * generators return interleaved 16-bit samples, which go through libsndfile or LAME into a file,
 * while the module is assembled as raw bytes. The readers then drain a DecodingChannels handle
 * into the same sample layout, so a test can compare it with the source or measure its tone.
 * Random bytes come from a given seed, and failures to create a folder, open a sound file or
 * encode are thrown as runtime_error.
 */
#include "AudioFixtures.h"

#include "support/ZeroCrossings.h"

#include <lame/lame.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace orvanta::test {

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "orvanta-decode-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
    // buffer, and pattern holds the real path only afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, which matters because an exception
    // leaving a destructor ends the program.
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::int16_t> distinctFrames(std::size_t frames, std::uint32_t channels) {
    std::vector<std::int16_t> out(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::uint32_t c = 0; c < channels; ++c) {
            const std::size_t step = c == 0 ? 37 : 5;
            // The modulo and the offset keep values within -30000..29999, inside 16 bits. Frame 1
            // in stereo gives 37 - 30000 = -29963 on the left and 5 + 1000 - 30000 = -28995 on the
            // right. The left wraps at frame 1622, where 60014 % 60000 = 14 gives -29986.
            out[i * channels + c] =
                static_cast<std::int16_t>(static_cast<int>((i * step + c * 1000) % 60000) - 30000);
        }
    }
    return out;
}

std::vector<std::int16_t> sine(std::size_t frames, std::uint32_t channels, std::uint32_t rate,
                               double hz, double amplitude) {
    std::vector<std::int16_t> out(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        // All channels get the same value. An amplitude of 1.0 peaks at 32767, so anything larger
        // would not fit the 16-bit sample.
        const double v = amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate);
        for (std::uint32_t c = 0; c < channels; ++c)
            out[i * channels + c] = static_cast<std::int16_t>(std::lrint(v * 32767.0));
    }
    return out;
}

void writeSound(const std::string& path, int format, std::uint32_t rate, std::uint32_t channels,
                const std::vector<std::int16_t>& samples) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = static_cast<int>(channels);
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        throw std::runtime_error("sf_open for writing failed: " + path);
    // sf_writef_short counts frames, not samples: 200 stereo samples are written as 100 frames.
    sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
    sf_close(file);
}

std::vector<std::uint8_t> encodeMp3(std::uint32_t rate, std::uint32_t channels,
                                    const std::vector<std::int16_t>& samples,
                                    const Mp3Encoding& encoding) {
    lame_t lame = lame_init();
    lame_set_num_channels(lame, static_cast<int>(channels));
    lame_set_in_samplerate(lame, static_cast<int>(rate));
    lame_set_out_samplerate(lame, static_cast<int>(rate));
    if (encoding.vbr) {
        lame_set_VBR(lame, vbr_default);
        lame_set_VBR_quality(lame, 4.0f);
    } else {
        lame_set_brate(lame, encoding.kbps);
    }
    lame_set_free_format(lame, encoding.freeFormat ? 1 : 0);
    lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_quality(lame, 5);
    lame_set_bWriteVbrTag(lame, 1);
    if (lame_init_params(lame) < 0)
        throw std::runtime_error("lame_init_params failed");
    const std::size_t frames = samples.size() / channels;
    // LAME's stated worst case for one call: 1.25 bytes per frame plus 7200.
    std::vector<unsigned char> out(frames * 5 / 4 + 7200);
    int n = 0;
    if (channels == 2) {
        n = lame_encode_buffer_interleaved(lame, const_cast<short*>(samples.data()),
                                           static_cast<int>(frames), out.data(),
                                           static_cast<int>(out.size()));
    } else {
        // Mono samples are not interleaved, so one buffer serves as both the left and the right
        // pointer.
        n = lame_encode_buffer(lame, samples.data(), samples.data(), static_cast<int>(frames),
                               out.data(), static_cast<int>(out.size()));
    }
    if (n < 0)
        throw std::runtime_error("lame encode failed");
    // n must be known to be non-negative by now, since it is used as the end of the copied range.
    std::vector<unsigned char> mp3(out.begin(), out.begin() + n);
    unsigned char tail[7200];
    // The encoder holds back input that does not yet fill a frame; without the flush the end of
    // the signal would be missing.
    n = lame_encode_flush(lame, tail, sizeof tail);
    mp3.insert(mp3.end(), tail, tail + n);
    // the Info header goes over the placeholder frame LAME wrote first
    unsigned char tag[2880];
    // Fetched after the flush, when the totals and padding are final, and before lame_close
    // releases the encoder. The copy overwrites bytes and does not insert, so the stream keeps its
    // size.
    const std::size_t tagSize = lame_get_lametag_frame(lame, tag, sizeof tag);
    std::copy(tag, tag + std::min(tagSize, mp3.size()), mp3.begin());
    lame_close(lame);
    return {mp3.begin(), mp3.end()};
}

void writeMp3(const std::string& path, std::uint32_t rate, std::uint32_t channels,
              const std::vector<std::int16_t>& samples, const Mp3Encoding& encoding) {
    writeBytes(path, encodeMp3(rate, channels, samples, encoding));
}

std::vector<std::uint8_t> tinyModule(const std::vector<std::uint8_t>& sampleData,
                                     bool fifteenSamples) {
    const std::size_t samples = fifteenSamples ? 15 : 31;
    const std::size_t orders = 20 + samples * 30; // song length, restart, then 128 orders
    // With 31 samples the orders start at 20 + 930 = 950 and the patterns at 950 + 2 + 128 + 4 =
    // 1084; with 15 samples these are 470 and 600. The extra 1024 bytes hold one pattern of 64
    // rows, 4 channels and 4 bytes a cell.
    const std::size_t patterns = orders + 2 + 128 + (fifteenSamples ? 0 : 4);
    std::vector<std::uint8_t> mod(patterns + 1024, 0);
    const char title[] = "orvanta test";
    std::copy(title, title + sizeof title - 1, mod.begin());
    // sample 1: the data given, full volume, its first 32 words looped
    std::uint8_t* s = mod.data() + 20;
    // 64 bytes of data become 32 words, stored as 0 and 32. The loop length below is fixed at 32
    // words, so the data should have at least 64 bytes.
    const std::size_t words = sampleData.size() / 2;
    s[22] = static_cast<std::uint8_t>(words >> 8);
    s[23] = static_cast<std::uint8_t>(words & 0xFF); // length in words, big-endian
    s[24] = 0;                                       // finetune
    s[25] = 64;                                      // volume
    s[26] = 0;
    s[27] = 0; // loop start
    s[28] = 0;
    s[29] = 32; // loop length in words
    const char name[] = "square";
    std::copy(name, name + sizeof name - 1, s);
    mod[orders] = 1;       // one order
    mod[orders + 1] = 127; // restart byte as ProTracker writes it
    mod[orders + 2] = 0;   // order 0 plays pattern 0
    if (!fifteenSamples) {
        const char magic[] = "M.K.";
        std::copy(magic, magic + 4, mod.begin() + static_cast<std::ptrdiff_t>(patterns - 4));
    }
    // Cells run row by row: cell(15, 1) lies (15 * 4 + 1) * 4 = 244 bytes into the pattern.
    auto cell = [&](int row, int channel) {
        return mod.data() + patterns + static_cast<std::size_t>((row * 4 + channel) * 4);
    };
    const int period = 428; // C-2
    std::uint8_t* note = cell(0, 0);
    // The sample number is split around the period: its high nibble goes here, its low nibble into
    // the third byte. Period 428 is 0x1AC, so sample 1 gives the bytes 01 AC 10.
    note[0] = static_cast<std::uint8_t>((1 & 0xF0) | (period >> 8));
    note[1] = static_cast<std::uint8_t>(period & 0xFF);
    note[2] = static_cast<std::uint8_t>((1 & 0x0F) << 4);
    std::uint8_t* brk = cell(15, 1);
    brk[2] = 0x0D; // pattern break after row 15: the song ends
    // Sample data must follow the last pattern directly, because the format stores no offset to
    // it.
    mod.insert(mod.end(), sampleData.begin(), sampleData.end());
    return mod;
}

void writeTinyModule(const std::string& path) {
    // 64 bytes are one full cycle and also the loop length, so the wave repeats without a jump.
    std::vector<std::uint8_t> square(64);
    for (std::size_t i = 0; i < square.size(); ++i)
        square[i] = static_cast<std::uint8_t>(i < 32 ? 100 : 156); // +100 / -100
    writeBytes(path, tinyModule(square));
}

// Opening this way empties an existing file first, so old content never remains behind shorter new
// bytes.
void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> randomBytes(std::size_t size, std::uint32_t seed) {
    // The standard fixes mt19937's output, so a seed gives the same bytes on every platform.
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(rng());
    return bytes;
}

std::vector<std::int16_t> readToEnd(engine::DecodingChannels& channels, engine::Handle channel,
                                    std::uint32_t blockBytes) {
    std::vector<std::int16_t> all;
    std::vector<std::int16_t> block(blockBytes / 2);
    for (;;) {
        const std::int32_t got = channels.getData(channel, block.data(), blockBytes);
        // Only a negative result ends the loop; a read of 0 bytes is tried again. The sample limit
        // below stops a channel that loops.
        if (got < 0)
            break;
        all.insert(all.end(), block.begin(), block.begin() + got / 2);
        if (all.size() > 200'000'000)
            throw std::runtime_error("channel never ends");
    }
    return all;
}

std::vector<std::int16_t> readFrames(engine::DecodingChannels& channels, engine::Handle channel,
                                     std::size_t frames, std::uint32_t channelCount) {
    std::vector<std::int16_t> out(frames * channelCount);
    std::size_t done = 0;
    while (done < out.size()) {
        // Asks for at most 4096 samples at a time, counted in bytes for getData. 20000 stereo
        // frames are 40000 samples: nine full requests, then one of 3136 if none falls short.
        const auto want = static_cast<std::uint32_t>(
            std::min<std::size_t>(out.size() - done, 4096) * sizeof(std::int16_t));
        const std::int32_t got = channels.getData(channel, out.data() + done, want);
        // Unlike in readToEnd, an empty read also stops here, and the result is cut to what
        // arrived.
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got) / 2;
    }
    out.resize(done);
    return out;
}

double measureFrequency(const std::vector<std::int16_t>& samples, std::uint32_t channels,
                        std::uint32_t rate) {
    const std::size_t frames = samples.size() / channels;
    // Drops a fifth at each end: of 88200 frames, 17640 up to 70560 are measured. The start is
    // multiplied by the channel count, so it falls on the first channel.
    const std::size_t from = frames / 5;
    const std::size_t to = frames - frames / 5;
    return zeroCrossingFrequency(samples.data() + from * channels, to - from, channels, rate);
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace orvanta::test
