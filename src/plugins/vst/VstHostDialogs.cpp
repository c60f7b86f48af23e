// The callback's requests that make Qt objects: the file selector and the plug-in's own windows.
#include "plugins/vst/VstHostCallback.h"
#include "plugins/vst/VstHostComponent.h"
#include "ui/DialogFilter.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cstring>

namespace orvanta::vst {

namespace {

// No plug-in offers more kinds of files than this; a larger count is a broken record.
constexpr VstInt32 kMaxFileTypes = 256;

// False while no application object exists; that test comes first because the thread comparison
// dereferences the instance.
bool onUiThread() {
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Copies at most limit bytes, so a fixed-size field filled to its end without a terminating zero
// is not read past its end. Null gives an empty string.
std::string boundedText(const char* text, std::size_t limit) {
    return text ? std::string(text, strnlen(text, limit)) : std::string();
}

// Frees the texts that returnPath and returnMultiplePaths may point to, so it may run only when
// the plug-in holds none of them or once those pointers have been cleared.
void releaseDialog(TVstHost& host) {
    host.HostFileDialog.reset();
    host.HostFileDialogPaths.clear();
    host.HostFileDialogPathList.clear();
}

} // namespace

// Adds one "name (*.ext)|*.ext|" group per file type: name "Wave" with dosType "wav" gives "Wave
// (*.wav)|*.wav|". With no types the result is empty and the caller sets no filter.
std::string FileSelectorFilter(const VstFileSelect& select) {
    std::string filter;
    if (!select.fileTypes)
        return filter;
    // The count comes from the plug-in: -1 becomes 0 and 1000 becomes 256.
    const VstInt32 count = std::clamp(select.nbFileTypes, 0, kMaxFileTypes);
    for (VstInt32 i = 0; i < count; ++i) {
        const VstFileType& type = select.fileTypes[i];
        const std::string ext = boundedText(type.dosType, sizeof type.dosType);
        filter += boundedText(type.name, sizeof type.name) + " (*." + ext + ")|*." + ext + "|";
    }
    return filter;
}

// A held HostFileDialog marks a selector as still open. A further request is then answered 0,
// because the earlier one's texts may still be in use by the plug-in.
VstIntPtr OpenFileSelector(TVstHost& host, VstFileSelect* select) {
    if (!select || host.HostFileDialog || !onUiThread())
        return 0;
    const VstInt32 command = select->command;
    if (command == kVstFileLoad || command == kVstMultipleFilesLoad || command == kVstFileSave) {
        auto dialog = std::make_unique<QFileDialog>();
        dialog->setObjectName(QStringLiteral("HostDialog"));
        dialog->setWindowTitle(
            QString::fromStdString(boundedText(select->title, sizeof select->title)));
        // This pointer carries no length, unlike the title's array, so the read is capped at 4096
        // bytes.
        if (select->initialPath)
            dialog->setDirectory(QString::fromStdString(boundedText(select->initialPath, 4096)));
        if (command == kVstFileSave) {
            dialog->setAcceptMode(QFileDialog::AcceptSave);
            dialog->setFileMode(QFileDialog::AnyFile);
        } else {
            dialog->setAcceptMode(QFileDialog::AcceptOpen);
            dialog->setFileMode(command == kVstMultipleFilesLoad ? QFileDialog::ExistingFiles
                                                                 : QFileDialog::ExistingFile);
        }
        const std::string filter = FileSelectorFilter(*select);
        if (!filter.empty())
            dialog->setNameFilter(ui::DialogFilter(filter));
        // The host takes the dialog before it runs, so a request arriving while it is on screen
        // finds it and is refused.
        host.HostFileDialog = std::move(dialog);

        if (host.RunFileDialog && host.RunFileDialog(*host.HostFileDialog)) {
            const QStringList chosen = host.HostFileDialog->selectedFiles();
            for (const QString& path : chosen)
                host.HostFileDialogPaths.push_back(path.toStdString());
            if (!host.HostFileDialogPaths.empty()) {
                const std::string& first = host.HostFileDialogPaths.front();
                if (select->returnPath && select->sizeReturnPath > 0) {
                    // The plug-in's buffer: never written past the size it gave, always ended.
                    const std::size_t room = static_cast<std::size_t>(select->sizeReturnPath) - 1;
                    // With sizeReturnPath 10 the room is 9: a 12-byte path is cut to 9 bytes, the
                    // zero goes to index 9 and the reported size becomes 9, which leaves out the
                    // zero.
                    const std::size_t n = std::min(first.size(), room);
                    std::memcpy(select->returnPath, first.data(), n);
                    select->returnPath[n] = '\0';
                    select->sizeReturnPath = static_cast<VstInt32>(n);
                } else if (!select->returnPath) {
                    // No buffer: the host's own text, valid until the selector is closed.
                    select->returnPath = host.HostFileDialogPaths.front().data();
                    select->sizeReturnPath = static_cast<VstInt32>(first.size());
                }
                if (command == kVstMultipleFilesLoad) {
                    // Pointers are taken only after every path has been stored, since a growing
                    // vector moves its strings and could leave earlier pointers dangling.
                    for (std::string& path : host.HostFileDialogPaths)
                        host.HostFileDialogPathList.push_back(path.data());
                    select->returnMultiplePaths = host.HostFileDialogPathList.data();
                    select->nbReturnPath =
                        static_cast<VstInt32>(host.HostFileDialogPathList.size());
                }
            }
        }
    }
    // A null returnPath here means that nothing was handed out, so the dialog can go at once.
    // Otherwise it stays until CloseFileSelector.
    if (!select->returnPath)
        releaseDialog(host);
    return 1;
}

// The request is matched to the open dialog by command kind and title; one that does not match
// changes nothing.
void CloseFileSelector(TVstHost& host, VstFileSelect* select) {
    if (!select || !host.HostFileDialog || !onUiThread())
        return;
    const VstInt32 command = select->command;
    if (command != kVstFileLoad && command != kVstFileSave && command != kVstMultipleFilesLoad)
        return;
    // The title is cut and converted exactly as at opening, so even an unterminated one compares
    // equal.
    if (QString::fromStdString(boundedText(select->title, sizeof select->title)) !=
        host.HostFileDialog->windowTitle())
        return;
    // The texts handed out die with the dialog: the plug-in must not keep pointing at them.
    for (char* kept : host.HostFileDialogPathList)
        if (select->returnMultiplePaths && select->returnMultiplePaths[0] == kept)
            select->returnMultiplePaths = nullptr;
    // Compares addresses, not text: a buffer the plug-in supplied itself keeps its pointer.
    if (!host.HostFileDialogPaths.empty() &&
        select->returnPath == host.HostFileDialogPaths.front().data())
        select->returnPath = nullptr;
    // Comes last because the checks above still read the stored texts and pointers.
    releaseDialog(host);
}

void OpenHostWindow(TVstHost& host, const VstWindow* window) {
    if (!window || !onUiThread())
        return;
    Qt::WindowFlags flags = Qt::Window;
    if (window->style == 0)
        flags = Qt::Tool;
    else if (window->style == 1)
        flags = Qt::Window | Qt::FramelessWindowHint;
    auto made = std::make_unique<QWidget>(nullptr, flags);
    made->setWindowTitle(QString::fromStdString(boundedText(window->title, sizeof window->title)));
    made->setGeometry(window->xPos, window->yPos, window->width, window->height);
    // The widget has no Qt parent, so this list alone owns it.
    host.HostWindows.push_back(std::move(made));
}

// Answers 1 only when the OnSizeWindow hook reports that it resized the window; a missing hook or
// a size of zero or less gives 0.
VstIntPtr SizeEditorWindow(TVstPlugIn& item, int width, int height) {
    if (!onUiThread() || !item.OnSizeWindow || width <= 0 || height <= 0)
        return 0;
    return item.OnSizeWindow(width, height) ? 1 : 0;
}

} // namespace orvanta::vst
