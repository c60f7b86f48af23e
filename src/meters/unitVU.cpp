#include "meters/unitVU.h"

#include "ui/PaintBox.h"

#include <QPainter>

#include <algorithm>

namespace orvanta::meters {

TGetVuParam::TGetVuParam(int width, int height)
    : Buffer(width, height, QImage::Format_RGB32), BackImage(width, height, QImage::Format_RGB32) {
    Buffer.fill(BackColor);
    BackImage.fill(BackColor);
}

void TGetVuParam::Draw(ui::PaintBox* target, int level, int x, int y) {
    const int w = Buffer.width();
    const int h = Buffer.height();
    level = std::min(level, MaxLevel);
    PeakPos = level >= PeakPos ? level : PeakPos - PeakFall;
    BarPos = level >= BarPos ? level : BarPos - BarFall;
    PeakPos = std::max(PeakPos, 0);
    BarPos = std::max(BarPos, 0);
    Shown now{target,
              x,
              y,
              PeakPos,
              BarPos,
              BarWidth,
              BackColor,
              BarColor,
              PeakColor,
              ClearBack,
              UseBackImage,
              ShowPeak,
              BackImage.cacheKey(),
              Buffer.cacheKey()};
    if (now == shown_)
        return;
    QPainter p(&Buffer);
    if (ClearBack) {
        p.fillRect(0, 0, w, h, BackColor);
        if (UseBackImage)
            p.drawImage(0, 0, BackImage);
    }
    if (ShowPeak) {
        p.setPen(PeakColor);
        const int row = y + h - PeakPos;
        if (BarWidth > 0)
            p.drawLine(x, row, x + BarWidth - 1, row);
    }
    if (BarPos > 0 && BarWidth > 0)
        p.fillRect(x, y + h - BarPos, BarWidth, BarPos, BarColor);
    p.end();
    if (target != nullptr)
        target->setImage(Buffer);
    now.picture = Buffer.cacheKey();
    shown_ = now;
}

} // namespace orvanta::meters
