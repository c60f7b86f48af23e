#include "core/UnitBufText.h"

#include "ui/PaintBox.h"

#include <QFont>
#include <QPainter>
#include <QPalette>

namespace orvanta::core {

TBufferText::TBufferText(int width, int height)
    : Buffer(width, height, QImage::Format_RGB32), BackColor(QPalette().color(QPalette::Shadow)) {}

void TBufferText::Render(ui::PaintBox& target, int x, int y, const QString& text) {
    QPainter p(&Buffer);
    p.fillRect(Buffer.rect(), BackColor);
    QFont font(FontName);
    font.setPointSize(FontSize);
    p.setFont(font);
    p.setPen(TextColor);
    const QFontMetrics metrics(font);
    p.drawText(x, y + metrics.ascent(), text); // the text's top-left corner sits at x, y
    p.end();
    target.setImage(Buffer);
}

} // namespace orvanta::core
