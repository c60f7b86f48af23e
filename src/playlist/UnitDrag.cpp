#include "playlist/UnitDrag.h"

#include <QUrl>

namespace orvanta::playlist {

std::vector<std::string> DroppedFileNames(const QMimeData* data) {
    std::vector<std::string> names;
    if (data == nullptr)
        return names;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        QString path = url.toLocalFile();
        // a dropped folder arrives with a trailing separator; the entry is the folder itself
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        names.push_back(path.toStdString());
    }
    return names;
}

} // namespace orvanta::playlist
