// What the command line (and a hand-over from a second copy) opens, and how.
#include "desktop/CommandLine.h"

#include "core/Player.h"
#include "core/SettingsFile.h"
#include "desktop/FileNameBytes.h"
#include "playlist/PlaylistFile.h"
#include "playlist/UnitList.h"
#include "support/FakeEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>

using namespace orvanta;
using desktop::OpenItem;
using Kind = desktop::OpenItem::Kind;

namespace {

// One row of the table: `arguments` go in as typed, without a program name, and `expected` is
// compared as a whole list, so order and count matter as well as each item's kind and text.
struct ParseCase {
    const char* what;
    QStringList arguments;
    QList<OpenItem> expected;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside ParseCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.what;
}

class ParseArguments : public ::testing::TestWithParam<ParseCase> {};

// Each row is checked twice: once read against the folder /music/in, and once after its expected
// items were turned back into arguments. The second reading uses another folder, so it passes only
// if the handed-over names no longer depend on one.
TEST_P(ParseArguments, ReadsNamesAndAddresses) {
    const ParseCase& c = GetParam();
    EXPECT_EQ(desktop::parseOpenArguments(c.arguments, QStringLiteral("/music/in")), c.expected);
    // What a second copy hands over reads back the same in the running copy, whatever its folder.
    EXPECT_EQ(desktop::parseOpenArguments(desktop::toArguments(c.expected), QStringLiteral("/")),
              c.expected);
}

// Worked through: "../b.flac" against /music/in climbs one level to /music/b.flac, and
// %E6%BC%94%20 decodes to one character and a space. The first "--" ends the options and is
// dropped, so the second one is a file name. An empty argument gives no item: the last row has
// four arguments and three results.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseArguments,
    ::testing::Values(ParseCase{"relative and absolute names, cleaned",
                                {"a.mp3", "../b.flac", "/x/./y/c.ogg"},
                                {{Kind::File, "/music/in/a.mp3"},
                                 {Kind::File, "/music/b.flac"},
                                 {Kind::File, "/x/y/c.ogg"}}},
                      ParseCase{"stream addresses stay addresses",
                                {"http://radio.example/live", "HTTPS://s.example/a.mp3",
                                 "ftp://f.example/x"},
                                {{Kind::Url, "http://radio.example/live"},
                                 {Kind::Url, "HTTPS://s.example/a.mp3"},
                                 {Kind::Url, "ftp://f.example/x"}}},
                      ParseCase{"file URLs become paths",
                                {"file:///music/%E6%BC%94%20a.wav"},
                                {{Kind::File, QStringLiteral("/music/演 a.wav")}}},
                      ParseCase{"options are skipped until --",
                                {"--verbose", "-x", "a.mp3", "--", "-dash.mp3", "--"},
                                {{Kind::File, "/music/in/a.mp3"},
                                 {Kind::File, "/music/in/-dash.mp3"},
                                 {Kind::File, "/music/in/--"}}},
                      ParseCase{"names that only look like addresses are files",
                                {"a:b.mp3", "http:/nohost", "mailto:x@y", ""},
                                {{Kind::File, "/music/in/a:b.mp3"},
                                 {Kind::File, "/music/in/http:/nohost"},
                                 {Kind::File, "/music/in/mailto:x@y"}}}));

