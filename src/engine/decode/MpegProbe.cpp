#include "engine/decode/MpegProbe.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace orvanta::engine {

namespace {

// Headers in a row that make the proof. Four consistent headers at the places their frame
// lengths give happen by chance in about one of 10^12 places of random data.
constexpr int kProofFrames = 4;
// A shorter run is enough when it ends exactly at the end of the data or at a closing tag: a
// file of two or three frames is still a file.
constexpr int kShortProofFrames = 2;
// The largest frame is a free-format layer III frame at 640 kbit/s and 32 kHz: 2880 bytes.
constexpr std::size_t kMaxFrameBytes = 2881;
// Bytes the probe may look at after the tags: the junk plus a run of the largest frames.
constexpr std::size_t kProbeWindow =
    static_cast<std::size_t>(kMpegJunkLimit) + (kProofFrames + 1) * kMaxFrameBytes + 4;

struct Header {
    int version = 0;     // 3 = MPEG-1, 2 = MPEG-2, 0 = MPEG-2.5
    int layer = 0;       // 1, 2 or 3
    int rateIndex = 0;   // 0..2
    int bitrateKbps = 0; // 0 for free format
    bool padding = false;
    bool mono = false;
    int sampleRate = 0;
};

bool parseHeader(const std::uint8_t* h, Header& out) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return false;
    const int version = (h[1] >> 3) & 3;
    const int layerBits = (h[1] >> 1) & 3;
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    if (version == 1 || layerBits == 0 || bitrateIndex == 15 || rateIndex == 3 || (h[3] & 3) == 2)
        return false;
    static const int kRates[3] = {44100, 48000, 32000};
    static const int kBitrates[2][3][15] = {
        // MPEG-1: layer I, II, III
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        // MPEG-2 and 2.5: layer I, II, III
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
    };
    out.version = version;
    out.layer = 4 - layerBits;
    out.rateIndex = rateIndex;
    out.bitrateKbps = kBitrates[version == 3 ? 0 : 1][out.layer - 1][bitrateIndex];
    out.padding = ((h[2] >> 1) & 1) != 0;
    out.mono = (h[3] >> 6) == 3;
    out.sampleRate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    return true;
}

bool sameStream(const Header& a, const Header& b) {
    return a.version == b.version && a.layer == b.layer && a.rateIndex == b.rateIndex &&
           a.mono == b.mono && (a.bitrateKbps == 0) == (b.bitrateKbps == 0);
}

// Bytes of one padding slot, and the frame length without padding per bit/s over the rate.
std::size_t slotBytes(const Header& h) {
    return h.layer == 1 ? 4 : 1;
}
std::size_t framePerBitrate(const Header& h, long bitsPerSecond) {
    if (h.layer == 1)
        return static_cast<std::size_t>(12 * bitsPerSecond / h.sampleRate) * 4;
    const long coefficient = (h.layer == 3 && h.version != 3) ? 72 : 144;
    return static_cast<std::size_t>(coefficient * bitsPerSecond / h.sampleRate);
}
// The frame length without padding; 0 for free format (its length is found from the next frame).
std::size_t baseFrameBytes(const Header& h) {
    return h.bitrateKbps == 0 ? 0 : framePerBitrate(h, h.bitrateKbps * 1000L);
}

bool closingTagAt(const std::uint8_t* p, std::size_t available) {
    static const char* const kTags[] = {"TAG", "APETAGEX", "LYRICSBEGIN", "ID3"};
    for (const char* tag : kTags) {
        const std::size_t n = std::strlen(tag);
        if (available >= n && std::memcmp(p, tag, n) == 0)
            return true;
    }
    return false;
}

enum class Verdict { Proven, Broken, NeedMore };

