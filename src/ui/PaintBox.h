#pragma once
// A paint box: shows the last picture handed to it. Off-screen painters compose a picture and
// hand it over; the box repaints from it whenever the window system asks. A painter that knows
// which part of its picture changed hands that part over too, and only that part is repainted.
//
// The box is transparent where the picture does not reach (a picture smaller than the box): there
// the parent shows through, as it would under a bare paint box. Where the picture lies the box
// paints every pixel itself, so repainting it never repaints what lies beneath.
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
    // The picture differs from the one shown only inside `changed` (picture coordinates).
    void setImage(const QImage& image, const QRect& changed);
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void coverPicture();

    QImage image_;
    QRect covered_; // the part of the box the mask leaves to the picture
};

} // namespace orvanta::ui
