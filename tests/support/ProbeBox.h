#pragma once
// A paint box that records the regions it was asked to repaint, for tests of what a change
// repaints.

#include "ui/PaintBox.h"

#include <QPaintEvent>
#include <QRegion>

namespace orvanta::testing {

class ProbeBox : public ui::PaintBox {
public:
    using ui::PaintBox::PaintBox;
    QRegion painted;

protected:
    void paintEvent(QPaintEvent* event) override {
        painted += event->region();
        ui::PaintBox::paintEvent(event);
    }
};

} // namespace orvanta::testing
