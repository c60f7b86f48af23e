#include "ui/PaintBox.h"

#include <QPainter>

namespace orvanta::ui {

PaintBox::PaintBox(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PaintBox::setImage(const QImage& image) {
    image_ = image;
    update();
}

void PaintBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!image_.isNull())
        painter.drawImage(0, 0, image_);
}

} // namespace orvanta::ui
