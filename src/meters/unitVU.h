#pragma once
// TGetVuParam: the level bar renderer. Each Draw moves the bar and its peak-hold mark towards the
// level (falling by BarFall and PeakFall per draw), composes the picture off-screen and hands it to
// the paint box. A Draw whose picture would be the one the box already shows (the bar at rest)
// paints nothing.
//
// Threading: UI thread only.

#include <QColor>
#include <QImage>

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
    struct Shown {
        const ui::PaintBox* target = nullptr;
        int x = 0, y = 0, peak = 0, bar = 0, barWidth = 0;
        QColor back, barColor, peakColor;
        bool clearBack = false, useBackImage = false, showPeak = false;
        qint64 backImage = 0, picture = 0; // cache keys
        bool operator==(const Shown&) const = default;
    };
    Shown shown_;
};

} // namespace orvanta::meters
