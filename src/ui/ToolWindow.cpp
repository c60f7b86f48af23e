/*
 * Gives tool windows their dark palette, routes file-dialog folders through dialogFolders when one
 * is set, and turns show and close events into calls on place_ and visibilityChosen().
 */
#include "ui/ToolWindow.h"

#include <QCloseEvent>
#include <QDir>

namespace orvanta::ui {

ToolWindow::ToolWindow(const QString& caption, QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(caption);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(64, 64, 64));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
}

QString ToolWindow::dialogStart(DialogFolders::Kind kind) const {
    return dialogFolders ? dialogFolders->start(kind) : QDir::homePath();
}

void ToolWindow::dialogChosen(DialogFolders::Kind kind, const QString& chosen) const {
    if (dialogFolders)
        dialogFolders->remember(kind, chosen);
}

void ToolWindow::showEvent(QShowEvent* event) {
    // Must precede any move by the user: toSave() later compares the client corner with the one
    // recorded here.
    place_.aboutToShow(*this);
    visibilityChosen(true);
    QWidget::showEvent(event);
}

void ToolWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    if (!endingWithProgram_)
        visibilityChosen(false);
    // Sent for both kinds of close, the program's ending included.
    emit closed();
}

} // namespace orvanta::ui
