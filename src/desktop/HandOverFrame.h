#pragma once
// The frame a later copy of the program sends the running one: a 4-byte big-endian body size,
// then the body: a magic, then each name ending in a NUL (no path or address contains one), as
// the file system's bytes (UTF-8 for every name that is UTF-8, the name's own bytes for one that
// is not). Decoding never allocates more than the body holds, whatever a peer claims inside it.
//
// Threading: plain functions, safe from any thread.

#include <QByteArray>
#include <QStringList>

namespace orvanta::desktop {

inline constexpr qsizetype kMaxHandOverBody = 1 << 20;

QByteArray encodeHandOver(const QStringList& names);

// Reads one whole frame from the start of buffer; false while it is incomplete. A frame that is
// too large or does not decode sets bad (and returns false).
bool decodeHandOver(const QByteArray& buffer, QStringList& names, bool& bad);

} // namespace orvanta::desktop
