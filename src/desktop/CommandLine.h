#pragma once
// What the program is asked to open from outside its windows: the command line, a second copy
// that hands its command line over, or the desktop's media controller. Files are handled the way
// a drop is: they go into the playlist and the first one plays; an address is opened as a URL.
//
// Threading: UI thread only.

#include <QList>
#include <QString>
#include <QStringList>

namespace orvanta::core {
class Player;
}

namespace orvanta::desktop {

struct OpenItem {
    enum class Kind { File, Url };
    Kind kind = Kind::File;
    QString target; // an absolute, clean path, or the address as given
    bool operator==(const OpenItem&) const = default;
};

// The program's arguments (without the program's own name) as things to open. Relative paths are
// made absolute against workingFolder (a second copy resolves them in its own folder before it
// hands them over); "file:" URLs become paths; http, https and ftp addresses stay addresses.
// Words starting with "-" are options and skipped, up to a "--" after which every word is a name.
QList<OpenItem> parseOpenArguments(const QStringList& arguments, const QString& workingFolder);

// The items as plain words that parseOpenArguments reads back unchanged (absolute paths and
// addresses), for handing them to another copy.
QStringList toArguments(const QList<OpenItem>& items);

// Opens the items as a drop would: every local file that exists is added to the playlist in
// order; the first item that opens plays (a file through its playlist row, so the row becomes the
// current one; an address the way the open-URL window opens it, without waiting for it: when it
// fails, the first file that joined after it plays). Addresses are not added to the playlist, and
// addresses after the first are ignored. Names that are not existing files are skipped; a file
// that does not open leaves the playing track alone. Returns true when something started playing
// or an address is being opened; playingAddress, when given, receives that address (empty when a
// file plays or nothing does).
bool openItems(core::Player& player, const QList<OpenItem>& items,
               QString* playingAddress = nullptr);

// The title a stream opened by address shows, as the open-URL window gives it.
QString urlTrackTitle();

} // namespace orvanta::desktop
