#pragma once
// A label for a counter or a clock: its text changes many times a second, mostly in its digits.
// It looks exactly like a plain label; while its text keeps its shape (only evenly set digits
// change, see TextWidth.h) it draws the glyphs it laid out for an earlier text with the digits'
// glyphs swapped, instead of laying out every new text. Anything beyond a plain one-line,
// left-aligned, enabled text without frame or margin is painted by QLabel itself.
//
// Threading: UI thread only.

#include "ui/DigitGlyphs.h"

#include <QLabel>

namespace orvanta::ui {

class CounterLabel : public QLabel {
    Q_OBJECT
public:
    explicit CounterLabel(const QString& text, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool plainOneLine() const;

    // What was laid out last: its glyphs, and for which rectangle and where QLabel put the text.
    DigitGlyphs glyphs_;
    QRect contents_;
    QPointF origin_;
};

} // namespace orvanta::ui
