#include "ui/Slider.h"

#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>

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
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

void TSlider::sliderChange(SliderChange change) {
    if (change == SliderValueChange && isVisible() && handleRect() == paintedHandle_)
        return; // the thumb stays where it is painted: nothing to repaint
    QSlider::sliderChange(change);
}

void TSlider::paintEvent(QPaintEvent* event) {
    paintedHandle_ = handleRect();
    QSlider::paintEvent(event);
}

void TSlider::design(int min, int max, int position, int increment) {
    const QSignalBlocker quiet(this);
    setRange(min, max);
    setIncrement(increment);
    setValue(position);
}

} // namespace orvanta::ui
