/*
 * Chooses the folder a file dialog opens in and records where the last choice was made. start()
 * takes the first folder that still exists: the one from this run, then the stored one, then a
 * usual one. remember() fills the first two. Both methods use the kind as array index and, through
 * keyOf, as settings key.
 */
#include "ui/DialogFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace orvanta::ui {

namespace {

const char* const kSection = "Folders";

// start() finds a folder from an earlier run by these strings, so changing one loses what was
// stored under it.
const char* keyOf(DialogFolders::Kind kind) {
    switch (kind) {
    case DialogFolders::Kind::OpenSound:
        return "Open";
    case DialogFolders::Kind::SaveSound:
        return "Save";
    case DialogFolders::Kind::VstPlugIn:
        return "Vst";
    case DialogFolders::Kind::DspPlugIns:
        return "Dsp";
    }
    return "Open";
}

bool isFolder(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QString usualFolder(DialogFolders::Kind kind) {
    QStringList candidates;
    switch (kind) {
    case DialogFolders::Kind::OpenSound:
    case DialogFolders::Kind::SaveSound:
        candidates << QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        break;
    case DialogFolders::Kind::VstPlugIn:
        candidates << QDir::homePath() + QStringLiteral("/.vst") << QStringLiteral("/usr/lib/vst")
                   << QStringLiteral("/usr/local/lib/vst");
        break;
    // No candidates here, so this kind falls through to the home folder.
    case DialogFolders::Kind::DspPlugIns:
        break;
    }
    for (const QString& folder : candidates)
        if (isFolder(folder))
            return folder;
    return QDir::homePath();
}

} // namespace

QString DialogFolders::start(Kind kind) const {
    // The enumerator is the index, so remembered_ needs a slot for every Kind.
    const QString& inRun = remembered_[static_cast<int>(kind)];
    if (isFolder(inRun))
        return inRun;
    const QString stored =
        QString::fromStdString(settings_.readString(kSection, keyOf(kind), std::string()));
    if (isFolder(stored))
        return stored;
    return usualFolder(kind);
}

void DialogFolders::remember(Kind kind, const QString& chosen) {
    if (chosen.isEmpty())
        return;
    const QFileInfo info(chosen);
    // A chosen DSP folder is kept itself, while /a/song.wav gives /a.
    const QString folder =
        kind == Kind::DspPlugIns && info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    // Set before the write, so it holds even when writing throws.
    remembered_[static_cast<int>(kind)] = folder;
    try {
        settings_.writeString(kSection, keyOf(kind), folder.toStdString());
    } catch (const core::SettingsWriteError&) {
        // kept for this run; the settings file is not ours to write
    }
}

} // namespace orvanta::ui
