#include "mainwindow/UnitBufText.h"

#include "ui/PaintBox.h"
#include "ui/TextWidth.h"

#include <QFont>
#include <QPainter>
#include <QPalette>

#include <algorithm>

namespace orvanta::mainwindow {

TBufferText::TBufferText(int width, int height)
    : Buffer(width, height, QImage::Format_RGB32), BackColor(QPalette().color(QPalette::Shadow)) {}

void TBufferText::Render(ui::PaintBox& target, int x, int y, const QString& text) {
    Shown now{&target, x, y, text, FontName, FontSize, BackColor, TextColor, Buffer.cacheKey()};
    if (now == shown_)
        return;
    const Fit& face = fit(text, Buffer.width() - x);
    QPainter p(&Buffer);
    p.fillRect(Buffer.rect(), BackColor);
    p.setFont(face.tried.back());
    p.setPen(TextColor);
    const QPointF baseline(x, y + face.ascent); // the text's top-left corner sits at x, y
    if (!drawKeptGlyphs(p, face.tried.back(), baseline, text))
        p.drawText(baseline, text);
    p.end();
    target.setImage(Buffer);
    now.picture = Buffer.cacheKey();
    shown_ = now;
}

// The designed face may be missing here; a wider stand-in is made smaller until the text fits the
// picture, so the time is never cut off. A text as wide as the last one in every face tried fits
// the same way.
const TBufferText::Fit& TBufferText::fit(const QString& text, int room) {
    const bool same = !fit_.tried.empty() && fit_.fontName == FontName &&
                      fit_.fontSize == FontSize && fit_.room == room &&
                      std::all_of(fit_.tried.begin(), fit_.tried.end(), [&](const QFont& font) {
                          return ui::SureSameWidth(font, fit_.text, text);
                      });
    if (same)
        return fit_;
    fit_ = Fit{text, FontName, FontSize, room, {}, 0};
    QFont font(FontName);
    font.setPointSize(FontSize);
    for (int size = FontSize; size > 6; --size) {
        font.setPointSize(size);
        fit_.tried.push_back(font);
        if (QFontMetrics(font).horizontalAdvance(text) <= room)
            break;
    }
    if (fit_.tried.empty())
        fit_.tried.push_back(font);
    fit_.ascent = QFontMetrics(font).ascent();
    return fit_;
}

// A clock's text keeps its glyphs from one change to the next but for its digits; when the font
// sets every digit alike (same advance, no kerning), swapping the digits' glyphs in the laid-out
// run gives what laying out the new text would. Any other text is laid out anew and its glyphs
// kept for the next one.
bool TBufferText::drawKeptGlyphs(QPainter& painter, const QFont& font, QPointF baseline,
                                 const QString& text) {
    if (!glyphs_.fits(text, font, &Buffer)) {
        glyphs_.keep(text, font, &Buffer);
        return false; // this text is drawn the plain way; the next ones reuse its glyphs
    }
    painter.drawGlyphRun(baseline - QPointF(0, glyphs_.ascent()), glyphs_.runFor(text));
    return true;
}

} // namespace orvanta::mainwindow
