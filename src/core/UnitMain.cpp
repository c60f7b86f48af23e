/*
 * Sets the main window's title and its starting size in pixels.
 */
#include "core/UnitMain.h"

namespace orvanta::core {

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Orvanta"));
    resize(420, 180);
}

} // namespace orvanta::core
