#pragma once
// Whether a new text is sure to take the same width as the old one, without laying it out: the
// clocks and counters the windows show change a few digits many times a second, and laying out
// each text only to learn that its width did not change costs more than drawing it.
//
// Two texts are sure to be equally wide in a font when they differ only in ASCII digits at the
// same places and the font sets every digit on the same advance, with no kerning between two
// digits nor between a digit and the characters next to it. What a font does is measured once
// (per font and device resolution, and per neighbouring character) and remembered.
//
// Threading: UI thread only (the measurements are remembered in one table for the thread).

#include <QFont>
#include <QString>

class QPaintDevice;

namespace orvanta::ui {

// `device`: where the texts are drawn (its resolution sets the font's pixel sizes); none for the
// screen.
bool SureSameWidth(const QFont& font, const QString& a, const QString& b,
                   const QPaintDevice* device = nullptr);

} // namespace orvanta::ui
