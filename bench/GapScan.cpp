// Finds drop-outs in a recorded test tone (run by dropouts.sh).
//
//   bench_gap_scan tone <file.wav> <seconds>   writes a 1 kHz tone, 44.1 kHz 16-bit stereo, at
//                                              half of full scale
//   bench_gap_scan scan <file.raw> <label>     reads 44.1 kHz 16-bit stereo samples (what parec
//                                              writes) and prints the gaps longer than 1 ms
//
// A gap is a run of near-silence inside the tone (between its first and its last loud sample,
// so the player's fade-in and the end are not counted). A jump is a sample the tone's own
// recurrence does not predict, outside a gap: a piece of sound lost or repeated without
// silence. Output: one line "<label>: gaps=<n> longest_ms=<x> over_5ms=<k> jumps=<m>
// seconds=<s>", then one line per gap and jump ("  gap at 12.345 s: 3.2 ms", in seconds from the
// recording's start, so two recordings started together can be compared event by event).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kToneHz = 1000.0;

void put32(std::FILE* f, std::uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 24)};
    std::fwrite(b, 1, 4, f);
}
void put16(std::FILE* f, std::uint16_t v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

int tone(const char* path, double seconds) {
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr)
        return 1;
    const auto frames = static_cast<std::uint32_t>(seconds * kRate);
    const std::uint32_t dataBytes = frames * 4;
    std::fwrite("RIFF", 1, 4, f);
    put32(f, 36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1); // PCM
    put16(f, 2);
    put32(f, kRate);
    put32(f, kRate * 4);
    put16(f, 4);
    put16(f, 16);
    std::fwrite("data", 1, 4, f);
    put32(f, dataBytes);
    std::vector<std::int16_t> block(2 * kRate);
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t n = std::min<std::uint32_t>(kRate, frames - done);
        for (std::uint32_t i = 0; i < n; ++i) {
            // the phase from the frame number, so an hour of tone has no drift of its own
            const double phase = 2.0 * M_PI * std::fmod(kToneHz * (done + i) / kRate, 1.0);
            const auto v = static_cast<std::int16_t>(std::lround(16384.0 * std::sin(phase)));
            block[2 * i] = block[2 * i + 1] = v;
        }
        std::fwrite(block.data(), 4, n, f);
        done += n;
    }
    return std::fclose(f) == 0 ? 0 : 1;
}

int scan(const char* path, const char* label) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return 1;
    // the left channel is enough: both carry the same tone
    std::vector<float> x;
    std::vector<std::int16_t> block(2 * 4096);
    for (;;) {
        const std::size_t n = std::fread(block.data(), 4, 4096, f);
        for (std::size_t i = 0; i < n; ++i)
            x.push_back(block[2 * i]);
        if (n < 4096)
            break;
    }
    std::fclose(f);

    float peak = 0.0f;
    for (float v : x)
        peak = std::max(peak, std::fabs(v));
    if (peak < 1000.0f) {
        std::printf("%s: no tone recorded\n", label);
        return 2;
    }
    std::size_t first = 0, last = x.size();
    while (first < x.size() && std::fabs(x[first]) < 0.5f * peak)
        ++first;
    while (last > first && std::fabs(x[last - 1]) < 0.5f * peak)
        --last;

    struct Event {
        bool gap;
        std::size_t at;
        std::size_t length;
    };
    std::vector<Event> events;
    const float quiet = 0.02f * peak;
    const std::size_t minGap = kRate / 1000; // 1 ms
    std::vector<bool> inGap(x.size(), false);
    for (std::size_t i = first; i < last;) {
        if (std::fabs(x[i]) >= quiet) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < last && std::fabs(x[end]) < quiet)
            ++end;
        if (end - i > minGap) {
            events.push_back({true, i, end - i});
            for (std::size_t k = i; k < end; ++k)
                inGap[k] = true;
        }
        i = end;
    }

    // x[n] = 2 cos(w) x[n-1] - x[n-2] holds for any sine of frequency w; quantisation leaves
    // a residual of a few steps, a splice one of the order of the amplitude.
    const double c = 2.0 * std::cos(2.0 * M_PI * kToneHz / kRate);
    const double limit = 0.05 * peak;
    for (std::size_t n = first + 2; n < last; ++n) {
        if (inGap[n] || inGap[n - 1] || inGap[n - 2] || (n + 1 < last && inGap[n + 1]))
            continue;
        if (std::fabs(x[n] - (c * x[n - 1] - x[n - 2])) > limit) {
            events.push_back({false, n, 0});
            n += kRate / 1000; // one splice is one jump
        }
    }
    std::sort(events.begin(), events.end(),
              [](const Event& a, const Event& b) { return a.at < b.at; });

    std::size_t gaps = 0, over5 = 0, jumps = 0;
    double longest = 0.0;
    for (const Event& e : events) {
        if (e.gap) {
            ++gaps;
            const double ms = 1000.0 * static_cast<double>(e.length) / kRate;
            longest = std::max(longest, ms);
            over5 += ms > 5.0 ? 1 : 0;
        } else {
            ++jumps;
        }
    }
    std::printf("%s: gaps=%zu longest_ms=%.1f over_5ms=%zu jumps=%zu seconds=%.1f\n", label, gaps,
                longest, over5, jumps, static_cast<double>(last - first) / kRate);
    for (const Event& e : events) {
        // from the recording's start: recordings started together compare directly
        const double at = static_cast<double>(e.at) / kRate;
        if (e.gap)
            std::printf("  gap at %.3f s: %.1f ms\n", at,
                        1000.0 * static_cast<double>(e.length) / kRate);
        else
            std::printf("  jump at %.3f s\n", at);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "tone") == 0)
        return tone(argv[2], std::atof(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "scan") == 0)
        return scan(argv[2], argv[3]);
    std::fprintf(stderr, "usage: bench_gap_scan tone FILE.wav SECONDS | scan FILE.raw LABEL\n");
    return 2;
}
