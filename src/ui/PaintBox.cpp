#include "ui/PaintBox.h"

#include <QPaintEvent>
#include <QPainter>

#include <cstring>

namespace orvanta::ui {

PaintBox::PaintBox(QWidget* parent) : QWidget(parent) {}

void PaintBox::setImage(const QImage& image) {
    setImage(image, image.rect());
}

// The box keeps a copy of its own, and copies only the changed rows into it: were it to share the
// painter's picture, the painter's next stroke would copy the whole picture aside first.
void PaintBox::setImage(const QImage& image, const QRect& changed) {
    if (image.size() != image_.size() || image.format() != image_.format() ||
        image.bytesPerLine() != image_.bytesPerLine()) {
        image_ = image.copy();
        coverPicture(); // a new mask repaints the whole box
        update();
        return;
    }
    const QRect rows = QRect(0, changed.y(), image.width(), changed.height()) & image.rect();
    if (rows.isEmpty())
        return;
    const qsizetype stride = image.bytesPerLine();
    std::memcpy(image_.scanLine(rows.y()), image.constScanLine(rows.y()),
                static_cast<size_t>(stride) * static_cast<size_t>(rows.height()));
    update(changed & image.rect());
}

void PaintBox::resizeEvent(QResizeEvent*) {
    coverPicture();
}

// Over the picture the box is opaque (its parent is not painted beneath it); a mask limits it to
// the picture, so the parent paints the rest of the box's rectangle, which would otherwise show
// stale pixels. Without a picture the box is all transparent.
void PaintBox::coverPicture() {
    const QRect covered = rect() & image_.rect();
    if (covered == covered_)
        return;
    covered_ = covered;
    setAttribute(Qt::WA_OpaquePaintEvent, !covered.isEmpty());
    if (covered.isEmpty() || covered == rect())
        clearMask();
    else
        setMask(QRegion(covered));
}

void PaintBox::paintEvent(QPaintEvent* event) {
    if (image_.isNull())
        return;
    QPainter painter(this);
    const QRect area = event->rect() & image_.rect();
    painter.drawImage(area.topLeft(), image_, area);
}

} // namespace orvanta::ui
