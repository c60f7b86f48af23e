// The level bar: every Draw must leave the very picture a painter draws for the same bar, peak
// mark and settings (background, background picture, the bar and the mark clipped to the
// picture), hand the paint box the changed rows only, and hand nothing when nothing changed.
#include "meters/unitVU.h"

#include "ui/PaintBox.h"

#include "support/ProbeBox.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <random>

using orvanta::meters::TGetVuParam;
using orvanta::ui::PaintBox;

using orvanta::testing::ProbeBox;

namespace {

// The picture as a painter draws it from the bar's state.
void paintReference(QImage& picture, const TGetVuParam& vu, int x, int y) {
    const int w = picture.width(), h = picture.height();
    QPainter p(&picture);
    if (vu.ClearBack) {
        p.fillRect(0, 0, w, h, vu.BackColor);
        if (vu.UseBackImage)
            p.drawImage(0, 0, vu.BackImage);
    }
    if (vu.ShowPeak) {
        p.setPen(vu.PeakColor);
        const int row = y + h - vu.PeakPos;
        if (vu.BarWidth > 0)
            p.drawLine(x, row, x + vu.BarWidth - 1, row);
    }
    if (vu.BarPos > 0 && vu.BarWidth > 0)
        p.fillRect(x, y + h - vu.BarPos, vu.BarWidth, vu.BarPos, vu.BarColor);
}

// The rows in which two pictures differ, as one band across the picture.
QRect changedRows(const QImage& a, const QImage& b) {
    int first = -1, last = -1;
    for (int row = 0; row < a.height(); ++row) {
        if (std::memcmp(a.constScanLine(row), b.constScanLine(row),
                        static_cast<size_t>(a.bytesPerLine())) != 0) {
            first = first < 0 ? row : first;
            last = row;
        }
    }
    return first < 0 ? QRect() : QRect(0, first, a.width(), last - first + 1);
}

QImage gradient(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int row = 0; row < size.height(); ++row)
        for (int column = 0; column < size.width(); ++column)
            image.setPixel(column, row, qRgb(row * 2, column * 10, 90));
    return image;
}

struct BarCase {
    const char* name;
    int x = 0, y = 0;
    int barWidth = 18;
    bool showPeak = true, clearBack = true, useBackImage = false;
    QSize backImage{19, 114};
    QColor barColor{49, 162, 50};
    QImage::Format format = QImage::Format_RGB32;
};

TEST(LevelBar, DrawsWhatAPainterDrawsAndHandsOverOnlyTheChangedRows) {
    const BarCase cases[] = {
        {"the left meter", 0, 0},
        {"the right meter", 2, 0},
        {"no peak mark", 2, 0, 18, false},
        {"a bar one column wide", 5, 0, 1},
        {"no bar width", 5, 0, 0},
        {"a bar wider than the picture", -3, 0, 40},
        {"left of the picture", -30, 0},
        {"right of the picture", 25, 0},
        {"lowered", 0, 9},
        {"raised", 0, -9},
        {"drawn over the last picture", 2, 0, 18, true, false},
        {"a background picture", 2, 0, 18, true, true, true},
        {"a smaller background picture", 2, 0, 18, true, true, true, {7, 50}},
        {"a translucent bar", 2, 0, 18, true, true, false, {19, 114}, QColor(49, 162, 50, 128)},
        {"another pixel format",
         2,
         0,
         18,
         true,
         true,
         false,
         {19, 114},
         QColor(49, 162, 50),
         QImage::Format_ARGB32_Premultiplied},
    };
    std::mt19937 random(7);
    std::vector<int> levels;
    for (int level : {0, 114, 200, 113, 60, 60, 60, 3, 1, 0, 0, 0})
        levels.push_back(level);
    for (int i = 0; i < 300; ++i) // music: rises at once, falls back slowly
        levels.push_back(static_cast<int>(random() % 120));
    for (int i = 0; i < 130; ++i) // silence: the bar and the mark fall to rest
        levels.push_back(0);

    for (const BarCase& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        host.resize(60, 160);
        auto* box = new ProbeBox(&host);
        box->setGeometry(10, 10, 20, 114);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

        TGetVuParam vu(19, 114);
        vu.Buffer = vu.Buffer.convertToFormat(c.format);
        vu.BackColor = QColor(51, 51, 51);
        vu.MaxLevel = 114;
        vu.BarColor = c.barColor;
        vu.PeakColor = QColor(250, 240, 10);
        vu.BarWidth = c.barWidth;
        vu.ShowPeak = c.showPeak;
        vu.ClearBack = c.clearBack;
        vu.UseBackImage = c.useBackImage;
        vu.BackImage = gradient(c.backImage);
        QImage reference = vu.Buffer.copy();
        for (size_t i = 0; i < levels.size(); ++i) {
            const QImage before = box->image().copy();
            const qint64 key = box->image().cacheKey();
            box->painted = QRegion();
            vu.Draw(box, levels[i], c.x, c.y);
            QCoreApplication::sendPostedEvents();
            QApplication::processEvents();
            paintReference(reference, vu, c.x, c.y);
            ASSERT_EQ(vu.Buffer, reference) << "draw " << i << ", level " << levels[i];
            ASSERT_EQ(box->image(), vu.Buffer) << "draw " << i;
            const QRect changed = i == 0 ? QRect() : changedRows(before, box->image());
            if (i > 0 && changed.isEmpty()) {
                EXPECT_EQ(box->image().cacheKey(), key) << "draw " << i << " handed over";
            }
            const bool rowByRow = c.format == QImage::Format_RGB32 && c.barColor.alpha() == 255;
            if (i > 0 && rowByRow) { // the others are handed over whole
                EXPECT_EQ(box->painted.boundingRect(), changed) << "draw " << i;
            }
        }
        EXPECT_EQ(vu.BarPos, 0);
        EXPECT_EQ(vu.PeakPos, 0);
    }
}

// Without a box the bar still moves and its picture is still drawn.
TEST(LevelBar, DrawsWithoutABox) {
    TGetVuParam vu(19, 114);
    vu.BarWidth = 18;
    QImage reference = vu.Buffer.copy();
    for (int level : {50, 40, 30, 100}) {
        vu.Draw(nullptr, level, 0, 0);
        paintReference(reference, vu, 0, 0);
        EXPECT_EQ(vu.Buffer, reference);
    }
}

} // namespace
