// The song memory on real SQLite databases in a temporary folder: values across a reopen, what
// each write leaves alone, songs found again after a move, damaged and busy databases, and
// several processes writing at once.
#include "core/SongMemory.h"
#include "core/SongMemoryTestValues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

using namespace orvanta::core;
using namespace std::chrono_literals;

namespace {

// A file that can't be opened gives the same empty result as an empty file, so compare against
// known bytes.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT returns from this helper only; the test is marked as failed but its caller runs
// on.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Runs SQL on a database of the test's own, beside the object under test.
class RawDatabase {
public:
    explicit RawDatabase(const QString& path) {
        // Qt keeps connections by name, and adding one under a name in use replaces the earlier
        // one, so each object takes a fresh number.
        static int counter = 0;
        name_ = QStringLiteral("song-memory-test-%1").arg(++counter);
        auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    }
    ~RawDatabase() {
        // Passing false fetches the connection without opening it. The handle is a temporary that
        // is gone before removeDatabase, which needs all handles and queries on the connection to
        // be finished; that is why the class stores the name and not the QSqlDatabase.
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    void exec(const QString& sql) {
        QSqlQuery query(QSqlDatabase::database(name_, false));
        EXPECT_TRUE(query.exec(sql))
            << sql.toStdString() << ": " << query.lastError().text().toStdString();
    }

private:
    QString name_;
};

// Every commit waits for the disk several times; in memory the tests take a fraction of the time
// and the processes of the concurrent test overlap for more of their writes.
QString temporaryFolderPattern() {
    // QTemporaryDir replaces the XXXXXX with random characters, so each call gives a separate
    // folder even within one test.
    const QString shared = QStringLiteral("/dev/shm");
    return QFileInfo(shared).isDir() && QFileInfo(shared).isWritable()
               ? shared + QStringLiteral("/orvanta-song-memory-XXXXXX")
               : QDir::tempPath() + QStringLiteral("/orvanta-song-memory-XXXXXX");
}

class SongMemoryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString dbPath() const { return dir.filePath(SongMemory::fileName()); }
    // A song file whose content is its own (seed) and longer than the 64 KiB that identify it.
    QString song(const QString& name, int seed, qsizetype bytes = 100 * 1024) const {
        QByteArray content(bytes, '\0');
        // With seed 1, byte 0 is 7, byte 1 is 38 and byte 251 is 7789 & 0xff = 109. Two seeds give
        // the same content when they differ by a multiple of 256, so songs that must be told apart
        // by content need seeds closer together than that.
        for (qsizetype i = 0; i < bytes; ++i)
            content[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xff);
        const QString path = dir.filePath(name);
        writeAll(path, content);
        return path;
    }
    QStringList folderEntries() const {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // Made anew for each test and deleted with the fixture, so no database carries over from one
    // test to the next.
    QTemporaryDir dir{temporaryFolderPattern()};
};

// All the fractions here are exact in binary, so a round trip through the database can be compared
// with == without rounding getting in the way.
const SongRecord kFull{LoopRegion{12.5, 31.75}, PinnedValues{-8, 2, -35, 5.5}, 97.125};

TEST_F(SongMemoryTest, RemembersEveryValueAcrossAReopen) {
    const QString file = song("a.mp3", 1);
    const QString address = QStringLiteral("http://radio.example/stream.mp3");
    {
        // The inner scope destroys this object first, so the values checked further down can only
        // have come from the file.
        SongMemory memory(dbPath());
        ASSERT_TRUE(memory.available());
        EXPECT_TRUE(memory.notice().isEmpty());
        // The address has no local file whose content could identify it, so it must be remembered
        // by its text alone.
        for (const QString& path : {file, address}) {
            EXPECT_EQ(memory.find(path), SongRecord{});
            EXPECT_TRUE(memory.setLoop(path, kFull.loop));
            EXPECT_TRUE(memory.setPinned(path, kFull.pinned));
            EXPECT_TRUE(memory.setLastPosition(path, kFull.lastPosition));
        }
    }
    EXPECT_TRUE(QFileInfo::exists(dbPath()));
    SongMemory reopened(dbPath());
    ASSERT_TRUE(reopened.available());
    EXPECT_TRUE(reopened.notice().isEmpty());
    EXPECT_EQ(reopened.find(file), kFull);
    EXPECT_EQ(reopened.find(address), kFull);
}

TEST_F(SongMemoryTest, EachWriteChangesOnlyItsOwnValue) {
    // Two objects on one database take turns, as two copies of the program would; after each
    // step a third, fresh one reads what the database holds.
    const QString file = song("a.mp3", 1);
    SongMemory first(dbPath());
    SongMemory second(dbPath());
    ASSERT_TRUE(first.available() && second.available());

    const LoopRegion loop1{1, 2};
    const LoopRegion loop2{3, 4.5};
    const PinnedValues pin1{10, -1, 20, 0};
    const PinnedValues pin2{0, 3, 0, -2.5};
    // expected is the whole record after the step, not just the value written, so a write that
    // disturbs a neighbouring value shows up.
    struct Step {
        const char* what;
        std::function<bool(SongMemory&)> write;
        SongRecord expected;
    };
    // The steps build on one another and their order matters. Clearing the position empties the
    // last value, which must equal a record never written, while position 0.0 at the end must stay
    // distinct from no position.
    const std::vector<Step> steps = {
        {"loop", [&](SongMemory& m) { return m.setLoop(file, loop1); }, {loop1, {}, {}}},
        {"pin", [&](SongMemory& m) { return m.setPinned(file, pin1); }, {loop1, pin1, {}}},
        {"position",
         [&](SongMemory& m) { return m.setLastPosition(file, 42.0); },
         {loop1, pin1, 42.0}},
        {"new loop", [&](SongMemory& m) { return m.setLoop(file, loop2); }, {loop2, pin1, 42.0}},
        {"unpin",
         [&](SongMemory& m) { return m.setPinned(file, std::nullopt); },
         {loop2, {}, 42.0}},
        {"clear loop",
         [&](SongMemory& m) { return m.setLoop(file, std::nullopt); },
         {{}, {}, 42.0}},
        {"clear position",
         [&](SongMemory& m) { return m.setLastPosition(file, std::nullopt); },
         {}},
        {"pin again", [&](SongMemory& m) { return m.setPinned(file, pin2); }, {{}, pin2, {}}},
        {"position 0",
         [&](SongMemory& m) { return m.setLastPosition(file, 0.0); },
         {{}, pin2, 0.0}},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].what);
        // Even steps go to first and odd ones to second, so the new loop at index 3 is written by
        // an object that did not write the position just before it.
        SongMemory& writer = i % 2 ? second : first;
        EXPECT_TRUE(steps[i].write(writer));
        EXPECT_EQ(SongMemory(dbPath()).find(file), steps[i].expected);
        // Half of the writes came from second, so this fails if first answers from values it
        // remembered earlier.
        EXPECT_EQ(first.find(file), steps[i].expected);
    }
}

