#include "desktop/CommandLine.h"

#include "core/Player.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace orvanta::desktop {

namespace {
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
        if (!optionsEnded && word.startsWith(QLatin1Char('-')))
            continue;
        // Only words that look like a URL are read as one: a file called "a:b" stays a file.
        if (word.contains(QLatin1String("://")) || word.startsWith(QLatin1String("file:"))) {
            const QUrl url(word, QUrl::StrictMode);
            if (url.isValid() && url.isLocalFile()) {
                items.append({OpenItem::Kind::File,
                              QDir::cleanPath(base.absoluteFilePath(url.toLocalFile()))});
                continue;
            }
            if (url.isValid() && isStreamAddress(url)) {
                items.append({OpenItem::Kind::Url, word});
                continue;
            }
        }
        items.append({OpenItem::Kind::File, QDir::cleanPath(base.absoluteFilePath(word))});
    }
    return items;
}

QStringList toArguments(const QList<OpenItem>& items) {
    QStringList words{QStringLiteral("--")};
    for (const OpenItem& item : items)
        words << item.target;
    return words;
}

QString urlTrackTitle() {
    return QCoreApplication::translate("Player", "网络在线");
}

bool openItems(core::Player& player, const QList<OpenItem>& items, QString* playingAddress) {
    bool playing = false;
    if (playingAddress)
        playingAddress->clear();
    for (const OpenItem& item : items) {
        if (item.kind == OpenItem::Kind::Url) {
            if (!playing && player.open(item.target.toStdString(), true)) {
                playing = true;
                if (playingAddress)
                    *playingAddress = item.target;
            }
            continue;
        }
        if (!QFileInfo(item.target).isFile())
            continue;
        core::PlaylistAccess* playlist = player.playlist();
        if (!playlist) {
            playing = playing || player.open(item.target.toStdString(), false);
            continue;
        }
        playlist->AddPlaylistEntry(item.target.toStdString());
        if (!playing)
            playing = player.playRow(playlist->RowCount() - 1);
    }
    return playing;
}

} // namespace orvanta::desktop
