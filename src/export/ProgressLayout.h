#pragma once
// The design both export windows share: a fixed 337 x 114 window centred on the screen with the
// system menu and close box, a progress bar without text, a state text and one button.
//
// Threading: UI thread only.

#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace orvanta::exporting {

struct ProgressControls {
    QProgressBar* bar = nullptr;
    QLabel* label = nullptr;
    QPushButton* button = nullptr;
};

ProgressControls LayOutProgressWindow(QWidget* window, const QString& label, const QString& button);

} // namespace orvanta::exporting
