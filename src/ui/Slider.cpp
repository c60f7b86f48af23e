#include "ui/Slider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cstdlib>

namespace orvanta::ui {

TSlider::TSlider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {
    setFocusPolicy(Qt::StrongFocus);
    setTracking(true);
    connect(this, &QSlider::valueChanged, this, &TSlider::changed);
    connect(this, &QSlider::sliderPressed, this, &TSlider::startTracking);
    connect(this, &QSlider::sliderReleased, this, &TSlider::stopTracking);
}

void TSlider::setMin(int value) {
    if (value == minimum() || value > maximum() - increment_)
        return;
    setMinimum(value);
}

void TSlider::setMax(int value) {
    if (value == maximum() || value < minimum() + increment_)
        return;
    setMaximum(value); // pulls the value into range, which reports the change
}

void TSlider::setPosition(int value) {
    setValue(std::clamp(value, minimum(), maximum()));
}

void TSlider::setIncrement(int value) {
    increment_ = value > 0 ? value : 1;
    setSingleStep(increment_);
    setPageStep(increment_);
}

QRect TSlider::handleRect() const {
    return handleRectAt(sliderPosition());
}

QRect TSlider::handleRectAt(int position) const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.sliderPosition = position;
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

// The style places the thumb linearly along the track; the thumb at both ends of the range gives
// the track. The measurement is trusted only if it predicts the thumb just painted, so a style
// that places it otherwise falls back to asking the style on every change.
void TSlider::measureTrack() {
    const bool horizontal = orientation() == Qt::Horizontal;
    auto along = [horizontal](const QRect& r) { return horizontal ? r.x() : r.y(); };
    const QRect low = handleRectAt(minimum());
    const QRect high = handleRectAt(maximum());
    track_.reversed = along(high) < along(low);
    track_.origin = std::min(along(low), along(high));
    track_.span = std::abs(along(high) - along(low));
    track_.min = minimum();
    track_.max = maximum();
    track_.size = size();
    track_.valid = true;
    track_.valid = low.size() == paintedHandle_.size() && high.size() == paintedHandle_.size() &&
                   thumbPixel(sliderPosition()) == along(paintedHandle_);
}

int TSlider::thumbPixel(int position) const {
    if (!track_.valid || track_.min != minimum() || track_.max != maximum() ||
        track_.size != size())
        return -1;
    return track_.origin + QStyle::sliderPositionFromValue(track_.min, track_.max, position,
                                                           track_.span, track_.reversed);
}

void TSlider::sliderChange(SliderChange change) {
    if (change == SliderValueChange && isVisible()) {
        const int pixel = thumbPixel(sliderPosition());
        if (pixel >= 0 ? pixel == paintedPixel_ : handleRect() == paintedHandle_)
            return; // the thumb stays where it is painted: nothing to repaint
    }
    QSlider::sliderChange(change);
}

void TSlider::paintEvent(QPaintEvent* event) {
    paintedHandle_ = handleRect();
    measureTrack();
    paintedPixel_ = thumbPixel(sliderPosition());
    QSlider::paintEvent(event);
    paintMarkedRange();
}

void TSlider::setMarkedRange(int from, int to) {
    if (from < 0)
        from = to = -1;
    if (from == markedFrom_ && to == markedTo_)
        return;
    markedFrom_ = from;
    markedTo_ = to;
    update();
}

// A band along the bottom edge, below the groove and the thumb's middle, so neither hides it.
void TSlider::paintMarkedRange() {
    if (markedFrom_ < 0 || orientation() != Qt::Horizontal || maximum() <= minimum())
        return;
    const QRect low = handleRectAt(minimum());
    const QRect high = handleRectAt(maximum());
    const int origin = low.center().x();
    const int span = high.center().x() - origin;
    auto pixel = [&](int value) {
        return origin + QStyle::sliderPositionFromValue(minimum(), maximum(),
                                                        std::clamp(value, minimum(), maximum()),
                                                        std::abs(span), span < 0) *
                            (span < 0 ? -1 : 1);
    };
    const int x0 = pixel(markedFrom_);
    const int x1 = markedTo_ >= markedFrom_ ? pixel(markedTo_) : x0;
    QPainter painter(this);
    const QColor colour(255, 160, 0);
    const int y = height() - 4;
    painter.fillRect(QRect(QPoint(std::min(x0, x1), y), QPoint(std::max(x0, x1), y + 2)), colour);
    // the ends stand up a little, so a short passage and a lone A still show
    for (int x : {x0, x1})
        painter.fillRect(QRect(x - 1, y - 3, 2, 5), colour);
}

void TSlider::mousePressEvent(QMouseEvent* event) {
    if (jumpOnClick_ && event->button() == Qt::LeftButton && orientation() == Qt::Horizontal &&
        !handleRect().contains(event->position().toPoint())) {
        const QRect low = handleRectAt(minimum());
        const QRect high = handleRectAt(maximum());
        const int span = high.x() - low.x();
        const int at =
            event->position().toPoint().x() - low.width() / 2 - std::min(low.x(), high.x());
        if (span != 0) {
            const int value =
                QStyle::sliderValueFromPosition(minimum(), maximum(), at, std::abs(span), span < 0);
            setSliderPosition(value);
            // The thumb is now under the pointer: the press grabs it as a drag would.
        }
    }
    QSlider::mousePressEvent(event);
}

void TSlider::design(int min, int max, int position, int increment) {
    const QSignalBlocker quiet(this);
    setRange(min, max);
    setIncrement(increment);
    setValue(position);
}

} // namespace orvanta::ui
