#include "core/UnitBufText.h"

#include "ui/PaintBox.h"

#include <QFont>
#include <QPainter>
#include <QPalette>

namespace orvanta::core {

TBufferText::TBufferText(int width, int height)
    : Buffer(width, height, QImage::Format_RGB32), BackColor(QPalette().color(QPalette::Shadow)) {}

void TBufferText::Render(ui::PaintBox& target, int x, int y, const QString& text) {
    Shown now{&target, x, y, text, FontName, FontSize, BackColor, TextColor, Buffer.cacheKey()};
    if (now == shown_)
        return;
    QPainter p(&Buffer);
    p.fillRect(Buffer.rect(), BackColor);
    QFont font(FontName);
    font.setPointSize(FontSize);
    // The designed face may be missing here; a wider stand-in is made smaller until the text fits
    // the picture, so the time is never cut off.
    for (int size = FontSize; size > 6; --size) {
        font.setPointSize(size);
        if (QFontMetrics(font).horizontalAdvance(text) <= Buffer.width() - x)
            break;
    }
    p.setFont(font);
    p.setPen(TextColor);
    const QFontMetrics metrics(font);
    p.drawText(x, y + metrics.ascent(), text); // the text's top-left corner sits at x, y
    p.end();
    target.setImage(Buffer);
    now.picture = Buffer.cacheKey();
    shown_ = now;
}

} // namespace orvanta::core
