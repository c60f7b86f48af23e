#include "core/SongMemory.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cmath>

// The database keeps SQLite's default rollback journal rather than WAL. WAL lets readers go on
// during a write, but it needs memory shared by every process on the database, which network file
// systems (home folders on NFS) do not give, and it leaves -wal and -shm files beside the
// database that would have to travel with it when it is set aside. The writes here are a handful
// of tiny transactions, so a reader waiting out another copy's commit costs nothing, and with the
// rollback journal's full synchronisation every committed write survives a crash or a power cut.

namespace orvanta::core {

namespace {

// PRAGMA user_version of the database this code writes. A later version may add columns; one that
// still has every column below is used as it is.
constexpr int kSchemaVersion = 1;
// How much of a song identifies it when its path changed: enough to cover differing tags and the
// first frames of sound, little enough to read at once.
constexpr qint64 kHeadBytes = 64 * 1024;

const char* const kNoticeRenewed =
    QT_TRANSLATE_NOOP("SongMemory", "播放记忆数据库已损坏，已另存为 %1，并新建了一个。");
const char* const kNoticeLost = QT_TRANSLATE_NOOP(
    "SongMemory", "播放记忆数据库已损坏，已另存为 %1，但无法新建，本次运行不会记住播放设置。");

const QStringList kLoopColumns = {QStringLiteral("loop_start"), QStringLiteral("loop_end")};
const QStringList kPinnedColumns = {QStringLiteral("pinned_tempo"), QStringLiteral("pinned_pitch"),
                                    QStringLiteral("pinned_cents"), QStringLiteral("pinned_rate")};
const QString kPositionColumn = QStringLiteral("last_position");

const char* const kCreateTable = "CREATE TABLE songs ("
                                 " path TEXT NOT NULL UNIQUE,"
                                 " size INTEGER,"
                                 " head_sha1 BLOB,"
                                 " loop_start REAL, loop_end REAL,"
                                 " pinned_tempo REAL, pinned_pitch REAL, pinned_cents REAL,"
                                 " pinned_rate REAL,"
                                 " last_position REAL)";
const char* const kCreateIndex = "CREATE INDEX songs_by_content ON songs (size, head_sha1)";

// SQLite's primary result codes that say the file is not a sound database (as opposed to busy,
// full or read-only, which are passing states of a good one).
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteCantOpen = 14;
constexpr int kSqliteNotADatabase = 26;

int primaryCode(const QSqlError& error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? code & 0xff : -1;
}

bool meansDamaged(const QSqlError& error) {
    const int code = primaryCode(error);
    return code == kSqliteCorrupt || code == kSqliteNotADatabase || code == kSqliteCantOpen;
}

QString nextConnectionName() {
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("orvanta-song-memory-%1").arg(counter.fetch_add(1));
}

QVariant nullable(std::optional<double> value) {
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<double>());
}

std::optional<double> readDouble(const QSqlQuery& query, int column) {
    const QVariant v = query.value(column);
    if (v.isNull())
        return std::nullopt;
    return v.toDouble();
}

} // namespace

SongMemory::SongMemory(const QString& databasePath, std::chrono::milliseconds busyTimeout)
    : path_(databasePath), connection_(nextConnectionName()) {
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    if (!db_.isValid()) {
        qWarning("SongMemory: the SQLite driver of Qt is missing");
        return;
    }
    db_.setDatabaseName(path_);
    db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeout.count()));
    if (!QDir().mkpath(QFileInfo(path_).absolutePath()))
        return;

    // Two copies starting at once must not both decide the file is damaged: the second would set
    // aside the new database the first has just made. The check and the setting aside are done
    // under a lock file; without it a damaged database is only left alone.
    QLockFile lock(path_ + QStringLiteral(".lock"));
    const bool locked = lock.tryLock(static_cast<int>(busyTimeout.count()));

    OpenResult result = openDatabase();
    if (result == OpenResult::Damaged && locked) {
        QString asideName;
        if (setAside(asideName)) {
            result = openDatabase();
            notice_ = QCoreApplication::translate(
                          "SongMemory", result == OpenResult::Ready ? kNoticeRenewed : kNoticeLost)
                          .arg(asideName);
        }
    }
    available_ = result == OpenResult::Ready;
    if (!available_) {
        qWarning("SongMemory: no database at %s", qUtf8Printable(path_));
        db_.close();
    }
}

