// The time display's picture: whatever it keeps from one text to the next, each Render must leave
// the picture the plain drawing gives (the designed face made smaller until the text fits).
#include "mainwindow/UnitBufText.h"

#include "core/TimeText.h"

#include "ui/PaintBox.h"

#include <QFontMetrics>
#include <QPainter>
#include <gtest/gtest.h>

using orvanta::core::FormatTime;
using orvanta::mainwindow::TBufferText;

namespace {

QImage plainDrawing(const TBufferText& display, int x, int y, const QString& text) {
    QImage picture(display.Buffer.size(), display.Buffer.format());
    QPainter p(&picture);
    p.fillRect(picture.rect(), display.BackColor);
    QFont font(display.FontName);
    font.setPointSize(display.FontSize);
    for (int size = display.FontSize; size > 6; --size) {
        font.setPointSize(size);
        if (QFontMetrics(font).horizontalAdvance(text) <= picture.width() - x)
            break;
    }
    p.setFont(font);
    p.setPen(display.TextColor);
    p.drawText(x, y + QFontMetrics(font).ascent(), text);
    return picture;
}

TEST(TimeDisplay, EveryPictureIsThePlainDrawingOfItsText) {
    orvanta::ui::PaintBox box;
    TBufferText display(126, 36);
    display.BackColor = QColor(64, 64, 64);
    display.FontName = QStringLiteral("Microsoft Sans Serif");
    display.FontSize = 21;
    struct Step {
        const char* text;
        int fontSize = 21, x = 0;
    } steps[] =
        {
            {"0:00:00.0"},         {"0:00:00.1"},         {"0:00:01.1"},
            {"0:00:11.8"},         {"0:01:59.9"},         {"0:10:00.0"},
            {"9:59:59.9"},         {"10:00:00.0"},        // a longer text, maybe in a smaller face
            {"10:00:00.1"},        {"888:88:88.8"},       // wider still
            {"111:11:11.1"},       {"0:00:00.0"},         // narrower again
            {"0:00:00.0", 12},     {"0:00:04.0", 12},     // another designed size
            {"0:00:04.0", 21, 40}, {"0:00:05.0", 21, 40}, // less room
            {"Nothing"},           {"0:00:05.0"},
        };
    for (const Step& step : steps) {
        display.FontSize = step.fontSize;
        const QString text = QString::fromLatin1(step.text);
        display.Render(box, step.x, 0, text);
        EXPECT_EQ(display.Buffer, plainDrawing(display, step.x, 0, text))
            << step.text << " at size " << step.fontSize << ", x " << step.x;
        EXPECT_EQ(box.image(), display.Buffer) << step.text;
    }
    // A clock running for two hours: every digit at every place.
    display.FontSize = 21;
    for (int ms = 0; ms < 2 * 3600 * 1000; ms += 4321) {
        const QString text = QString::fromStdString(FormatTime("h:mm:ss.d", ms));
        display.Render(box, 0, 0, text);
        ASSERT_EQ(display.Buffer, plainDrawing(display, 0, 0, text)) << text.toStdString();
    }
}

} // namespace
