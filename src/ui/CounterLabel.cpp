/*
 * Paints a label's text from kept glyphs when it can. A text that plainOneLine turns down goes to
 * QLabel; otherwise the first paint draws normally and records glyphs, rectangle and origin, which
 * later paints reuse.
 */
#include "ui/CounterLabel.h"

#include <QPainter>
#include <QTextDocument>

namespace orvanta::ui {

namespace {
constexpr int kFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextForceLeftToRight;
}

CounterLabel::CounterLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

// Admits only what the direct drawing below reproduces; an ampersand, for instance, is excluded
// because QLabel may treat it as a mnemonic.
bool CounterLabel::plainOneLine() const {
    const QString& shown = text();
    return !shown.isEmpty() && textFormat() != Qt::RichText &&
           (textFormat() == Qt::PlainText || !Qt::mightBeRichText(shown)) &&
           frameShape() == QFrame::NoFrame && margin() == 0 && indent() <= 0 && !wordWrap() &&
           isEnabled() && layoutDirection() == Qt::LeftToRight &&
           alignment() == (Qt::AlignLeft | Qt::AlignVCenter) && pixmap().isNull() &&
           !shown.contains(QLatin1Char('&')) && !shown.contains(QLatin1Char('\n')) &&
           shown.isSimpleText();
}

void CounterLabel::paintEvent(QPaintEvent* event) {
    if (!plainOneLine()) {
        glyphs_.forget();
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
    const QRect contents = contentsRect();
    const QString& shown = text();
    // The kept origin holds only for the same contents rectangle, so a resize forces a new layout
    // even if the glyphs still fit.
    if (contents_ == contents && glyphs_.fits(shown, painter.font(), this)) {
        painter.drawGlyphRun(origin_, glyphs_.runFor(shown));
        return;
    }
    // The plain way, keeping where the text went and its glyphs for the next texts.
    QRectF placed;
    painter.drawText(QRectF(contents), kFlags, shown, &placed);
    contents_ = contents;
    origin_ = placed.topLeft();
    glyphs_.keep(shown, painter.font(), this);
}

} // namespace orvanta::ui