SongMemory::~SongMemory() {
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection_);
}

SongMemory::OpenResult SongMemory::openDatabase() {
    const auto refused = [this](const QSqlError& error, bool damaged) {
        qWarning("SongMemory: %s: %s", qUtf8Printable(path_), qUtf8Printable(error.text()));
        return damaged && meansDamaged(error) ? OpenResult::Damaged : OpenResult::Failed;
    };
    const bool existed = QFileInfo::exists(path_);
    if (!db_.open())
        return refused(db_.lastError(), existed);

    // SQLite reads the file only now: junk shows as "not a database", broken pages as a verdict
    // other than "ok". The check reads every page, which for a few thousand songs is quick.
    QSqlQuery query(db_);
    if (!query.exec(QStringLiteral("PRAGMA quick_check")))
        return refused(query.lastError(), true);
    if (!query.next() || query.value(0).toString() != QStringLiteral("ok")) {
        qWarning("SongMemory: %s is damaged: %s", qUtf8Printable(path_),
                 qUtf8Printable(query.value(0).toString().section(QLatin1Char('\n'), 0, 0)));
        return OpenResult::Damaged;
    }

    const auto readCounts = [&](int& version, int& tables) {
        if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
            return false;
        version = query.value(0).toInt();
        if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !query.next())
            return false;
        tables = query.value(0).toInt();
        query.finish();
        return true;
    };
    int version = 0;
    int tables = 0;
    if (!readCounts(version, tables))
        return refused(query.lastError(), false);

    if (version == 0 && tables == 0) {
        // A new database (or an empty file). Another copy may be making it at the same moment,
        // so look again once the write lock is held.
        if (!exec(QStringLiteral("BEGIN IMMEDIATE")))
            return OpenResult::Failed;
        bool made = readCounts(version, tables);
        if (made && version == 0 && tables == 0) {
            made = exec(QString::fromLatin1(kCreateTable)) &&
                   exec(QString::fromLatin1(kCreateIndex)) &&
                   exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
            version = kSchemaVersion;
        }
        if (!made || !exec(QStringLiteral("COMMIT"))) {
            exec(QStringLiteral("ROLLBACK"));
            return OpenResult::Failed;
        }
    }

    // Ours, or a later version of ours: every column this code reads and writes is there.
    if (version < 1)
        return OpenResult::Damaged;
    if (!query.exec(QStringLiteral("PRAGMA table_info(songs)")))
        return OpenResult::Failed;
    QSet<QString> columns;
    while (query.next())
        columns.insert(query.value(1).toString());
    query.finish();
    QStringList needed = {QStringLiteral("path"), QStringLiteral("size"),
                          QStringLiteral("head_sha1"), kPositionColumn};
    needed += kLoopColumns;
    needed += kPinnedColumns;
    for (const QString& column : needed) {
        if (!columns.contains(column))
            return OpenResult::Damaged;
    }
    return OpenResult::Ready;
}

