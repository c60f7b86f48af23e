#pragma once
// TBufferText: the off-screen painter of the time display. Every Render fills the picture with the
// background, draws the text and hands the whole picture to the paint box, so the display never
// flickers.
//
// Threading: UI thread only.

#include <QColor>
#include <QImage>
#include <QString>

namespace orvanta::ui {
class PaintBox;
}

namespace orvanta::core {

class TBufferText {
public:
    TBufferText(int width, int height);

    QImage Buffer;
    QColor BackColor;
    QColor TextColor{192, 192, 192};
    QString FontName = QStringLiteral("Tahoma");
    int FontSize = 8;

    void Render(ui::PaintBox& target, int x, int y, const QString& text);
};

} // namespace orvanta::core
