/*
 * Drives the playlist window through its click handlers and public calls, with a fake sound engine
 * and real files in a temporary folder. The window reads PlayList.m3u when it is built and saves
 * the list and its place when it is destroyed, so tests write files before start() and reset the
 * window before looking at what was saved. The highlighted row and the playlist index are two
 * separate values: the first is what the user has selected, the second is the current entry for
 * playing and navigation.
 */
#include "playlist/UnitList.h"

#include "core/Player.h"
#include "core/SettingsFile.h"
#include "mainwindow/UnitMain.h"
#include "playlist/PlaylistFile.h"
#include "playlist/UnitDrag.h"
#include "support/FakeEngine.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace fs = std::filesystem;
using namespace orvanta;
using orvanta::testing::FakeEngine;
using orvanta::testing::FakeTrack;

namespace {

class PlaylistWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder carries the test's name, so tests running side by side do not share files.
        home = fs::temp_directory_path() /
               ("orvanta-list-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(home);
        fs::create_directories(home);
        FakeTrack t;
        t.data.resize(100);
        // The engine knows these three names only; a test that needs a track that fails to open
        // uses another name.
        engine.files["a.mp3"] = engine.files["b.mp3"] = engine.files["c.mp3"] = t;
    }
    void TearDown() override {
        // The player was given a bare pointer to the list, so it lets go before the list is
        // destroyed.
        player.setPlaylist(nullptr);
        list.reset();
        main.reset();
        // Gives the owner back rights a test may have taken away, without which the folder could
        // not be emptied.
        fs::permissions(home, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(home);
    }
    // Settings and main window are made only if there are none, so they outlive a restart of the
    // list; a test that resets main gets a new one here. The list is built anew at each call.
    void start() {
        if (!settings)
            settings = std::make_unique<core::SettingsFile>(home / "Orvanta.ini");
        if (!main)
            main = std::make_unique<mainwindow::TFormMain>(player, *settings);
        list = std::make_unique<playlist::TFormList>(
            player, *settings, home, [this](const QString& text) { errors << text; });
        player.setPlaylist(list.get());
    }
    void restart() {
        player.setPlaylist(nullptr);
        // The old list has to go first. An assignment in start() alone would build the new list,
        // and read the file, before the old one had saved it.
        list.reset();
        start();
    }
    // Has to run before start(), since the list reads the file while it is built. Binary mode
    // keeps line ends and NULs exactly as given.
    void m3u(const std::string& text) {
        std::ofstream(home / "PlayList.m3u", std::ios::binary) << text;
    }
    QStringList shown() const {
        QStringList texts;
        for (int i = 0; i < list->ListBox1->count(); ++i)
            texts << list->ListBox1->item(i)->text();
        return texts;
    }

    fs::path home;
    // Each of these three is built from the one before, so their order matters.
    FakeEngine engine;
    core::Playback playback{engine};
    core::Player player{playback};
    std::unique_ptr<core::SettingsFile> settings;
    std::unique_ptr<mainwindow::TFormMain> main;
    std::unique_ptr<playlist::TFormList> list;
    // Declared after the list and therefore destroyed before it. TearDown has reset the list by
    // then, so an error in its last save still finds this alive.
    QStringList errors;
};

TEST_F(PlaylistWindowTest, NumbersAreGivenOnceAndRebuiltAtTheNextStart) {
    start();
    list->AddChosenFiles({"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"});
    EXPECT_EQ(shown(), QStringList({"001-a.mp3", "002-b.mp3", "003-c.mp3"}));
    list->SelectRow(1);
    list->mudelsClick();
    EXPECT_EQ(shown(), QStringList({"001-a.mp3", "003-c.mp3"}));
    // A new entry is numbered by the count of rows at that moment: two rows are left, so it
    // becomes 003 although 003-c.mp3 is still there. Only reading the file at the next start
    // numbers by position again.
    list->AddPlaylistEntry("/m/d.mp3");
    EXPECT_EQ(shown(), QStringList({"001-a.mp3", "003-c.mp3", "003-d.mp3"}));
    restart();
    EXPECT_EQ(shown(), QStringList({"001-a.mp3", "002-c.mp3", "003-d.mp3"}));
    EXPECT_EQ(list->Paths(), (std::vector<std::string>{"/m/a.mp3", "/m/c.mp3", "/m/d.mp3"}));
}

TEST_F(PlaylistWindowTest, TheThousandthEntry) {
    start();
    for (int i = 0; i < 1000; ++i)
        list->AddPlaylistEntry("/m/x" + std::to_string(i) + ".mp3");
    EXPECT_EQ(list->ListBox1->item(999)->text(), QStringLiteral("1000-x999.mp3"));
}

TEST_F(PlaylistWindowTest, FileLinesBecomeEntriesAsTheyStand) {
    m3u("a.mp3\n\n#x");
    start();
    EXPECT_EQ(shown(), QStringList({"001-a.mp3", "002-", "003-#x"}));
    EXPECT_EQ(list->SelectedRow(), -1); // several entries: no highlight
    EXPECT_EQ(list->PlaylistIndex(), 0);
}

TEST_F(PlaylistWindowTest, ASingleEntryStartsHighlighted) {
    // A lone CR ends the line and adds no empty second entry, which would take the highlight away.
    m3u("a.mp3\r");
    start();
    EXPECT_EQ(list->SelectedRow(), 0);
    EXPECT_EQ(list->PlaylistIndex(), 0);
}

TEST_F(PlaylistWindowTest, DeletingMovesTheIndexAsDescribed) {
    // The index is not shifted when an earlier row goes. With six entries, index 4 and row 1
    // deleted, five rows remain and 4 is still valid, but it now means /m/5.mp3. With five entries
    // only rows 0 to 3 remain, so 4 is out of range and becomes 0.
    struct Case {
        int entries, index, deleted, indexAfter, highlightAfter;
    } cases[] = {
        {5, 4, 0, 0, 0}, {5, 4, 2, 0, 0}, {5, 4, 4, 0, 0}, // the index falls off the end
        {6, 4, 1, 4, 4},                                   // now the entry after the old one
        {2, 1, 0, 0, 0},                                   // one entry left is highlighted
    };
    for (const Case& c : cases) {
        start();
        for (int i = 0; i < c.entries; ++i)
            list->AddPlaylistEntry("/m/" + std::to_string(i) + ".mp3");
        list->SetPlaylistIndex(c.index);
        list->SelectRow(c.deleted);
        list->mudelsClick();
        EXPECT_EQ(list->RowCount(), c.entries - 1);
        EXPECT_EQ(list->PlaylistIndex(), c.indexAfter) << c.entries << "/" << c.deleted;
        EXPECT_EQ(list->SelectedRow(), c.highlightAfter) << c.entries << "/" << c.deleted;
        if (c.entries == 6) {
            EXPECT_EQ(list->Paths()[4], "/m/5.mp3");
        }
        list.reset();
        // The reset above saved the remaining rows; left in place, they would be loaded by the
        // next case and spoil its counts.
        fs::remove(home / "PlayList.m3u");
    }
}

TEST_F(PlaylistWindowTest, DeleteAllThenAddThree) {
    start();
    list->AddChosenFiles({"a.mp3"});
    list->mudeladdClick();
    EXPECT_EQ(list->RowCount(), 0);
    list->AddChosenFiles({"a.mp3", "b.mp3", "c.mp3"});
    // Adding several files at once leaves no row highlighted, and the delete below depends on
    // that.
    EXPECT_EQ(list->SelectedRow(), -1);
    EXPECT_EQ(list->PlaylistIndex(), 0);
    list->mudelsClick(); // nothing selected: nothing removed
    EXPECT_EQ(list->RowCount(), 3);
}

TEST_F(PlaylistWindowTest, DoubleClickPlaysTheSelectedEntryOnly) {
    start();
    list->AddChosenFiles({"a.mp3", "b.mp3", "missing.mp3"});
    list->ListBox1DblClick(); // nothing selected
    // The engine's call record shows that no file was even tried.
    EXPECT_FALSE(engine.called("streamCreateFile"));

    list->SelectRow(1);
    list->ListBox1DblClick();
    EXPECT_EQ(list->PlaylistIndex(), 1);
    EXPECT_EQ(playback.CurrentFileName, "b.mp3");

    list->SelectRow(2); // fails to open: no message, index unchanged, old track gone
    list->mumPlaysClick();
    EXPECT_EQ(list->PlaylistIndex(), 1);
    EXPECT_EQ(playback.TempoChannel(), 0u);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(PlaylistWindowTest, DropsAddFoldersAndLongNamesWhole) {
    fs::create_directories(home / "album");
    // A name of 300 characters is longer than Linux file systems usually allow, so the entry can
    // only be kept if dropping does not ask whether the file exists.
    const std::string longName = "/m/" + std::string(300, 'n') + ".mp3";
    QMimeData data;
    // Three addresses give two rows: the web address is no local file and is left out. The folder
    // is dropped with a slash at its end and listed without it.
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString((home / "album").string() + "/")),
                  QUrl::fromLocalFile(QString::fromStdString(longName)),
                  QUrl(QStringLiteral("https://example.invalid/x.mp3"))});
    start();
    list->DropFiles(playlist::DroppedFileNames(&data));
    ASSERT_EQ(list->RowCount(), 2);
    EXPECT_EQ(list->Paths()[0], (home / "album").string());
    EXPECT_EQ(list->Paths()[1], longName);
    // Unlike several files added through AddChosenFiles, a drop leaves a row highlighted.
    EXPECT_EQ(list->SelectedRow(), 0); // the current entry is highlighted
    list->SelectRow(0);
    list->ListBox1DblClick(); // a folder does not play, and says nothing
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(PlaylistWindowTest, SettingsAndTheSaveAtExit) {
    std::ofstream(home / "Orvanta.ini") << "[FormList]\nLeft=300\nTop=200\nVisible=1\n";
    start();
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->pos(), QPoint(300, 200));
    list->close();
    // The default passed to each of these reads is the opposite of the expected value, so a key
    // that was never written fails the check.
    EXPECT_FALSE(settings->readBool("FormList", "Visible", true));
    list->show();
    EXPECT_TRUE(settings->readBool("FormList", "Visible", false));
    list->hide(); // hiding without closing leaves the key alone
    EXPECT_TRUE(settings->readBool("FormList", "Visible", false));
    list->AddPlaylistEntry("x.mp3");
    list->move(10, 20);
    // The place is stored when the window is destroyed, together with the playlist.
    list.reset();
    EXPECT_EQ(settings->readInteger("FormList", "Left", 0), 10);
    EXPECT_EQ(playlist::ReadPlaylistFile(home / "PlayList.m3u"), std::vector<std::string>{"x.mp3"});
}