TEST_F(SongMemoryTest, RefusesEmptyLoopsAndValuesThatAreNoNumbers) {
    const QString file = song("a.mp3", 1);
    SongMemory memory(dbPath());
    ASSERT_TRUE(memory.setLoop(file, kFull.loop));
    ASSERT_TRUE(memory.setPinned(file, kFull.pinned));
    ASSERT_TRUE(memory.setLastPosition(file, kFull.lastPosition));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A loop must end after it starts: equal ends are refused as well as reversed ones.
    EXPECT_FALSE(memory.setLoop(file, LoopRegion{5, 5}));
    EXPECT_FALSE(memory.setLoop(file, LoopRegion{6, 5}));
    // Every ordered comparison with NaN is false, so a check for end <= start alone would let this
    // through; the infinite end below passes such a check too.
    EXPECT_FALSE(memory.setLoop(file, LoopRegion{nan, 5}));
    EXPECT_FALSE(memory.setLoop(file, LoopRegion{0, inf}));
    EXPECT_FALSE(memory.setPinned(file, PinnedValues{0, nan, 0, 0}));
    EXPECT_FALSE(memory.setLastPosition(file, nan));
    // The refused calls must leave the earlier values in place rather than clear them.
    EXPECT_EQ(memory.find(file), kFull);
}

