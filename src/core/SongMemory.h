#pragma once
// What the player remembers of each song between runs: its loop region, the pinned tempo, pitch,
// cents and rate, and where it was last left. One SQLite database (SongMemory.db in the settings
// folder) holds one row per song.
//
// A song is known by its path. Each write also stores the file's size and the SHA-1 of its first
// 64 KiB, so a song that was moved or renamed is found again by its content: when no row has the
// path, a row with the same size and hash whose own file is gone becomes the row of the new path.
// A row whose file is still there is a copy's and stays with it (a copy starts with no memory).
//
// Nothing written is lost when two copies of the program write at once, or when one dies while
// writing: each write is one transaction that changes only its own columns of the one row, so a
// loop written by one copy never overwrites the pinned values another has just written.
//
// A database that cannot be read (junk, damaged pages, another program's tables, no permission)
// is set aside beside itself as "SongMemory.db.damaged-<date>-<time>" and a new one is started;
// notice() then tells the user. Being busy is not damage: a database another copy keeps locked
// longer than the wait is left alone and this object is unavailable. When no database can be had
// at all, available() is false and every call does nothing: the player plays without memory.
//
// Threading: one thread, the one that made the object (the window thread), after the application
// object exists (Qt loads its SQLite driver as a plug-in). Several objects, each with a connection
// of its own, in one process or in several, may use the same database at once.

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <optional>

namespace orvanta::core {

// Values pinned to a song as the player keeps them: the tempo offset in percent, the pitch in
// semitones and cents, and the playback rate's offset.
struct PinnedValues {
    double tempo = 0;
    double pitch = 0;
    double cents = 0;
    double rate = 0;
    bool operator==(const PinnedValues&) const = default;
};

// A passage of the song, in seconds.
struct LoopRegion {
    double start = 0;
    double end = 0;
    bool valid() const { return end > start; }
    bool operator==(const LoopRegion&) const = default;
};

struct SongRecord {
    std::optional<LoopRegion> loop;
    std::optional<PinnedValues> pinned;
    std::optional<double> lastPosition; // seconds
    bool operator==(const SongRecord&) const = default;
};

class SongMemory {
public:
    // Opens the database, or makes it (and its folder) when there is none. A busy database is
    // waited for up to busyTimeout, at the open and on every call.
    explicit SongMemory(const QString& databasePath,
                        std::chrono::milliseconds busyTimeout = std::chrono::seconds(5));
    ~SongMemory();
    SongMemory(const SongMemory&) = delete;
    SongMemory& operator=(const SongMemory&) = delete;

    // The file name the database has in the settings folder.
    static QString fileName() { return QStringLiteral("SongMemory.db"); }

    bool available() const { return available_; }
    // For the user, in the interface's language, when a damaged database was set aside at the
    // open; empty otherwise.
    QString notice() const { return notice_; }

    // What is remembered of the song at this path (or, for a moved file, of its content).
    SongRecord find(const QString& songPath);

    // Each returns whether the value reached the database. An empty value forgets it. A loop
    // that is not valid, and a value that is not a finite number, are not written.
    bool setLoop(const QString& songPath, std::optional<LoopRegion> loop);
    bool setPinned(const QString& songPath, std::optional<PinnedValues> pinned);
    bool setLastPosition(const QString& songPath, std::optional<double> seconds);

private:
    struct Fingerprint {
        qint64 size = 0;
        QByteArray headHash;
    };
    enum class OpenResult { Ready, Damaged, Failed };

    OpenResult openDatabase();
    bool setAside(QString& asideName);
    std::optional<Fingerprint> fingerprint(const QString& songPath);
    SongRecord readRow(const QString& songPath, bool& found);
    bool hasRow(const QString& songPath, bool& ok);
    // The newest row with this content whose own file is gone.
    std::optional<qint64> movedRow(const Fingerprint& print);
    // Gives such a row the song's path; claimed tells whether there was one. Inside a write
    // transaction.
    bool claimMovedRow(const QString& songPath, const Fingerprint& print, bool& claimed);
    bool writeColumns(const QString& songPath, const QStringList& columns,
                      const QVariantList& values);
    bool exec(const QString& sql);

    QString path_;
    QString connection_;
    QSqlDatabase db_;
    bool available_ = false;
    QString notice_;

    // The last file hashed: the playing song is written to again and again (its position), so
    // its first 64 KiB are read again only when the file changed.
    QString cachedPath_;
    qint64 cachedModified_ = 0;
    std::optional<Fingerprint> cachedPrint_;
};

} // namespace orvanta::core
