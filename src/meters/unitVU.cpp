#include "meters/unitVU.h"

#include "ui/PaintBox.h"

#include <QPainter>

#include <algorithm>
#include <cstring>

namespace orvanta::meters {

TGetVuParam::TGetVuParam(int width, int height)
    : Buffer(width, height, QImage::Format_RGB32), BackImage(width, height, QImage::Format_RGB32) {
    Buffer.fill(BackColor);
    BackImage.fill(BackColor);
}

void TGetVuParam::Draw(ui::PaintBox* target, int level, int x, int y) {
    level = std::min(level, MaxLevel);
    PeakPos = level >= PeakPos ? level : PeakPos - PeakFall;
    BarPos = level >= BarPos ? level : BarPos - BarFall;
    PeakPos = std::max(PeakPos, 0);
    BarPos = std::max(BarPos, 0);
    // Whether the box still shows Buffer exactly as it was handed over (nobody else drew in it).
    const bool shownAsIs = target == shownOn_ && Buffer.cacheKey() == shownPicture_;
    const QRect changed = compose(x, y);
    if (shownAsIs && changed.isEmpty()) {
        shownPicture_ = Buffer.cacheKey(); // a painter may have copied the same pixels anew
        return;
    }
    if (target != nullptr) {
        if (shownAsIs)
            target->setImage(Buffer, changed);
        else
            target->setImage(Buffer);
    }
    shownOn_ = target;
    shownPicture_ = Buffer.cacheKey();
}

// The picture is a column of rows: the background, the peak-hold mark on one row and the bar on
// the rows below its top, each spanning the bar's columns. Each row is composed aside and written
// to Buffer only if it differs, so the rows that changed are known and nothing else is touched.
QRect TGetVuParam::compose(int x, int y) {
    const bool opaque =
        BackColor.alpha() == 255 && BarColor.alpha() == 255 && PeakColor.alpha() == 255;
    if (Buffer.format() != QImage::Format_RGB32 || !opaque ||
        (ClearBack && UseBackImage && BackImage.format() != QImage::Format_RGB32))
        return composeWithPainter(x, y);

    const int w = Buffer.width();
    const int h = Buffer.height();
    row_.resize(static_cast<size_t>(std::max(w, 0)));
    const int left = std::clamp(x, 0, w);
    const int right = BarWidth > 0 ? std::clamp(x + BarWidth, left, w) : left;
    const int peakRow = ShowPeak ? y + h - PeakPos : -1;
    const int barTop = BarPos > 0 ? y + h - BarPos : y + h;
    const int barEnd = y + h;
    const QRgb back = BackColor.rgb(), bar = BarColor.rgb(), peak = PeakColor.rgb();
    const bool backImage = ClearBack && UseBackImage;
    const int backRows = backImage ? BackImage.height() : 0;
    const int backColumns = std::min(w, BackImage.width());
    const size_t rowBytes = static_cast<size_t>(w) * sizeof(QRgb);
    const qsizetype stride = Buffer.bytesPerLine();
    const uchar* shown = Buffer.constBits();
    uchar* pixels = nullptr; // taken (which detaches Buffer) only once a row differs
    int firstChanged = h, lastChanged = -1;
    for (int r = 0; r < h; ++r, shown += stride) {
        const auto* shownRow = reinterpret_cast<const QRgb*>(shown);
        if (ClearBack) {
            std::fill_n(row_.begin(), w, back);
            if (r < backRows)
                std::copy_n(reinterpret_cast<const QRgb*>(BackImage.constScanLine(r)), backColumns,
                            row_.begin());
        } else {
            std::copy_n(shownRow, w, row_.begin());
        }
        if (r == peakRow)
            std::fill(row_.begin() + left, row_.begin() + right, peak);
        if (r >= barTop && r < barEnd)
            std::fill(row_.begin() + left, row_.begin() + right, bar);
        if (std::memcmp(shownRow, row_.data(), rowBytes) == 0)
            continue;
        if (pixels == nullptr) {
            const qsizetype offset = shown - Buffer.constBits();
            pixels = Buffer.bits();
            shown = pixels + offset; // a detach moved the pixels
        }
        std::memcpy(pixels + r * stride, row_.data(), rowBytes);
        firstChanged = std::min(firstChanged, r);
        lastChanged = r;
    }
    if (lastChanged < 0)
        return {};
    return QRect(0, firstChanged, w, lastChanged - firstChanged + 1);
}

// Pictures the row composer does not handle (another pixel format, translucent colours) are drawn
// with a painter, and handed over whole when they changed.
QRect TGetVuParam::composeWithPainter(int x, int y) {
    const int w = Buffer.width();
    const int h = Buffer.height();
    const QImage before = Buffer; // shares the pixels until the painter writes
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
    return Buffer == before ? QRect() : Buffer.rect();
}

} // namespace orvanta::meters
