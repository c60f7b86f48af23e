/*
 * Turns command-line words into files and stream addresses, and hands such items to the player.
 * parseOpenArguments sorts and normalises the words, toArguments turns items back into words it
 * can parse again, and openItems fills the playlist and starts at most one thing playing. Items
 * hold names as text, which openItems encodes to bytes for file access.
 */
#include "desktop/CommandLine.h"

#include "core/Player.h"
#include "desktop/FileNameBytes.h"

#include <QCoreApplication>
#include <QDir>
#include <QUrl>

#include <filesystem>
#include <functional>

namespace orvanta::desktop {

namespace {
// An address needs a host as well as a known scheme; a word that fails here is treated as a file
// name by the caller.
bool isStreamAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
            scheme == QLatin1String("ftp")) &&
           !url.host().isEmpty();
}
} // namespace

QList<OpenItem> parseOpenArguments(const QStringList& arguments, const QString& workingFolder) {
    QList<OpenItem> items;
    const QDir base(workingFolder);
    bool optionsEnded = false;
    for (const QString& word : arguments) {
        if (word.isEmpty())
            continue;
        if (!optionsEnded && word == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // Options are skipped, not reported. A file whose name begins with a dash must come after
        // "--" or be written like ./-a.mp3.
        if (!optionsEnded && word.startsWith(QLatin1Char('-')))
            continue;
        // Only words that look like a URL are read as one: a file called "a:b" stays a file.
        if (word.contains(QLatin1String("://")) || word.startsWith(QLatin1String("file:"))) {
            const QUrl url(word, QUrl::StrictMode);
            if (url.isValid() && url.isLocalFile()) {
                // The escaped bytes are the name's bytes, in whatever encoding it has.
                const QByteArray bytes =
                    QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
                // For example, a%20b.mp3 in the URL becomes the name "a b.mp3".
                const QString name = decodeFileName(bytes.toStdString());
                items.append({OpenItem::Kind::File, QDir::cleanPath(base.absoluteFilePath(name))});
                continue;
            }
            if (url.isValid() && isStreamAddress(url)) {
                items.append({OpenItem::Kind::Url, word});
                continue;
            }
        }
        // Paths are made absolute against the given folder, not the process's own: ../b.mp3 with
        // /music/x gives /music/b.mp3.
        items.append({OpenItem::Kind::File, QDir::cleanPath(base.absoluteFilePath(word))});
    }
    return items;
}

// The leading "--" keeps a target that starts with a dash from being dropped as an option when the
// words are parsed again.
QStringList toArguments(const QList<OpenItem>& items) {
    QStringList words{QStringLiteral("--")};
    for (const OpenItem& item : items)
        words << item.target;
    return words;
}

QString urlTrackTitle() {
    return QCoreApplication::translate("Player", "网络在线");
}

// The first item that can play wins. If a file is already playing, later addresses are ignored; if
// an address came first, later files join the list without playing.
bool openItems(core::Player& player, const QList<OpenItem>& items, QString* playingAddress) {
    using IfNotOpened = core::Player::IfNotOpened;
    bool playing = false; // something plays, or an address is being opened
    QString address;
    int fallbackRow = -1; // the first row that joined after the address, played if it fails
    core::PlaylistAccess* playlist = player.playlist();
    for (const OpenItem& item : items) {
        if (item.kind == OpenItem::Kind::Url) {
            if (!playing) {
                playing = true;
                address = item.target;
            }
            continue;
        }
        const std::string name = encodeFileName(item.target);
        std::error_code error;
        // The error_code form reports failure without throwing, so missing files and folders are
        // simply passed over.
        if (!std::filesystem::is_regular_file(name, error))
            continue;
        if (!playlist) {
            playing = playing || player.open(name, false, IfNotOpened::KeepTrack);
            continue;
        }
        // The playlist refuses (and says why) a name it could not keep as one line.
        const int rows = playlist->RowCount();
        playlist->AddPlaylistEntry(name);
        // An unchanged row count means the name was refused, so there is no new row to play.
        if (playlist->RowCount() == rows)
            continue;
        if (!playing)
            playing = player.playRow(playlist->RowCount() - 1, IfNotOpened::KeepTrack);
        else if (!address.isEmpty() && fallbackRow < 0)
            fallbackRow = playlist->RowCount() - 1;
    }
    // Opened after the loop, when it is known whether a file joined that can stand in for the
    // address. With none, ifFailed stays empty.
    if (!address.isEmpty()) {
        std::function<void()> ifFailed;
        if (fallbackRow >= 0)
            ifFailed = [&player, fallbackRow] {
                player.playRow(fallbackRow, IfNotOpened::KeepTrack);
            };
        // The callback refers to player, which must therefore outlive the attempt to open the
        // address.
        player.openAddress(address.toStdString(), std::move(ifFailed));
    }
    if (playingAddress)
        *playingAddress = address;
    // True can also mean that an address is still being opened and may yet fail.
    return playing;
}

} // namespace orvanta::desktop
