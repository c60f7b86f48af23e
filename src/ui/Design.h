#pragma once
// The look the small windows share: the designed faces with a fallback that has the Chinese
// glyphs, and labels that draw on the window's own background.
//
// Threading: UI thread only.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPushButton>

namespace orvanta::ui {

QFont DesignFont(const QString& family, int pixelSize);
// A label at (x, y) sized to its text; transparent unless `opaque`.
QLabel* DesignLabel(QWidget* parent, const QString& text, int x, int y,
                    const QColor& colour = Qt::white, bool opaque = false);
QPushButton* DesignButton(QWidget* parent, const QString& caption, int x, int y, int w, int h);
// A fixed-size window of `w` x `h` pixels, centred on its screen.
void FixAndCentre(QWidget* window, int w, int h);

} // namespace orvanta::ui
