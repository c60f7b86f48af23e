#pragma once
// The glyphs a one-line text was laid out with, kept for clocks and counters: a later text that
// differs only in evenly set digits (see TextWidth.h) is drawn from the same run with the digits'
// glyphs swapped in place, which gives what laying out the new text would, without the layout.
//
// Threading: UI thread only.

#include <QFont>
#include <QGlyphRun>
#include <QString>

class QPaintDevice;

namespace orvanta::ui {

class DigitGlyphs {
public:
    // Lays `text` out in `font` for `device` (left to right, one line) and keeps its glyphs; false,
    // keeping nothing, when the layout is not one glyph per character in order.
    bool keep(const QString& text, const QFont& font, const QPaintDevice* device);
    void forget() { usable_ = false; }

    // Whether `text` in `font` can be drawn from the kept glyphs.
    bool fits(const QString& text, const QFont& font, const QPaintDevice* device) const;
    // The kept run with the digits of `text` (for which fits() holds); its glyphs' positions are
    // relative to the top of the line.
    QGlyphRun runFor(const QString& text) const;
    qreal ascent() const { return ascent_; }

private:
    QString text_;
    QFont font_;
    QGlyphRun run_;
    quint32 digits_[10] = {};
    qreal ascent_ = 0;
    bool usable_ = false;
};

} // namespace orvanta::ui
