/*
 * Converts between raw file name bytes and QString, carrying bytes that are not UTF-8 as lone low
 * surrogates. decodeFileName walks the input sequence by sequence, with validSequence giving each
 * length. encodeFileName looks for those surrogates and writes the text between them as UTF-8.
 */
#include "desktop/FileNameBytes.h"

namespace orvanta::desktop {

namespace {
constexpr char16_t kEscapeBase = 0xDC00; // + the byte (0x80..0xFF): U+DC80..U+DCFF

// The length of the valid UTF-8 sequence at the start of s, or 0 when it is not one (overlong
// forms, surrogates and values beyond U+10FFFF are not valid).
std::size_t validSequence(std::string_view s) {
    // s must not be empty, which the loop in decodeFileName ensures.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // C0 and C1 could only start overlong forms, and F5 upward only values beyond U+10FFFF, so
    // none of them counts as a lead byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // The bit patterns alone let overlong forms through: E0 80 80 gives 0, which is below the
    // three-byte minimum 0x800.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}
} // namespace

QString decodeFileName(std::string_view bytes) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    while (!bytes.empty()) {
        const std::size_t length = validSequence(bytes);
        if (length == 0) {
            // Only one byte is consumed, so decoding resumes at the next one: E9 followed by "a"
            // becomes U+DCE9 and "a".
            out += QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[0])));
            bytes.remove_prefix(1);
            continue;
        }
        out += QString::fromUtf8(bytes.data(), static_cast<qsizetype>(length));
        bytes.remove_prefix(length);
    }
    return out;
}

std::string encodeFileName(const QString& name) {
    std::string out;
    out.reserve(static_cast<std::size_t>(name.size()));
    qsizetype runStart = 0;
    const auto flush = [&](qsizetype end) {
        if (end > runStart)
            out += name.mid(runStart, end - runStart).toStdString();
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        // An escaped byte is a lone low surrogate: not one that follows a high surrogate.
        const bool paired = i > 0 && name.at(i - 1).isHighSurrogate();
        if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF && !paired) {
            // The ordinary text before the escaped byte goes out first, which keeps the order;
            // U+DCE9 then gives the byte E9.
            flush(i);
            out += static_cast<char>(c - kEscapeBase);
            runStart = i + 1;
        }
    }
    flush(name.size());
    return out;
}

QStringList decodeArguments(int argc, const char* const argv[]) {
    QStringList out;
    for (int i = 1; i < argc; ++i)
        out << decodeFileName(argv[i]);
    return out;
}

} // namespace orvanta::desktop
