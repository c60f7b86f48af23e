/*
 * Compares the head of an input with a fixed table of signatures, each at its own offset, and
 * reports a match at the first one that fits.
 */
#include "engine/decode/ContainerSniff.h"

#include <cstring>

namespace orvanta::engine {

namespace {
bool startsWith(const unsigned char* head, std::size_t size, std::size_t at, const char* magic,
                std::size_t length) {
    // The size test comes first so that memcmp stays inside the head: "ftyp" at offset 4 needs 8
    // bytes, and a shorter head simply does not match.
    return size >= at + length && std::memcmp(head + at, magic, length) == 0;
}
} // namespace

bool isOtherContainer(const unsigned char* head, std::size_t size) {
    struct Magic {
        std::size_t at;
        const char* bytes;
        std::size_t length;
    };
    static const Magic known[] = {
        {0, "RIFF", 4},
        {0, "RIFX", 4},
        {0, "FORM", 4},
        {0, "fLaC", 4},
        {0, "OggS", 4},
        {4, "ftyp", 4}, // MP4, M4A, 3GP
        {0, "MAC ", 4},
        {0, "wvpk", 4},
        {0, "TTA1", 4},
        {0, "MPCK", 4},
        {0, "MP+", 3},
        {0, "\x1a\x45\xdf\xa3", 4},                 // Matroska
        {0, "\x30\x26\xb2\x75\x8e\x66\xcf\x11", 8}, // ASF (WMA)
        {0, "caff", 4},
        {0, "Extended Module:", 16},
        {0, "IMPM", 4},
        {0, ".snd", 4},
        {0, "MThd", 4},
    };
    for (const Magic& m : known) {
        if (startsWith(head, size, m.at, m.bytes, m.length))
            return true;
    }
    return false;
}

} // namespace orvanta::engine