TEST_F(PlaylistWindowTest, FileErrorsAreReportedAndTheListIsKept) {
    fs::create_directories(home / "PlayList.m3u"); // a folder where the file should be
    start();
    // One message comes from the failed read at the start and a second from the failed save below.
    // Neither costs the user the rows in memory.
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(list->RowCount(), 0);
    list->AddPlaylistEntry("keep.mp3");
    list->mumsaveClick();
    EXPECT_EQ(errors.size(), 2);
    EXPECT_EQ(list->RowCount(), 1);
}

TEST_F(PlaylistWindowTest, NavigationFromTheMainWindowStaysInsideTheList) {
    start();
    list->AddChosenFiles({"a.mp3", "b.mp3", "c.mp3"});
    list->SelectRow(2);
    list->SetPlaylistIndex(2);
    main->btnNextClick(); // last row: wraps to the first
    EXPECT_EQ(list->PlaylistIndex(), 0);
    EXPECT_EQ(playback.CurrentFileName, "a.mp3");
    main->btnExClick(); // first row: wraps to the last
    EXPECT_EQ(list->PlaylistIndex(), 2);
    EXPECT_EQ(list->SelectedRow(), 2);
    // a highlight moved by the user without playing, and an index past a shortened list
    list->SetPlaylistIndex(7);
    list->SelectRow(0);
    main->btnNextClick();
    EXPECT_GE(list->PlaylistIndex(), 0);
    EXPECT_LT(list->PlaylistIndex(), 3);
}

} // namespace

