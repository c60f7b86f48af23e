// Measures the decoding chain the way the player runs it (decoder -> reverse -> tempo, read in
// 4608-byte blocks), for comparison with the reference command-line decoders in
// decode-compare.sh. Prints one line "<what> seconds=<s> frames=<n> rss_kb=<k>".
//
//   bench_decode_chain make <dir> <minutes>   writes long.wav, long.mp3 and long.ogg
//   bench_decode_chain chain <file>           forward through the chain at 0/0
//   bench_decode_chain tempo <file> <pct>     through the chain at that tempo
//   bench_decode_chain reverse <file>         the whole file backwards
//   bench_decode_chain open <file>            resident memory added by opening with prescan
#include "engine/EngineOptions.h"
#include "engine/decode/DecodingChannels.h"

#include <lame/lame.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace orvanta::engine;

namespace {

// Takes the figure from the VmRSS line that Linux writes in kB; std::stol skips the blanks before
// the number and stops at the unit. Gives 0 when the file cannot be read or has no such line.
long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

// A tone that wanders in pitch, so the encoders and the stretcher have real work.
std::vector<std::int16_t> music(std::size_t frames, std::size_t from, int rate) {
    std::vector<std::int16_t> out(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        // The time runs from the start of the track, not of the chunk, so the wave goes on without
        // a step from one call to the next.
        const double t = static_cast<double>(from + i) / rate;
        const double f = 330.0 + 110.0 * std::sin(0.5 * t);
        // The two amplitudes add up to at most 0.5, so a sample stays within about 16383 on the
        // left and 15000 on the right, and the casts cannot overflow.
        const double v = 0.3 * std::sin(2 * M_PI * f * t) + 0.2 * std::sin(2 * M_PI * 2.5 * f * t);
        out[i * 2] = static_cast<std::int16_t>(v * 32767);
        out[i * 2 + 1] = static_cast<std::int16_t>(v * 30000);
    }
    return out;
}

int make(const std::string& dir, double minutes) {
    const int rate = 44100;
    const auto total = static_cast<std::size_t>(minutes * 60 * rate);
    SF_INFO wavInfo{0, rate, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, 0};
    SF_INFO oggInfo{0, rate, 2, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0, 0};
    SNDFILE* wav = sf_open((dir + "/long.wav").c_str(), SFM_WRITE, &wavInfo);
    SNDFILE* ogg = sf_open((dir + "/long.ogg").c_str(), SFM_WRITE, &oggInfo);
    std::FILE* mp3 = std::fopen((dir + "/long.mp3").c_str(), "wb");
    if (!wav || !ogg || !mp3)
        return 1;
    lame_t lame = lame_init();
    lame_set_num_channels(lame, 2);
    lame_set_in_samplerate(lame, rate);
    lame_set_brate(lame, 192);
    // LAME then puts a placeholder frame at the start of the stream, which is overwritten once the
    // whole length is known.
    lame_set_bWriteVbrTag(lame, 1);
    lame_init_params(lame);
    std::vector<unsigned char> out(1 << 20);
    const std::size_t chunk = 65536;
    for (std::size_t at = 0; at < total; at += chunk) {
        // The last chunk is whatever is left: one minute is 2646000 frames, that is 40 full chunks
        // and one of 24560.
        const std::size_t n = std::min(chunk, total - at);
        auto pcm = music(n, at, rate);
        sf_writef_short(wav, pcm.data(), static_cast<sf_count_t>(n));
        sf_writef_short(ogg, pcm.data(), static_cast<sf_count_t>(n));
        const int bytes = lame_encode_buffer_interleaved(lame, pcm.data(), static_cast<int>(n),
                                                         out.data(), static_cast<int>(out.size()));
        std::fwrite(out.data(), 1, static_cast<std::size_t>(bytes), mp3);
    }
    // The encoder holds back samples between calls; flushing writes them out, and has to come
    // before the tag is fetched, since the tag describes the finished stream.
    const int tail = lame_encode_flush(lame, out.data(), static_cast<int>(out.size()));
    std::fwrite(out.data(), 1, static_cast<std::size_t>(tail), mp3);
    unsigned char tag[2880];
    const std::size_t tagSize = lame_get_lametag_frame(lame, tag, sizeof tag);
    // The finished tag goes over the placeholder at offset 0, so the audio frames behind it stay
    // where they are.
    std::fseek(mp3, 0, SEEK_SET);
    std::fwrite(tag, 1, tagSize, mp3);
    std::fclose(mp3);
    lame_close(lame);
    sf_close(wav);
    sf_close(ogg);
    return 0;
}

// The memory baseline and the clock are both taken before the file is opened, so the printed
// figures include the opening in every mode. Only "open" and "reverse" are told apart here; any
// other mode word plays forward.
int run(const std::string& mode, const std::string& file, float tempo) {
    EngineOptions options;
    DecodingChannels channels(options);
    const long rssBefore = residentKb();
    const auto start = std::chrono::steady_clock::now();
    // The loop flag is taken out so that the file is played through once: the read loop below ends
    // only at a negative result.
    const Handle decoder =
        channels.createFile(file, 0, 0, flags::DecoderFlags & ~flags::SampleLoop);
    if (decoder == 0) {
        std::fprintf(stderr, "cannot open %s\n", file.c_str());
        return 1;
    }
    // Stops before the other stages are built, so only the decoder's cost shows. The length is in
    // bytes, and dividing by 4 gives frames for 16-bit stereo.
    if (mode == "open") {
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("open seconds=%.3f frames=%llu rss_kb=%ld\n", s,
                    static_cast<unsigned long long>(channels.length(decoder) / 4),
                    residentKb() - rssBefore);
        return 0;
    }
    // Each stage takes the handle of the one before it as its source, so reading from the last one
    // pulls the data through all three.
    const Handle reverse = channels.createReverse(decoder, 2.0f, flags::StageFlags);
    const Handle chain = channels.createTempo(reverse, flags::StageFlags);
    channels.setAttribute(reverse, Attribute::ReverseDirection,
                          mode == "reverse" ? kDirectionReverse : kDirectionForward);
    channels.setAttribute(chain, Attribute::Tempo, tempo);
    std::vector<char> block(4608);
    std::uint64_t bytes = 0;
    std::int32_t got = 0;
    // A read of 0 bytes does not end the loop, it only adds nothing. A full block of 4608 bytes
    // counts as 1152 frames.
    while ((got = channels.getData(chain, block.data(), 4608)) >= 0)
        bytes += static_cast<std::uint64_t>(got);
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // These are the frames that came out of the tempo stage, so at a tempo other than 0 they need
    // not match the file's own length.
    std::printf("%s seconds=%.3f frames=%llu rss_kb=%ld\n", mode.c_str(), s,
                static_cast<unsigned long long>(bytes / 4), residentKb() - rssBefore);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "make") == 0)
        return make(argv[2], std::stod(argv[3]));
    if (argc >= 3) {
        const float tempo = argc >= 4 ? std::stof(argv[3]) : 0.0f;
        return run(argv[1], argv[2], tempo);
    }
    std::fprintf(stderr, "usage: see the comment at the top of DecodeChainBench.cpp\n");
    return 2;
}
