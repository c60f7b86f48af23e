// Program entry of the Orvanta player.
#include "core/UnitMain.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvanta"));
    orvanta::core::TFormMain mainWindow;
    mainWindow.show();
    return QApplication::exec();
}