TEST_F(PlaylistWindowTest, AnOpenListStaysOpenAfterTheProgramQuits) {
    std::ofstream(home / "Orvanta.ini") << "[FormList]\nVisible=1\n";
    start();
    mainwindow::TFormMain::ToolWindows tools;
    tools.list = list.get();
    main->setToolWindows(tools);
    main->show();
    ASSERT_TRUE(list->isVisible());
    // "退出" as the user picks it, inside the running event loop that it ends
    QTimer::singleShot(0, main.get(), [this] { main->muexitsClick(); });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(1); }); // a guard, never reached
    // A request to quit has no effect before the loop runs, so the click waits in a timer. The
    // guard ends the loop with 1, so a quit that does not work fails here and does not hang.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    list.reset();
    main.reset(); // the teardown of the program's end
    // A new object reads what really reached the disk, while the fixture's own settings are still
    // alive.
    core::SettingsFile ini(home / "Orvanta.ini");
    // Closing the window by hand stores false, so true shows that quitting was not recorded as
    // such a close.
    EXPECT_TRUE(ini.readBool("FormList", "Visible", false));
}

// A place on the screen is saved as it was read; one no window system holds, or off the screen,
// is brought onto it and saved where the window then stands.
TEST_F(PlaylistWindowTest, PositionsAreSavedAsReadOrWhereTheyWereBroughtOnTheScreen) {
    // The largest and smallest int, and an ordinary place. The smallest is written as a
    // subtraction because 2147483648 by itself does not fit an int.
    const std::pair<int, int> places[] = {
        {2147483647, 2147483647}, {-2147483647 - 1, -2147483647 - 1}, {300, 200}};
    for (const auto& [left, top] : places) {
        for (const char* section : {"FormList", "FormMain"}) {
            std::ofstream(home / "Orvanta.ini") << "[FormList]\nVisible=1\n[" << section
                                                << "]\nLeft=" << left << "\nTop=" << top << "\n";
            start();
            main->show();
            const QWidget* window = std::string(section) == "FormMain"
                                        ? static_cast<QWidget*>(main.get())
                                        : static_cast<QWidget*>(list.get());
            // Taken while the window still exists, as it is the expected value for the two extreme
            // places.
            const QPoint stood = window->pos();
            EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(stood));
            list.reset();
            main.reset();
            core::SettingsFile ini(home / "Orvanta.ini");
            // The ordinary place must come back exactly as it was read, even if the window system
            // had put the window elsewhere.
            const QPoint expected = left == 300 ? QPoint(300, 200) : stood;
            EXPECT_EQ(ini.readInteger(section, "Left", 0), expected.x()) << section;
            EXPECT_EQ(ini.readInteger(section, "Top", 0), expected.y()) << section;
        }
    }
}

