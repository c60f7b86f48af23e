#pragma once
// Reading the files of a drop from the file manager.
//
// Threading: UI thread only.

#include <QMimeData>

#include <string>
#include <vector>

namespace orvanta::playlist {

// The local paths of a drop, in order, whole: a long name is never cut (a cut path names another
// file or none). Folders are kept like files; addresses that are not local files are skipped.
std::vector<std::string> DroppedFileNames(const QMimeData* data);

} // namespace orvanta::playlist