TEST_F(SongMemoryTest, OneSongsValuesDoNotApplyToAnother) {
    const QString a = song("a.mp3", 1);
    const QString b = song("b.mp3", 2);
    // A copy of a, with a still in its place, is a song of its own.
    const QString copy = dir.filePath("copy of a.mp3");
    ASSERT_TRUE(QFile::copy(a, copy));
    const QString missing = dir.filePath("not there.mp3");

    SongMemory memory(dbPath());
    ASSERT_TRUE(memory.setLoop(a, kFull.loop));
    ASSERT_TRUE(memory.setPinned(a, kFull.pinned));
    ASSERT_TRUE(memory.setLastPosition(a, kFull.lastPosition));
    // The copy has the same content as a, but a is still at its path, so the match must not count
    // as a move. The missing file has no content to match at all.
    for (const QString& other : {b, copy, missing})
        EXPECT_EQ(memory.find(other), SongRecord{}) << other.toStdString();

    // Leaves the pinned values empty, so that any leaking over from a would show in the copy's
    // record.
    const SongRecord own{LoopRegion{0, 1}, {}, 3.0};
    ASSERT_TRUE(memory.setLoop(copy, own.loop));
    ASSERT_TRUE(memory.setLastPosition(copy, own.lastPosition));
    EXPECT_EQ(memory.find(copy), own);
    EXPECT_EQ(memory.find(a), kFull);
    EXPECT_EQ(memory.find(b), SongRecord{});
}