// File names on Linux are bytes in no fixed encoding, while QString holds UTF-16. Decoding
// therefore has to keep even invalid UTF-8 recoverable, or such a file could not be opened by the
// name it was given.
TEST(FileNameBytes, EveryNameComesBackByteForByte) {
    struct Case {
        std::string bytes;
        QString shown; // null: not compared
    };
    // A hex escape takes in every hex digit that follows it. Each one here is followed by a
    // backslash, a dot or the end of the string; keep that when adding names.
    const Case cases[] = {
        {"/music/a b.mp3", QStringLiteral("/music/a b.mp3")},
        {"/music/\xe6\xbc\x94\xe7\xa4\xba.flac", QStringLiteral("/music/演示.flac")},
        {"/music/\xf0\x9f\x8e\xb5.ogg", QStringLiteral("/music/\U0001F3B5.ogg")},
        {"/music/\xd2\xf4\xc0\xd6.mp3", {}},          // GBK
        {"/music/caf\xe9.wav", {}},                   // Latin-1
        {"\xc0\x80\xed\xa0\x80\xf4\x90\x80\x80", {}}, // overlong, surrogate, beyond U+10FFFF
        {"\xe6\xbc", {}},                             // cut short
        {"\xff", {}},
    };
    for (const Case& c : cases) {
        const QString name = desktop::decodeFileName(c.bytes);
        EXPECT_EQ(desktop::encodeFileName(name), c.bytes) << c.bytes;
        // The rows with {} hold a null string, so for them the round trip is checked but not the
        // text shown.
        if (!c.shown.isNull()) {
            EXPECT_EQ(name, c.shown);
        }
    }
    // A real character outside the basic plane is not mistaken for an escaped byte.
    const QString pair = QStringLiteral("\U00010C80");
    // In UTF-16 this is the pair D803 DC80: 0x10C80 - 0x10000 = 0xC80, which splits into 3 and
    // 0x80. The two halves must be encoded together, giving the same four UTF-8 bytes as
    // toStdString.
    EXPECT_EQ(desktop::encodeFileName(pair), pair.toStdString());
}

