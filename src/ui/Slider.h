#pragma once
// The slider every window uses, with the rules the handlers rely on:
// - setPosition() clamps into min..max and reports a change only when the value really changes;
// - setMax() is ignored when it equals the maximum or is below min + increment;
// - changed() fires for every change of value (from the user or from code),
//   startTracking()/stopTracking() when the user grabs and releases the thumb;
// - a change of value that leaves the thumb on the same pixels repaints nothing (the position
//   slider moves by milliseconds on every tick of an 18 ms timer).
//
// Threading: UI thread only.

#include <QSlider>

namespace orvanta::ui {

class TSlider : public QSlider {
    Q_OBJECT
public:
    explicit TSlider(Qt::Orientation orientation, QWidget* parent = nullptr);

    int Min() const { return minimum(); }
    int Max() const { return maximum(); }
    int Position() const { return value(); }
    int Increment() const { return increment_; }

    void setMin(int value);
    void setMax(int value);
    void setPosition(int value);
    void setIncrement(int value);
    // Sets the whole range and value at design time without the max rule (no handler runs then).
    void design(int min, int max, int position, int increment);

signals:
    void changed();
    void startTracking();
    void stopTracking();

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect handleRect() const;

    int increment_ = 1;
    QRect paintedHandle_; // where the thumb was last painted
};

} // namespace orvanta::ui
