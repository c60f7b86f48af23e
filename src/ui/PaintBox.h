#pragma once
// A paint box: shows the last picture handed to it. Off-screen painters compose a picture and
// hand it over; the box repaints from it whenever the window system asks.
//
// Threading: UI thread only.

#include <QImage>
#include <QWidget>

namespace orvanta::ui {

class PaintBox : public QWidget {
    Q_OBJECT
public:
    explicit PaintBox(QWidget* parent = nullptr);
    void setImage(const QImage& image);
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

} // namespace orvanta::ui