TEST_F(PlaylistWindowTest, AFolderInPlaceOfTheSettingsFileStartsWithDefaultsAndStaysAFolder) {
    fs::create_directories(home / "Orvanta.ini");
    ASSERT_NO_THROW(start());
    EXPECT_EQ(list->pos(), QPoint(192, 107));
    EXPECT_FALSE(list->isVisible());
    // Showing the list stores its Visible key, which cannot succeed here, and the destructors
    // below try to save as well. None of this may replace the folder with a file.
    list->show();
    list.reset();
    main.reset();
    EXPECT_TRUE(fs::is_directory(home / "Orvanta.ini"));
}

TEST_F(PlaylistWindowTest, APlaylistThatIsNotTextIsReportedAndLeftAsItWas) {
    std::string utf16 = "\xFF\xFE";
    for (const char c : std::string("a.mp3\r\n"))
        utf16 += std::string{c, '\0'};
    m3u(utf16);
    start();
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(list->RowCount(), 0);
    // The list is empty because the file was refused, so an ordinary save now would wipe out the
    // user's data. The bytes have to be the same afterwards.
    list.reset(); // the save at exit
    std::ifstream in(home / "PlayList.m3u", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), utf16);
}

TEST_F(PlaylistWindowTest, ANulInThePlaylistEndsOnlyItsLine) {
    // The length 26 is 7 bytes for the first line, 12 for the second with its NUL, and 7 for the
    // third. Without it the string would end at b.mp3.
    m3u(std::string("a.mp3\r\nb.mp3\0junk\r\nc.mp3\r\n", 26));
    start();
    EXPECT_EQ(list->Paths(), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}));
    // The save writes the entries as they were read, so the text after the NUL is gone from the
    // file too.
    list.reset();
    EXPECT_EQ(playlist::ReadPlaylistFile(home / "PlayList.m3u"),
              (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}));
}
