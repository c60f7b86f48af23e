#include "ui/Slider.h"

#include <QSignalBlocker>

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

void TSlider::design(int min, int max, int position, int increment) {
    const QSignalBlocker quiet(this);
    setRange(min, max);
    setIncrement(increment);
    setValue(position);
}

} // namespace orvanta::ui
