// A second (third, ...) copy of the program as far as the song memory goes: writes one kind of
// value for many songs into a shared database, as fast as it can, so that SongMemoryTest can run
// several at once. Usage: song_memory_writer <database> <song folder> <count> loop|pinned|position
// The values are those songMemoryTestValues() in SongMemoryTestValues.h gives. Prints the number
// of each song once its write has reached the database. Exit status 0 when every write did.
#include "core/SongMemory.h"
#include "core/SongMemoryTestValues.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

using namespace orvanta::core;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: song_memory_writer <database> <folder> <count> <kind>\n");
        return 2;
    }
    const QDir folder(args[2]);
    const int count = args[3].toInt();
    const QString kind = args[4];

    SongMemory memory(args[1]);
    if (!memory.available())
        return 3;
    int failed = 0;
    for (int n = 0; n < count; ++n) {
        // The kinds walk the songs in different orders, so that rows are made by every writer.
        const int i = kind == QLatin1String("pinned") ? count - 1 - n : n;
        const QString song = folder.filePath(testSongName(i));
        const SongRecord values = songMemoryTestValues(i);
        bool ok = false;
        if (kind == QLatin1String("loop"))
            ok = memory.setLoop(song, values.loop);
        else if (kind == QLatin1String("pinned"))
            ok = memory.setPinned(song, values.pinned);
        else if (kind == QLatin1String("position"))
            ok = memory.setLastPosition(song, values.lastPosition);
        if (!ok) {
            ++failed;
            continue;
        }
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
    if (failed)
        std::fprintf(stderr, "song_memory_writer %s: %d writes failed\n", qPrintable(kind), failed);
    return failed ? 1 : 0;
}
