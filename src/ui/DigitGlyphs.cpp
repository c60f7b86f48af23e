/*
 * Redraws changing digits without a new text layout. keep() lays out one text and stores its glyph
 * run together with the glyphs of 0 to 9 from the same raw font. fits() tells whether another text
 * can reuse that run, and runFor() then builds it by replacing glyph indexes.
 */
#include "ui/DigitGlyphs.h"

#include "ui/TextWidth.h"

#include <QRawFont>
#include <QTextLayout>

#include <algorithm>

namespace orvanta::ui {

bool DigitGlyphs::keep(const QString& text, const QFont& font, const QPaintDevice* device) {
    // Cleared first, so an early return also drops the text kept before.
    usable_ = false;
    QTextLayout layout(text, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid())
        return false;
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1)
        return false;
    const QRawFont raw = runs.front().rawFont();
    const QList<quint32> laid = runs.front().glyphIndexes();
    const QList<quint32> digits = raw.glyphIndexesForString(QStringLiteral("0123456789"));
    // A ligature, for example, gives fewer glyphs than characters, and swapping by character index
    // would then hit the wrong glyph.
    if (laid.size() != text.size() || laid != raw.glyphIndexesForString(text) ||
        digits.size() != 10)
        return false; // not one glyph per character, in order
    std::copy(digits.begin(), digits.end(), digits_);
    text_ = text;
    font_ = font;
    run_ = runs.front();
    ascent_ = line.ascent();
    usable_ = true;
    return true;
}

bool DigitGlyphs::fits(const QString& text, const QFont& font, const QPaintDevice* device) const {
    return usable_ && font_ == font && text_.size() == text.size() &&
           SureSameWidth(font, text_, text, device);
}

QGlyphRun DigitGlyphs::runFor(const QString& text) const {
    QList<quint32> indexes = run_.glyphIndexes();
    // With "12:34" kept and "12:35" asked for, only index 4 ends up different; the colon keeps its
    // glyph.
    for (qsizetype i = 0; i < text.size() && i < indexes.size(); ++i) {
        const QChar c = text[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            indexes[i] = digits_[c.unicode() - '0'];
    }
    QGlyphRun run = run_;
    // Replaces the indexes alone; the positions stay those of the kept layout.
    run.setGlyphIndexes(indexes);
    return run;
}

} // namespace orvanta::ui
