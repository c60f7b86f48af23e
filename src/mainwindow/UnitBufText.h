#pragma once
// TBufferText: the off-screen painter of the time display. Every Render fills the picture with the
// background, draws the text and hands the whole picture to the paint box, so the display never
// flickers. A Render that would paint the very picture the box already shows does nothing, so
// the 18 ms timer costs no painting while the time stands still; and the face chosen to fit the
// text is kept while the text keeps its width (only digits change), so a clock is not measured
// anew on every change. Likewise the glyphs laid out for the text are kept, and a text that
// differs only in evenly set digits is drawn by swapping the digits' glyphs in place, without
// laying the text out again.
//
// Threading: UI thread only.

#include "ui/DigitGlyphs.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include <vector>

class QPainter;

namespace orvanta::ui {
class PaintBox;
}

namespace orvanta::mainwindow {

class TBufferText {
public:
    TBufferText(int width, int height);

    QImage Buffer;
    QColor BackColor;
    QColor TextColor{192, 192, 192};
    QString FontName = QStringLiteral("Tahoma");
    int FontSize = 8;

    void Render(ui::PaintBox& target, int x, int y, const QString& text);

private:
    struct Shown {
        const ui::PaintBox* target = nullptr;
        int x = 0, y = 0;
        QString text, fontName;
        int fontSize = 0;
        QColor back, fore;
        qint64 picture = 0; // the cache key of Buffer as handed over
        bool operator==(const Shown&) const = default;
    };
    Shown shown_;

    // The face last chosen: for which text, designed face and room, and every face tried for it.
    struct Fit {
        QString text, fontName;
        int fontSize = 0, room = 0;
        std::vector<QFont> tried; // the last one is the face chosen
        int ascent = 0;
    };
    Fit fit_;
    const Fit& fit(const QString& text, int room);

    // The glyphs of the text drawn last, for the next one that differs only in its digits.
    ui::DigitGlyphs glyphs_;
    bool drawKeptGlyphs(QPainter& painter, const QFont& font, QPointF baseline,
                        const QString& text);
};

} // namespace orvanta::mainwindow