// The windows over the recording fake engine, and files on disk for the names.
class OpenItems : public ::testing::Test {
protected:
    // Three kinds of name come out of this: a.mp3 and b.mp3 exist on disk and are known to the
    // engine, broken.mp3 exists on disk but the engine has no track for it, and missing.mp3, used
    // by the tests, is in neither place.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        for (const char* name : {"a.mp3", "b.mp3", "broken.mp3"}) {
            QFile file(path(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        engine.files[path("a.mp3").toStdString()] = track();
        engine.files[path("b.mp3").toStdString()] = track();
        engine.files["http://radio.example/live"] = track();
        settings = std::make_unique<core::SettingsFile>(dir.filePath("Orvanta.ini").toStdString());
        // Needs `settings` to exist already, since it is dereferenced here. The empty callback
        // drops the messages; the test that counts them builds its own list.
        list = std::make_unique<playlist::TFormList>(player, *settings, dir.path().toStdString(),
                                                     [](const QString&) {});
        player.setPlaylist(list.get());
        player.setAddressOpensInline(true); // the fake engine is for one thread
    }
    // The player is detached first, so that it does not hold a pointer to a list that has been
    // destroyed.
    void TearDown() override {
        player.setPlaylist(nullptr);
        list.reset();
    }
    static orvanta::testing::FakeTrack track() {
        orvanta::testing::FakeTrack t;
        t.length = 44100 * 4 * 10;
        t.data.resize(64);
        return t;
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    OpenItem file(const char* name) const { return {Kind::File, path(name)}; }
    std::vector<std::string> paths(std::initializer_list<const char*> names) const {
        std::vector<std::string> out;
        for (const char* n : names)
            out.push_back(path(n).toStdString());
        return out;
    }

    // Members are destroyed in reverse order, so the order here matters: the player goes before
    // the playback it was built on, and the playback before the engine.
    QTemporaryDir dir;
    orvanta::testing::FakeEngine engine;
    core::Playback playback{engine};
    core::Player player{playback};
    std::unique_ptr<core::SettingsFile> settings;
    std::unique_ptr<playlist::TFormList> list;
};

TEST_F(OpenItems, FilesGoIntoThePlaylistAndTheFirstPlays) {
    ASSERT_TRUE(desktop::openItems(player, {file("a.mp3"), file("missing.mp3"), file("b.mp3")}));
    EXPECT_EQ(list->Paths(), paths({"a.mp3", "b.mp3"})) << "a name that is no file is skipped";
    EXPECT_EQ(playback.CurrentFileName, path("a.mp3").toStdString());
    EXPECT_TRUE(player.wantsToPlay());
    EXPECT_EQ(player.title(), QStringLiteral("a.mp3"));
    // Row 0 plays and b.mp3 takes row 1, because the missing name between them got no row.
    EXPECT_EQ(list->PlaylistIndex(), 0);
    EXPECT_EQ(list->SelectedRow(), 0);
    EXPECT_EQ(engine.count("streamCreateFile"), 1u) << "only the first file is opened";

    // Later files join the list behind what is there; the first of them plays.
    ASSERT_TRUE(desktop::openItems(player, {file("b.mp3")}));
    EXPECT_EQ(list->Paths(), paths({"a.mp3", "b.mp3", "b.mp3"}));
    // The same path is added a second time rather than merged with row 1, so the new entry is row
    // 2, and that is the one that plays.
    EXPECT_EQ(list->PlaylistIndex(), 2);
    EXPECT_EQ(list->SelectedRow(), 2);
}

TEST_F(OpenItems, AFileThatDoesNotOpenIsKeptAndTheNextOnePlays) {
    ASSERT_TRUE(desktop::openItems(player, {file("broken.mp3"), file("b.mp3")}));
    EXPECT_EQ(list->Paths(), paths({"broken.mp3", "b.mp3"}));
    EXPECT_EQ(playback.CurrentFileName, path("b.mp3").toStdString());
    // The broken file keeps row 0, which puts the playing file at row 1.
    EXPECT_EQ(list->PlaylistIndex(), 1);

    // Three ways to end with nothing playing from the call: the sole file does not open, the sole
    // name is no file, or there are no items.
    EXPECT_FALSE(desktop::openItems(player, {file("broken.mp3")}));
    EXPECT_FALSE(desktop::openItems(player, {file("missing.mp3")}));
    EXPECT_FALSE(desktop::openItems(player, {}));
}

TEST_F(OpenItems, AnAddressPlaysAsAStreamAndStaysOutOfThePlaylist) {
    // Starts with a text of its own, so that the check below proves the call replaced it.
    QString address = QStringLiteral("old");
    ASSERT_TRUE(desktop::openItems(
        player,
        {{Kind::Url, "http://radio.example/live"}, file("a.mp3"), {Kind::Url, "http://other/x"}},
        &address));
    EXPECT_EQ(address, QStringLiteral("http://radio.example/live"));
    EXPECT_TRUE(player.addressPending()) << "an address opens without blocking the caller";
    // The open completes in the event loop, even with the inline setting, so the results can be
    // checked only after this.
    QCoreApplication::processEvents();
    EXPECT_FALSE(player.addressPending());
    EXPECT_TRUE(engine.called("streamCreateUrl(http://radio.example/live"));
    EXPECT_FALSE(engine.called("streamCreateUrl(http://other/x")) << "only one item plays";
    EXPECT_EQ(player.title(), QStringLiteral("网络在线"));
    EXPECT_EQ(list->Paths(), paths({"a.mp3"})) << "files still join the playlist";
    EXPECT_FALSE(engine.called("streamCreateFile")) << "the stream keeps playing";

    // An address that does not open lets the next item play.
    ASSERT_TRUE(desktop::openItems(player, {{Kind::Url, "http://down.example/x"}, file("b.mp3")},
                                   &address));
    // The call above returned true although the address fails: the failure shows up here, and the
    // fallback to b.mp3 happens then. That file was added behind a.mp3, hence row 1.
    QCoreApplication::processEvents();
    EXPECT_EQ(playback.CurrentFileName, path("b.mp3").toStdString());
    EXPECT_EQ(list->PlaylistIndex(), 1);
}

// What comes from outside (a second copy, MPRIS, the command line) and does not open leaves the
// playing track as it was: playing, its row the current one. Main stopped it.
TEST_F(OpenItems, AFileFromOutsideThatDoesNotOpenLeavesThePlayingTrackAlone) {
    ASSERT_TRUE(desktop::openItems(player, {file("a.mp3")}));
    // The handle, and the track number below, are kept to show that the same stream goes on,
    // rather than the same file having been opened again.
    const engine::Handle stream = playback.OutputStream();
    const int tracks = static_cast<int>(player.trackNumber());
    QStringList failures;
    QObject::connect(&player, &core::Player::openFailed,
                     [&](const QString& text) { failures << text; });

    EXPECT_FALSE(desktop::openItems(player, {file("broken.mp3")}));
    EXPECT_EQ(failures.size(), 1) << "the user is told";
    EXPECT_EQ(playback.OutputStream(), stream);
    EXPECT_EQ(playback.CurrentFileName, path("a.mp3").toStdString());
    EXPECT_EQ(static_cast<int>(player.trackNumber()), tracks);
    EXPECT_TRUE(player.wantsToPlay());
    EXPECT_FALSE(engine.called("streamFree(" + std::to_string(stream) + ")"));
    EXPECT_EQ(list->Paths(), paths({"a.mp3", "broken.mp3"})) << "it joins the list, as a drop";
    EXPECT_EQ(list->PlaylistIndex(), 0) << "the playing row stays the current one";

    // an address that does not open does the same
    desktop::openItems(player, {{Kind::Url, "http://down.example/x"}});
    // The result of the call above is not checked, since an address fails only once events run.
    // The failure count then goes from 1 to 2.
    QCoreApplication::processEvents();
    EXPECT_EQ(playback.OutputStream(), stream);
    EXPECT_EQ(failures.size(), 2);
}

TEST_F(OpenItems, NamesKeepTheirBytesAndOnlyNamesThatStayOneLineJoinThePlaylist) {
    QStringList errors;
    // The fixture's list is replaced by one whose messages are collected. The assignment destroys
    // the old list while the player still points to it, so setPlaylist must follow before the
    // player is used.
    list = std::make_unique<playlist::TFormList>(player, *settings, dir.path().toStdString(),
                                                 [&](const QString& text) { errors << text; });
    player.setPlaylist(list.get());
    struct Case {
        const char* what;
        std::string name;
        bool joins;
    };
    const Case cases[] = {
        {"GBK", "\xd2\xf4\xc0\xd6.mp3", true},
        {"Latin-1", "caf\xe9.mp3", true},
        {"a line feed", "two\nlines.mp3", false},
        {"a carriage return", "carriage\rreturn.mp3", false},
    };
    const std::string folder = dir.path().toStdString() + "/";
    std::vector<std::string> joined;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string full = folder + c.name;
        // Created through a byte string, so the name reaches the disk unchanged. The temporary
        // stream closes the file at the end of the statement.
        std::ofstream(full).put('x');
        // Names with a line break are registered too, so when they are refused it is because of
        // the name and not because the engine could not open them.
        engine.files[full] = track();
        // Cleared for each case, so that the count of 1 below belongs to this name alone.
        errors.clear();
        const std::string playingBefore = playback.CurrentFileName;

        // As the command line gives it, and as a second copy hands it over.
        const char* argv[] = {"orvanta", c.name.c_str()};
        // The name is relative and the program name comes first, as in a real argv; the result is
        // an absolute path in the test's folder.
        const QList<OpenItem> items =
            desktop::parseOpenArguments(desktop::decodeArguments(2, argv), dir.path());
        const QList<OpenItem> handed =
            desktop::parseOpenArguments(desktop::toArguments(items), QStringLiteral("/"));
        EXPECT_EQ(handed, items);
        EXPECT_EQ(desktop::openItems(player, handed), c.joins);
        if (c.joins) {
            joined.push_back(full);
            EXPECT_EQ(playback.CurrentFileName, full);
            EXPECT_TRUE(errors.isEmpty());
        } else {
            EXPECT_EQ(playback.CurrentFileName, playingBefore) << "nothing else plays";
            EXPECT_EQ(errors.size(), 1) << "the user is told";
        }
        // `joined` grows across the cases, so a refused name must also leave the earlier entries
        // as they were.
        EXPECT_EQ(list->Paths(), joined);
    }
    list->mumsaveClick();
    // The playlist file holds one name per line, so a line break inside a name would come back as
    // two entries. Reading the saved file shows that the GBK and Latin-1 bytes survive it.
    EXPECT_EQ(playlist::ReadPlaylistFile(dir.filePath("PlayList.m3u").toStdString()), joined);
}

} // namespace