bool SongMemory::setAside(QString& asideName) {
    db_.close();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = path_ + QStringLiteral(".damaged-") + stamp;
    QString aside = base;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = base + QStringLiteral("-%1").arg(n);
    QDir dir;
    if (!dir.rename(path_, aside)) {
        qWarning("SongMemory: cannot set aside the damaged %s", qUtf8Printable(path_));
        return false;
    }
    // A journal left by a crash goes with the database it belongs to: SQLite would otherwise play
    // it back into the new database and break that one too.
    for (const QString& suffix :
         {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QString side = path_ + suffix;
        if (QFileInfo::exists(side) && !dir.rename(side, aside + suffix) && !QFile::remove(side)) {
            qWarning("SongMemory: cannot move %s away", qUtf8Printable(side));
            return false;
        }
    }
    asideName = QFileInfo(aside).fileName();
    return true;
}

std::optional<SongMemory::Fingerprint> SongMemory::fingerprint(const QString& songPath) {
    const QFileInfo info(songPath);
    // Addresses, missing files, and empty files (which all look alike) have no fingerprint.
    if (!info.isFile() || info.size() == 0)
        return std::nullopt;
    const qint64 modified = info.lastModified().toMSecsSinceEpoch();
    if (cachedPrint_ && cachedPath_ == songPath && cachedModified_ == modified &&
        cachedPrint_->size == info.size())
        return cachedPrint_;

    QFile file(songPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray head = file.read(kHeadBytes);
    if (head.isEmpty())
        return std::nullopt;
    cachedPath_ = songPath;
    cachedModified_ = modified;
    cachedPrint_ =
        Fingerprint{info.size(), QCryptographicHash::hash(head, QCryptographicHash::Sha1)};
    return cachedPrint_;
}

bool SongMemory::exec(const QString& sql) {
    QSqlQuery query(db_);
    if (query.exec(sql))
        return true;
    qWarning("SongMemory: %s: %s", qUtf8Printable(sql), qUtf8Printable(query.lastError().text()));
    return false;
}

bool SongMemory::hasRow(const QString& songPath, bool& ok) {
    QSqlQuery query(db_);
    query.prepare(QStringLiteral("SELECT 1 FROM songs WHERE path = ?"));
    query.addBindValue(songPath);
    ok = query.exec();
    return ok && query.next();
}

std::optional<qint64> SongMemory::movedRow(const Fingerprint& print) {
    QSqlQuery query(db_);
    query.prepare(QStringLiteral(
        "SELECT rowid, path FROM songs WHERE size = ? AND head_sha1 = ? ORDER BY rowid DESC"));
    query.addBindValue(print.size);
    query.addBindValue(print.headHash);
    if (!query.exec())
        return std::nullopt;
    while (query.next()) {
        // A row whose file is still there belongs to that file: this one is a copy.
        if (!QFileInfo::exists(query.value(1).toString()))
            return query.value(0).toLongLong();
    }
    return std::nullopt;
}

bool SongMemory::claimMovedRow(const QString& songPath, const Fingerprint& print, bool& claimed) {
    claimed = false;
    const std::optional<qint64> row = movedRow(print);
    if (!row)
        return true;
    QSqlQuery query(db_);
    query.prepare(QStringLiteral("UPDATE songs SET path = ? WHERE rowid = ?"));
    query.addBindValue(songPath);
    query.addBindValue(*row);
    claimed = query.exec();
    return claimed;
}

SongRecord SongMemory::readRow(const QString& songPath, bool& found) {
    found = false;
    QSqlQuery query(db_);
    query.prepare(QStringLiteral("SELECT loop_start, loop_end, pinned_tempo, pinned_pitch,"
                                 " pinned_cents, pinned_rate, last_position"
                                 " FROM songs WHERE path = ?"));
    query.addBindValue(songPath);
    if (!query.exec() || !query.next())
        return {};
    found = true;
    SongRecord record;
    const auto start = readDouble(query, 0);
    const auto end = readDouble(query, 1);
    if (start && end && LoopRegion{*start, *end}.valid())
        record.loop = LoopRegion{*start, *end};
    const auto tempo = readDouble(query, 2);
    const auto pitch = readDouble(query, 3);
    const auto cents = readDouble(query, 4);
    const auto rate = readDouble(query, 5);
    if (tempo && pitch && cents && rate)
        record.pinned = PinnedValues{*tempo, *pitch, *cents, *rate};
    record.lastPosition = readDouble(query, 6);
    return record;
}

SongRecord SongMemory::find(const QString& songPath) {
    if (!available_)
        return {};
    bool found = false;
    SongRecord record = readRow(songPath, found);
    if (found)
        return record;

    // Perhaps the song was moved: look without a lock first, since most unknown songs are new.
    const std::optional<Fingerprint> print = fingerprint(songPath);
    if (!print || !movedRow(*print))
        return {};
    if (!exec(QStringLiteral("BEGIN IMMEDIATE")))
        return {};
    bool ok = false;
    bool claimed = false;
    if (!hasRow(songPath, ok) && ok)
        ok = claimMovedRow(songPath, *print, claimed);
    if (!ok || !exec(QStringLiteral("COMMIT"))) {
        exec(QStringLiteral("ROLLBACK"));
        return {};
    }
    return readRow(songPath, found);
}

bool SongMemory::writeColumns(const QString& songPath, const QStringList& columns,
                              const QVariantList& values) {
    if (!available_)
        return false;
    const std::optional<Fingerprint> print = fingerprint(songPath);
    const bool clearing =
        std::all_of(values.begin(), values.end(), [](const QVariant& v) { return v.isNull(); });

    // IMMEDIATE takes the write lock before anything is read, so two copies never both read and
    // then wait on each other to write (SQLite would fail one of them at once instead of waiting).
    if (!exec(QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    bool ok = false;
    bool exists = hasRow(songPath, ok);
    if (ok && !exists && print)
        ok = claimMovedRow(songPath, *print, exists);

    QSqlQuery query(db_);
    if (ok && clearing) {
        // Nothing to add for a song that has no row; a row left with no value at all goes.
        if (exists) {
            QStringList sets;
            for (const QString& column : columns)
                sets << column + QStringLiteral(" = NULL");
            query.prepare(QStringLiteral("UPDATE songs SET %1 WHERE path = ?")
                              .arg(sets.join(QStringLiteral(", "))));
            query.addBindValue(songPath);
            ok = query.exec();
            if (ok) {
                QStringList empty;
                for (const QString& column : kLoopColumns + kPinnedColumns)
                    empty << column + QStringLiteral(" IS NULL");
                empty << kPositionColumn + QStringLiteral(" IS NULL");
                query.prepare(QStringLiteral("DELETE FROM songs WHERE path = ? AND %1")
                                  .arg(empty.join(QStringLiteral(" AND "))));
                query.addBindValue(songPath);
                ok = query.exec();
            }
        }
    } else if (ok) {
        // Only this write's columns (and the fingerprint, which only ever gets fresher) are set,
        // whatever else another copy has written to the row meanwhile.
        QStringList marks;
        QStringList sets;
        for (const QString& column : columns) {
            marks << QStringLiteral("?");
            sets << column + QStringLiteral(" = excluded.") + column;
        }
        query.prepare(
            QStringLiteral("INSERT INTO songs (path, size, head_sha1, %1) VALUES (?, ?, ?, %2)"
                           " ON CONFLICT (path) DO UPDATE SET %3,"
                           " size = coalesce(excluded.size, size),"
                           " head_sha1 = coalesce(excluded.head_sha1, head_sha1)")
                .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")),
                     sets.join(QStringLiteral(", "))));
        query.addBindValue(songPath);
        query.addBindValue(print ? QVariant(print->size) : QVariant(QMetaType::fromType<qint64>()));
        query.addBindValue(print ? QVariant(print->headHash)
                                 : QVariant(QMetaType::fromType<QByteArray>()));
        for (const QVariant& value : values)
            query.addBindValue(value);
        ok = query.exec();
    }
    if (!ok)
        qWarning("SongMemory: cannot write %s: %s", qUtf8Printable(songPath),
                 qUtf8Printable(query.lastError().text()));
    query.finish();
    if (!ok || !exec(QStringLiteral("COMMIT"))) {
        exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    return true;
}

bool SongMemory::setLoop(const QString& songPath, std::optional<LoopRegion> loop) {
    if (loop && !(std::isfinite(loop->start) && std::isfinite(loop->end) && loop->valid()))
        return false;
    return writeColumns(songPath, kLoopColumns,
                        {nullable(loop ? std::optional(loop->start) : std::nullopt),
                         nullable(loop ? std::optional(loop->end) : std::nullopt)});
}

bool SongMemory::setPinned(const QString& songPath, std::optional<PinnedValues> pinned) {
    if (pinned && !(std::isfinite(pinned->tempo) && std::isfinite(pinned->pitch) &&
                    std::isfinite(pinned->cents) && std::isfinite(pinned->rate)))
        return false;
    QVariantList values;
    for (const double value : {pinned ? pinned->tempo : 0.0, pinned ? pinned->pitch : 0.0,
                               pinned ? pinned->cents : 0.0, pinned ? pinned->rate : 0.0})
        values << nullable(pinned ? std::optional(value) : std::nullopt);
    return writeColumns(songPath, kPinnedColumns, values);
}

bool SongMemory::setLastPosition(const QString& songPath, std::optional<double> seconds) {
    if (seconds && !std::isfinite(*seconds))
        return false;
    return writeColumns(songPath, {kPositionColumn}, {nullable(seconds)});
}

} // namespace orvanta::core