// Checks the run of frames that would start at `at` in data[0, size). `complete` says that
// `size` is the end of the input, not just of what has been read so far.
Verdict checkRun(const std::uint8_t* data, std::size_t size, bool complete, std::size_t at) {
    Header first;
    if (at + 4 > size || !parseHeader(data + at, first))
        return Verdict::Broken;
    std::size_t base = baseFrameBytes(first);
    if (base == 0) {
        // Free format: the distance to the next header of the same stream gives the length, and
        // must stand for a bitrate an encoder can write.
        const std::size_t least = framePerBitrate(first, first.version == 3 ? 32000 : 8000);
        const std::size_t most = std::min(framePerBitrate(first, 640000), kMaxFrameBytes);
        const std::size_t pad = first.padding ? slotBytes(first) : 0;
        for (std::size_t next = at + least + pad; next <= at + most + pad; ++next) {
            if (next + 4 > size)
                return complete ? Verdict::Broken : Verdict::NeedMore;
            Header h;
            if (parseHeader(data + next, h) && sameStream(first, h)) {
                base = next - at - pad;
                break;
            }
        }
        if (base == 0)
            return Verdict::Broken;
    }
    std::size_t position = at;
    Header current = first;
    for (int frames = 1;; ++frames) {
        const std::size_t length = (current.bitrateKbps == 0 ? base : baseFrameBytes(current)) +
                                   (current.padding ? slotBytes(current) : 0);
        if (length < 4)
            return Verdict::Broken;
        position += length;
        if (frames >= kProofFrames)
            return Verdict::Proven;
        if (position + 4 > size) {
            if (!complete)
                return Verdict::NeedMore;
            return frames >= kShortProofFrames && position == size ? Verdict::Proven
                                                                   : Verdict::Broken;
        }
        Header next;
        if (!parseHeader(data + position, next) || !sameStream(first, next)) {
            if (frames >= kShortProofFrames && closingTagAt(data + position, size - position))
                return Verdict::Proven;
            return Verdict::Broken;
        }
        current = next;
    }
}

// The first proven run within the junk limit of data[0, size).
Verdict findRun(const std::uint8_t* data, std::size_t size, bool complete, std::size_t& start) {
    const std::size_t last = std::min<std::size_t>(size, static_cast<std::size_t>(kMpegJunkLimit));
    for (std::size_t at = 0; at < last; ++at) {
        if (data[at] != 0xFF)
            continue;
        const Verdict v = checkRun(data, size, complete, at);
        if (v == Verdict::Broken)
            continue;
        start = at;
        return v; // a run that needs more data is decided only once it is there
    }
    if (!complete && size < static_cast<std::size_t>(kMpegJunkLimit) + 4)
        return Verdict::NeedMore;
    return Verdict::Broken;
}

// The length of an ID3v2 tag at `h` (header, body and footer), or 0 when there is none.
std::size_t id3v2Length(const std::uint8_t* h, std::size_t available) {
    if (available < 10 || std::memcmp(h, "ID3", 3) != 0 || h[3] == 0xFF || h[4] == 0xFF ||
        ((h[6] | h[7] | h[8] | h[9]) & 0x80) != 0)
        return 0;
    const std::size_t body = (std::size_t{h[6]} << 21) | (std::size_t{h[7]} << 14) |
                             (std::size_t{h[8]} << 7) | std::size_t{h[9]};
    const bool footer = h[3] >= 4 && (h[5] & 0x10) != 0;
    return 10 + body + (footer ? 10 : 0);
}

} // namespace

std::int64_t findMpegAudioStart(const std::uint8_t* data, std::size_t size) {
    std::size_t offset = 0;
    while (std::size_t tag = id3v2Length(data + offset, size - offset)) {
        if (tag > size - offset)
            return -1;
        offset += tag;
    }
    std::size_t start = 0;
    if (findRun(data + offset, size - offset, true, start) != Verdict::Proven)
        return -1;
    return static_cast<std::int64_t>(offset + start);
}

std::int64_t findMpegAudioStart(ByteSource& input) {
    std::int64_t offset = 0;
    for (;;) {
        if (input.seek(offset, SEEK_SET) != offset)
            return -1;
        std::uint8_t head[10];
        std::size_t got = 0;
        while (got < sizeof head) {
            const std::int64_t n = input.read(head + got, sizeof head - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        const std::size_t tag = id3v2Length(head, got);
        if (tag == 0)
            break;
        offset += static_cast<std::int64_t>(tag);
    }
    if (input.seek(offset, SEEK_SET) != offset)
        return -1;
    // Read in small steps: on a network stream every byte read is a wait.
    std::vector<std::uint8_t> window;
    window.reserve(kProbeWindow);
    bool complete = false;
    for (;;) {
        const std::size_t before = window.size();
        const std::size_t step = std::min<std::size_t>(4096, kProbeWindow - before);
        window.resize(before + step);
        std::size_t filled = 0;
        while (filled < step) {
            const std::int64_t n = input.read(window.data() + before + filled, step - filled);
            if (n <= 0) {
                complete = true;
                break;
            }
            filled += static_cast<std::size_t>(n);
        }
        window.resize(before + filled);
        std::size_t start = 0;
        // At the window's end the run is judged as if the input ended there.
        const bool judged = complete || window.size() >= kProbeWindow;
        const Verdict v = findRun(window.data(), window.size(), judged, start);
        if (v == Verdict::Proven)
            return offset + static_cast<std::int64_t>(start);
        if (v == Verdict::Broken || judged)
            return -1;
    }
}

} // namespace orvanta::engine
