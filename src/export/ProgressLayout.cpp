/*
 * Builds an export window's controls at fixed pixel positions and hands back pointers to them,
 * with the bar starting at 0 on a scale of 0 to 100.
 */
#include "export/ProgressLayout.h"

#include "ui/Design.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace orvanta::exporting {

ProgressControls LayOutProgressWindow(QWidget* window, const QString& label,
                                      const QString& button) {
    // Replaces the window's flags as a whole. Qt hides a visible window when they change, so call
    // this before show().
    window->setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    ui::FixAndCentre(window, 337, 114);
    ProgressControls c;
    c.bar = new QProgressBar(window);
    c.bar->setGeometry(20, 31, 291, 29);
    c.bar->setRange(0, 100);
    c.bar->setValue(0);
    c.bar->setTextVisible(false); // the smooth bar of the design carries no text
    c.label = ui::DesignLabel(window, label, 21, 72, QColor(192, 192, 192));
    c.button = ui::DesignButton(window, button, 235, 80, 78, 26);
    return c;
}

} // namespace orvanta::exporting
