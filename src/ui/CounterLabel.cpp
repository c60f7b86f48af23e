#include "ui/CounterLabel.h"

#include "ui/TextWidth.h"

#include <QPainter>
#include <QRawFont>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace orvanta::ui {

namespace {
constexpr int kFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextForceLeftToRight;
}

CounterLabel::CounterLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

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
        kept_.usable = false;
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
    const QRect contents = contentsRect();
    const QString& shown = text();
    const bool reuse = kept_.usable && kept_.font == painter.font() && kept_.contents == contents &&
                       kept_.text.size() == shown.size() &&
                       SureSameWidth(painter.font(), kept_.text, shown, this);
    if (reuse) {
        QList<quint32> indexes = kept_.run.glyphIndexes();
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const QChar c = shown[i];
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                indexes[i] = kept_.digits[c.unicode() - '0'];
        }
        QGlyphRun run = kept_.run;
        run.setGlyphIndexes(indexes);
        painter.drawGlyphRun(kept_.origin, run);
        return;
    }
    // The plain way, keeping where the text went and its glyphs for the next texts.
    QRectF placed;
    painter.drawText(QRectF(contents), kFlags, shown, &placed);
    kept_ = Kept{shown, painter.font(), contents, placed.topLeft(), {}, {}, false};
    QTextLayout layout(shown, painter.font(), this);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid())
        return;
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1)
        return;
    const QRawFont raw = runs.front().rawFont();
    const QList<quint32> laid = runs.front().glyphIndexes();
    const QList<quint32> digits = raw.glyphIndexesForString(QStringLiteral("0123456789"));
    if (laid.size() != shown.size() || laid != raw.glyphIndexesForString(shown) ||
        digits.size() != 10)
        return; // not one glyph per character, in order
    std::copy(digits.begin(), digits.end(), kept_.digits);
    kept_.run = runs.front();
    kept_.usable = true;
}

} // namespace orvanta::ui
