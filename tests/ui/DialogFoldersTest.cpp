// The folders the file dialogs start in: the last one chosen per kind of dialog, across runs, and
// never a folder that is gone.
#include "ui/DialogFolders.h"

#include <QDir>
#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using orvanta::core::SettingsFile;
using orvanta::ui::DialogFolders;
using Kind = DialogFolders::Kind;

namespace {

class DialogFoldersTest : public ::testing::Test {
protected:
    // Clears what an earlier run with the same process id may have left; remove_all accepts a
    // folder that does not exist.
    DialogFoldersTest() {
        fs::remove_all(root);
        for (const char* folder : {"music", "exports", "plugins", "dsp"})
            fs::create_directories(root / folder);
    }
    ~DialogFoldersTest() override { fs::remove_all(root); }
    QString in(const char* folder) const {
        return QString::fromStdString((root / folder).string());
    }

    // Initialised before the constructor's body runs, although declared last. The process id keeps
    // test programs running side by side out of each other's folders.
    fs::path root = fs::temp_directory_path() / ("orvanta-folders-" + std::to_string(::getpid()));
};

TEST_F(DialogFoldersTest, EachKindStartsWhereItsLastChoiceWasInThisRunAndTheNext) {
    {
        // The block ends the first run: both objects are gone before the next pair is made, so the
        // choices have to come back from Orvanta.ini.
        SettingsFile settings(root / "Orvanta.ini");
        DialogFolders folders(settings);
        // The files named here are never created; only their folders exist.
        folders.remember(Kind::OpenSound, in("music") + "/song.flac");
        folders.remember(Kind::SaveSound, in("exports") + "/out.wav");
        folders.remember(Kind::VstPlugIn, in("plugins") + "/effect.so");
        folders.remember(Kind::DspPlugIns, in("dsp")); // a folder is its own choice
        folders.remember(Kind::OpenSound, QString());  // a cancel changes nothing
        EXPECT_EQ(folders.start(Kind::OpenSound), in("music"));
        EXPECT_EQ(folders.start(Kind::SaveSound), in("exports"));
    }
    SettingsFile settings(root / "Orvanta.ini"); // the next run
    DialogFolders folders(settings);
    const std::pair<Kind, const char*> expected[] = {{Kind::OpenSound, "music"},
                                                     {Kind::SaveSound, "exports"},
                                                     {Kind::VstPlugIn, "plugins"},
                                                     {Kind::DspPlugIns, "dsp"}};
    for (const auto& [kind, folder] : expected)
        EXPECT_EQ(folders.start(kind), in(folder)) << folder;
}

TEST_F(DialogFoldersTest, AFolderThatIsGoneOrWasNeverChosenGivesAUsualPlaceNotTheWorkingFolder) {
    SettingsFile settings(root / "Orvanta.ini");
    DialogFolders folders(settings);
    const QString cwd = QDir::currentPath();
    // The working folder is made one that exists, so the existence check alone would accept it and
    // the second check is needed to tell them apart.
    QDir::setCurrent(in("plugins")); // as a plug-in may leave it
    for (const Kind kind : {Kind::OpenSound, Kind::SaveSound, Kind::VstPlugIn, Kind::DspPlugIns}) {
        const QString start = folders.start(kind);
        EXPECT_TRUE(QDir(start).exists()) << start.toStdString();
        EXPECT_NE(start, in("plugins"));
    }
    folders.remember(Kind::SaveSound, in("exports") + "/out.wav");
    // Removed after it was remembered, so start has to look at the disk again.
    fs::remove_all(root / "exports");
    EXPECT_NE(folders.start(Kind::SaveSound), in("exports"));
    EXPECT_TRUE(QDir(folders.start(Kind::SaveSound)).exists());
    // The working folder belongs to the whole process, so later tests would inherit it. The EXPECT
    // checks above do not leave the test when they fail, so this is still reached.
    QDir::setCurrent(cwd);
}

} // namespace
