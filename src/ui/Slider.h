#pragma once
// The slider every window uses, with the rules the handlers rely on:
// - setPosition() clamps into min..max and reports a change only when the value really changes;
// - setMax() is ignored when it equals the maximum or is below min + increment;
// - changed() fires for every change of value (from the user or from code),
//   startTracking()/stopTracking() when the user grabs and releases the thumb;
// - a change of value that leaves the thumb on the same pixels repaints nothing (the position
//   slider moves by milliseconds on every tick of an 18 ms timer). Where the thumb would sit is
//   worked out by plain arithmetic from the track measured at the last paint, not by asking the
//   style on every change;
// - with jumpOnClick, a click beside the thumb moves it there and goes on as a drag of the thumb
//   (startTracking, then stopTracking at the release), instead of stepping a page;
// - a marked range (the passage loop on the position bar) is drawn as a band under the track.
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

    void setJumpOnClick(bool on) { jumpOnClick_ = on; }
    // Marks [from, to] of the range under the track; to < from marks the one point `from`, and a
    // negative `from` marks nothing.
    void setMarkedRange(int from, int to);
    int markedFrom() const { return markedFrom_; }
    int markedTo() const { return markedTo_; }

signals:
    void changed();
    void startTracking();
    void stopTracking();

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QRect handleRect() const;
    QRect handleRectAt(int position) const;
    // Where the thumb's leading edge sits along the track for a slider position, or -1 when the
    // last paint did not yield a track to work it out from.
    int thumbPixel(int position) const;
    void measureTrack();

    int increment_ = 1;
    QRect paintedHandle_; // where the thumb was last painted
    // The track as measured at the last paint: the thumb's leading edge at the low end of the
    // range, the travel to the high end, and the range and size the measurement holds for.
    struct Track {
        int origin = 0, span = 0;
        bool reversed = false;
        int min = 0, max = 0;
        QSize size;
        bool valid = false;
    };
    Track track_;
    int paintedPixel_ = -1;
    bool jumpOnClick_ = false;
    int markedFrom_ = -1, markedTo_ = -1;
    void paintMarkedRange();
};

} // namespace orvanta::ui
