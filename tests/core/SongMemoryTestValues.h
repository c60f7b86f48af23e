#pragma once
// The songs and values the several writing processes of SongMemoryTest write, and the test checks.

#include "core/SongMemory.h"

#include <QString>

namespace orvanta::core {

inline QString testSongName(int i) {
    return QStringLiteral("song-%1.mp3").arg(i, 3, 10, QLatin1Char('0'));
}

inline SongRecord songMemoryTestValues(int i) {
    const double x = i;
    return SongRecord{LoopRegion{x, x + 0.25}, PinnedValues{x, -x, x / 8, x / 16}, x * 1.5};
}

} // namespace orvanta::core