TEST_F(SongMemoryTest, MovedSongIsFoundByItsContent) {
    struct Case {
        const char* what;
        // Offset 100 lies within the first 64 KiB, the part that identifies a song.
        qsizetype changedByte; // -1: the file is moved as it is
        bool writeFirst;       // the first call on the new path writes instead of reading
        bool found;
    };
    const Case cases[] = {
        {"moved, then looked up", -1, false, true},
        {"moved, then written to", -1, true, true},
        {"moved and its head edited", 100, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own folder and database, so a row moved in one case can't be found in
        // the next. The source file stays in the fixture's folder, and only its copy is moved.
        QTemporaryDir folder(temporaryFolderPattern());
        const QString db = folder.filePath(SongMemory::fileName());
        const QString before = folder.filePath("old name.mp3");
        const QString after = folder.filePath("sub/new name.mp3");
        ASSERT_TRUE(QFile::copy(song("source.mp3", 5), before));
        {
            SongMemory memory(db);
            ASSERT_TRUE(memory.setLoop(before, kFull.loop));
            ASSERT_TRUE(memory.setPinned(before, kFull.pinned));
            ASSERT_TRUE(memory.setLastPosition(before, kFull.lastPosition));
        }
        // QFile::rename does not create folders, so the target's must exist first.
        ASSERT_TRUE(QDir().mkpath(folder.filePath("sub")));
        ASSERT_TRUE(QFile::rename(before, after));
        if (c.changedByte >= 0) {
            QFile file(after);
            // ReadWrite keeps the existing content where WriteOnly would cut it. With seed 5, byte
            // 100 is 3135 & 0xff = 63, a question mark, so writing x does change it.
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            file.seek(c.changedByte);
            file.write("x");
        }

        SongMemory memory(db);
        SongRecord expected = c.found ? kFull : SongRecord{};
        // The write itself must recognise the moved song: the loop and pinned values stay and only
        // the position becomes 5.0. A write that merely added a row for the new path would lose
        // them.
        if (c.writeFirst) {
            ASSERT_TRUE(memory.setLastPosition(after, 5.0));
            expected.lastPosition = 5.0;
        }
        EXPECT_EQ(memory.find(after), expected);
        // A fresh object shows that the new path was stored and not just held in memory.
        EXPECT_EQ(SongMemory(db).find(after), expected);
        // The row has the new path: the old one is unknown, also once another song takes its
        // place. A song not recognised leaves the row with the old path.
        writeAll(before, "another song");
        // In the edited case the old path still gives the full record although its file now holds
        // other content: a known path is enough, and content matters only for a path not yet
        // known.
        EXPECT_EQ(SongMemory(db).find(before), c.found ? SongRecord{} : kFull);
    }
}

TEST_F(SongMemoryTest, DamagedDatabaseIsSetAsideAndANewOneStarted) {
    struct Case {
        const char* what;
        std::function<void(const QString& path)> make;
    };
    const Case cases[] = {
        {"junk",
         [](const QString& path) {
             writeAll(path, QByteArray("this is no database\n").repeated(50));
         }},
        {"another program's database",
         [](const QString& path) {
             // A sound SQLite file with a foreign table must be set aside too, so being readable
             // as a database is not enough.
             RawDatabase raw(path);
             raw.exec("CREATE TABLE contacts (name TEXT, phone TEXT)");
             raw.exec("INSERT INTO contacts VALUES ('a', '1')");
         }},
        {"a column missing",
         [](const QString& path) {
             RawDatabase raw(path);
             // The table has the right name but no columns for the pinned values, and the version
             // below is set to 1, so the version number alone must not vouch for the layout.
             raw.exec("CREATE TABLE songs (path TEXT UNIQUE, size INTEGER, head_sha1 BLOB,"
                      " loop_start REAL, loop_end REAL, last_position REAL)");
             raw.exec("PRAGMA user_version = 1");
         }},
        {"broken pages",
         [](const QString& path) {
             {
                 // SongMemory makes the table itself, so the layout is right and only the pages
                 // broken below are at fault. The scope closes it before the raw connection
                 // writes.
                 SongMemory memory(path);
                 ASSERT_TRUE(memory.setLastPosition("/music/first.mp3", 1.0));
             }
             {
                 RawDatabase raw(path);
                 // The recursion yields 1 to 3000, enough rows to spread the table over many
                 // pages.
                 raw.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
                          " WHERE i < 3000) INSERT INTO songs (path, last_position)"
                          " SELECT '/music/song number ' || i || '.mp3', i FROM n");
             }
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             // Makes sure that the bytes overwritten below, 8192 up to 24576, lie inside the file;
             // otherwise the write would lengthen it instead of damaging it.
             ASSERT_GT(file.size(), 8 * 4096);
             // The start of the file with the SQLite header stays intact, so it still looks like a
             // database and the damage shows only further in.
             file.seek(2 * 4096);
             file.write(QByteArray(4 * 4096, '\x5a'));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder(temporaryFolderPattern());
        const QString db = folder.filePath(SongMemory::fileName());
        c.make(db);
        // Taken before SongMemory opens the file, since afterwards a new database has its name.
        const QByteArray damaged = readAll(db);

        SongMemory memory(db);
        ASSERT_TRUE(memory.available());
        const QStringList aside =
            QDir(folder.path()).entryList({"SongMemory.db.damaged-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1) << aside.join(' ').toStdString();
        // The name ends in eight digits, a hyphen and six digits, with nothing after them when no
        // other file has claimed it.
        EXPECT_TRUE(
            aside[0].contains(QRegularExpression(R"(^SongMemory\.db\.damaged-\d{8}-\d{6}$)")))
            << aside[0].toStdString();
        // The old file must be kept byte for byte, so that its contents can still be recovered by
        // hand.
        EXPECT_EQ(readAll(folder.filePath(aside[0])), damaged);
        EXPECT_EQ(
            memory.notice(),
            QStringLiteral("播放记忆数据库已损坏，已另存为 %1，并新建了一个。").arg(aside[0]));

        const QString file = folder.filePath("a.mp3");
        writeAll(file, "some sound");
        EXPECT_EQ(memory.find(file), SongRecord{});
        ASSERT_TRUE(memory.setLoop(file, kFull.loop));
        SongMemory reopened(db);
        // The notice belongs to the object that set the file aside; opening the new database again
        // must not repeat it.
        EXPECT_TRUE(reopened.notice().isEmpty());
        EXPECT_EQ(reopened.find(file), (SongRecord{kFull.loop, {}, {}}));
    }
}

TEST_F(SongMemoryTest, SecondDamagedDatabaseOfTheSameSecondGetsItsOwnName) {
    writeAll(dbPath(), "junk one");
    // Still open while its file is overwritten below, as happens when two copies of the program
    // share a database.
    SongMemory first(dbPath());
    ASSERT_TRUE(first.available());
    // The first object's new database is replaced by junk within the same second.
    writeAll(dbPath(), "junk two");
    SongMemory second(dbPath());
    ASSERT_TRUE(second.available());
    const QStringList aside = QDir(dir.path()).entryList({"SongMemory.db.damaged-*"}, QDir::Files);
    // If the clock ticks over between the two, the names differ anyway, so the test can't fail by
    // timing.
    ASSERT_EQ(aside.size(), 2);
    QByteArrayList contents;
    for (const QString& name : aside)
        contents << readAll(dir.filePath(name));
    // Which name sorts first is not part of what is tested, so the contents are compared in sorted
    // order.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (QByteArrayList{"junk one", "junk two"}));
}

TEST_F(SongMemoryTest, BusyDatabaseIsLeftAlone) {
    const QString file = song("a.mp3", 1);
    {
        SongMemory memory(dbPath());
        ASSERT_TRUE(memory.setLoop(file, kFull.loop));
    }
    const QByteArray before = readAll(dbPath());
    // Opened before the lock is taken, to test a write that meets a busy database; blocked below
    // meets it while opening. The short wait of 100 ms keeps the test quick.
    SongMemory early(dbPath(), 100ms);
    ASSERT_TRUE(early.available());
    {
        // Another copy holds the database longer than the wait.
        RawDatabase other(dbPath());
        // An exclusive transaction keeps other connections from writing until the ROLLBACK, far
        // longer than the 100 ms wait.
        other.exec("BEGIN EXCLUSIVE");
        SongMemory blocked(dbPath(), 100ms);
        // Busy is not damaged: the object goes without a database, gives no notice and must not
        // move the file, which another copy is using.
        EXPECT_FALSE(blocked.available());
        EXPECT_TRUE(blocked.notice().isEmpty());
        EXPECT_EQ(blocked.find(file), SongRecord{});
        EXPECT_FALSE(early.setPinned(file, kFull.pinned));
        other.exec("ROLLBACK");
    }
    // Compared after the lock is gone; neither the failed opening nor the failed write may have
    // changed a byte.
    EXPECT_EQ(readAll(dbPath()), before);
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.damaged-*"}, QDir::Files).isEmpty());
    // A write that failed on a busy database does not disable the object, so the same call
    // succeeds once the lock is released.
    EXPECT_TRUE(early.setPinned(file, kFull.pinned));
    EXPECT_EQ(SongMemory(dbPath()).find(file), (SongRecord{kFull.loop, kFull.pinned, {}}));
}

TEST_F(SongMemoryTest, WithoutAnyDatabaseEveryCallDoesNothing) {
    // The settings folder cannot be made: a file stands where it would be.
    writeAll(dir.filePath("settings"), "a file");
    const QString file = song("a.mp3", 1);
    // Neither the folder nor the database can be created under a path whose parent is a plain
    // file.
    SongMemory memory(dir.filePath("settings/" + SongMemory::fileName()));
    EXPECT_FALSE(memory.available());
    EXPECT_TRUE(memory.notice().isEmpty());
    EXPECT_FALSE(memory.setLoop(file, kFull.loop));
    EXPECT_FALSE(memory.setPinned(file, kFull.pinned));
    EXPECT_FALSE(memory.setLastPosition(file, 1.0));
    EXPECT_EQ(memory.find(file), SongRecord{});
}

TEST_F(SongMemoryTest, ProcessesWritingAtOnceLoseNothing) {
    // Three processes write different values of the same songs at once, each walking them in its
    // own order, while this one writes yet other songs.
    constexpr int kSongs = 150;
    for (int i = 0; i < kSongs; ++i)
        song(testSongName(i), i);
    std::vector<std::unique_ptr<QProcess>> writers;
    // Each process writes a single kind of value, so a song's record is complete only if no
    // process overwrote what another had stored.
    for (const char* kind : {"loop", "pinned", "position"}) {
        auto process = std::make_unique<QProcess>();
        // Error output of the child goes straight to the test's own, where a failure can be read.
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(SONG_MEMORY_WRITER,
                       {dbPath(), dir.path(), QString::number(kSongs), QString::fromLatin1(kind)});
        writers.push_back(std::move(process));
    }
    SongMemory memory(dbPath());
    ASSERT_TRUE(memory.available());
    // No files exist under these names, so the rows rest on the path alone.
    for (int i = 0; i < kSongs; ++i)
        EXPECT_TRUE(memory.setLastPosition(dir.filePath(QStringLiteral("own-%1").arg(i)), i));
    for (const auto& process : writers) {
        ASSERT_TRUE(process->waitForFinished(60000));
        // Checked before the exit code, which means nothing after a crash.
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 0);
    }
    for (int i = 0; i < kSongs; ++i) {
        // The full record must be there, put together from the three processes' separate writes.
        EXPECT_EQ(memory.find(dir.filePath(testSongName(i))), songMemoryTestValues(i)) << i;
        EXPECT_EQ(memory.find(dir.filePath(QStringLiteral("own-%1").arg(i))),
                  (SongRecord{{}, {}, double(i)}));
    }
}

TEST_F(SongMemoryTest, WriterKilledMidWayLosesNothingItWrote) {
    constexpr int kSongs = 100000; // more than it gets to
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(SONG_MEMORY_WRITER,
                 {dbPath(), dir.path(), QString::number(kSongs), QStringLiteral("loop")});
    ASSERT_TRUE(writer.waitForStarted(10000));
    QList<int> written;
    // Ends at 200 numbers, or when nothing arrives for 10 seconds. The inner loop takes whole
    // lines only and may go past 200.
    while (written.size() < 200 && writer.waitForReadyRead(10000)) {
        while (writer.canReadLine())
            written << writer.readLine().trimmed().toInt();
    }
    writer.kill(); // in the middle of a write, most likely
    // Waiting for the end also brings in the output still in the pipe, which is read next; a line
    // cut off by the kill is not counted.
    ASSERT_TRUE(writer.waitForFinished(10000));
    // What it printed before it died was written.
    while (writer.canReadLine())
        written << writer.readLine().trimmed().toInt();
    // Guards against a writer that failed early, which would leave the loop below with little or
    // nothing to check.
    ASSERT_GE(written.size(), 200);

    SongMemory memory(dbPath());
    ASSERT_TRUE(memory.available());
    // What an interrupted write leaves behind must be recovered on opening and not mistaken for
    // damage.
    EXPECT_TRUE(memory.notice().isEmpty());
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.damaged-*"}, QDir::Files).isEmpty());
    // Only the loop is compared, as the writer was started for that kind alone. A song stored but
    // not yet printed when the kill came may be there or not, so it is not checked.
    for (const int i : written) {
        EXPECT_EQ(memory.find(dir.filePath(testSongName(i))).loop, songMemoryTestValues(i).loop)
            << i;
    }
    // And it goes on working after the crash.
    EXPECT_TRUE(memory.setLoop(dir.filePath(testSongName(kSongs)), LoopRegion{1, 2}));
}

} // namespace
