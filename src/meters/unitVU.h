#pragma once
// TGetVuParam: the level bar renderer. Each Draw moves the bar and its peak-hold mark towards the
// level (falling by BarFall and PeakFall per draw), composes the picture off-screen and hands it to
// the paint box. A Draw whose picture would be the one the box already shows (the bar at rest)
// paints nothing, and one that changes a few rows hands over only those rows to be repainted: the
// meters are drawn on every tick of an 18 ms timer while sound plays.
//
// Threading: UI thread only.

#include <QColor>
#include <QImage>

#include <vector>

namespace orvanta::ui {
class PaintBox;
}

namespace orvanta::meters {

class TGetVuParam {
public:
    TGetVuParam(int width, int height);

    QImage Buffer;
    QImage BackImage;
    QColor BackColor{0, 0, 0};
    int MaxLevel = 100;
    QColor BarColor{255, 255, 255};
    QColor PeakColor{255, 255, 255};
    bool ClearBack = true;
    bool UseBackImage = false;
    int PeakFall = 1;
    int BarFall = 3;
    int BarWidth = 5;
    bool ShowPeak = true;
    int PeakPos = 0;
    int BarPos = 0;

    void Draw(ui::PaintBox* target, int level, int x, int y);

private:
    // Composes the picture into Buffer; returns the rows that changed.
    QRect compose(int x, int y);
    QRect composeWithPainter(int x, int y);

    const ui::PaintBox* shownOn_ = nullptr; // the box that shows Buffer as it was handed over
    qint64 shownPicture_ = 0;               // Buffer's cache key at that hand-over
    std::vector<QRgb> row_;                 // one row being composed
};

} // namespace orvanta::meters
