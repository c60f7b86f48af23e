/*
 * Packs names into one length-prefixed frame and unpacks it from a buffer that may still be
 * filling. When decodeHandOver returns false, bad tells a broken frame from one that needs more
 * bytes.
 */
#include "desktop/HandOverFrame.h"

#include "desktop/FileNameBytes.h"

#include <QtEndian>

namespace orvanta::desktop {

namespace {
constexpr quint32 kMagic = 0x4f525631; // "ORV1"
}

QByteArray encodeHandOver(const QStringList& names) {
    QByteArray body(4, '\0');
    qToBigEndian(kMagic, body.data());
    for (const QString& name : names) {
        body += QByteArray::fromStdString(encodeFileName(name));
        body += '\0';
    }
    QByteArray frame(4, '\0');
    // The size counts the magic and the NULs but not these four bytes: the single name "ab" gives
    // 4 + 3 = 7.
    qToBigEndian(static_cast<quint32>(body.size()), frame.data());
    return frame + body;
}

bool decodeHandOver(const QByteArray& buffer, QStringList& names, bool& bad) {
    bad = false;
    if (buffer.size() < 4)
        return false;
    const quint32 size = qFromBigEndian<quint32>(buffer.constData());
    // Checked before the wait for the body, so an oversized claim fails at once.
    if (size > kMaxHandOverBody) {
        bad = true;
        return false;
    }
    if (buffer.size() < 4 + static_cast<qsizetype>(size))
        return false;
    const QByteArray body = buffer.mid(4, size);
    if (body.size() < 4 || qFromBigEndian<quint32>(body.constData()) != kMagic ||
        (body.size() > 4 && body.back() != '\0')) {
        bad = true;
        return false;
    }
    names.clear();
    qsizetype start = 4;
    while (start < body.size()) {
        // The final NUL checked above guarantees that an end is found.
        const qsizetype end = body.indexOf('\0', start);
        names << decodeFileName(
            std::string_view(body.constData() + start, static_cast<std::size_t>(end - start)));
        start = end + 1;
    }
    return true;
}

} // namespace orvanta::desktop
