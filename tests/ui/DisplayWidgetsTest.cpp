// The widgets the main window repaints on every tick of its display timer: the slider (which
// repaints only when its thumb moves), the paint box (which repaints only what changed, and lets
// its parent show where its picture does not reach) and the even-width check for changing texts.
#include "ui/BackdropLabel.h"
#include "ui/CounterLabel.h"
#include "ui/Design.h"
#include "ui/PaintBox.h"
#include "ui/Slider.h"
#include "ui/TextWidth.h"

#include "support/ProbeBox.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QPaintEvent>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace orvanta::ui;

using orvanta::testing::ProbeBox;

namespace {

void settle() {
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
}

// A slider that counts its paints and asks the style where the thumb is for any position.
class ProbeSlider : public TSlider {
public:
    using TSlider::TSlider;
    QRect thumbAt(int position) const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.sliderPosition = position;
        option.sliderValue = position;
        return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    }
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override {
        ++paints;
        TSlider::paintEvent(event);
    }
};

struct SliderCase {
    const char* name;
    Qt::Orientation orientation;
    bool inverted;
    QSize size;
    int min, max, step;
};

// Steps through the range and checks that the slider repainted exactly when the thumb moved.
void sweep(ProbeSlider& slider, const SliderCase& c) {
    QRect painted = slider.thumbAt(slider.Position());
    int repaints = 0;
    for (int value = c.min; value <= c.max; value += c.step) {
        const int before = slider.paints;
        slider.setPosition(value);
        settle();
        const bool repainted = slider.paints != before;
        const QRect now = slider.thumbAt(value);
        ASSERT_EQ(repainted, now != painted)
            << c.name << ": value " << value << " thumb at " << now.x() << "," << now.y()
            << ", painted at " << painted.x() << "," << painted.y();
        if (repainted) {
            painted = now;
            ++repaints;
        }
    }
    EXPECT_GT(repaints, 0) << c.name << ": the thumb never moved";
}

TEST(SliderRepaint, RepaintsExactlyWhenTheThumbMovesAPixel) {
    const SliderCase cases[] = {
        {"the position slider over three minutes", Qt::Horizontal, false, {411, 20}, 0, 180000, 37},
        {"the volume slider", Qt::Horizontal, false, {118, 19}, 0, 100, 1},
        {"inverted", Qt::Horizontal, true, {200, 20}, 0, 1000, 3},
        {"vertical", Qt::Vertical, false, {20, 150}, 0, 500, 1},
        {"vertical inverted", Qt::Vertical, true, {20, 150}, 0, 500, 1},
        {"fewer values than pixels", Qt::Horizontal, false, {300, 20}, 0, 7, 1},
        {"a range below zero", Qt::Horizontal, false, {150, 20}, -50, 50, 1},
    };
    for (const SliderCase& c : cases) {
        QWidget host;
        host.resize(500, 200);
        auto* slider = new ProbeSlider(c.orientation, &host);
        slider->setGeometry(QRect(QPoint(10, 10), c.size));
        slider->design(c.min, c.max, c.min, 1);
        slider->setInvertedAppearance(c.inverted);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        settle();
        sweep(*slider, c);
    }
}

// The track is measured at paint time; a new range or size (which repaints) must not leave the
// slider deciding from the old measurement.
TEST(SliderRepaint, FollowsTheThumbAfterTheRangeAndTheSizeChange) {
    QWidget host;
    host.resize(500, 200);
    auto* slider = new ProbeSlider(Qt::Horizontal, &host);
    slider->setGeometry(17, 13, 411, 20);
    slider->design(0, 100, 0, 10);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    settle();
    slider->setMax(180000);
    settle();
    sweep(*slider, {"a new range", Qt::Horizontal, false, {411, 20}, 0, 180000, 101});
    slider->resize(260, 20);
    settle();
    sweep(*slider, {"a new size", Qt::Horizontal, false, {260, 20}, 0, 180000, 101});
    slider->setMax(5000);
    slider->setPosition(2500); // a change of value before the repaint the range asked for
    settle();
    sweep(*slider, {"a range and a value at once", Qt::Horizontal, false, {260, 20}, 0, 5000, 7});
}

QImage filled(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Where the picture does not reach, the parent shows (and no stale pixels); a picture changed in
// a few rows repaints those rows only, and the box shows the new picture.
TEST(PaintBoxPicture, ShowsItsParentBeyondThePictureAndRepaintsOnlyTheChangedRows) {
    const QColor parentColour(63, 64, 65), pictureColour(10, 200, 30), newColour(200, 10, 30);
    QWidget host;
    host.resize(100, 100);
    host.setAutoFillBackground(true);
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, parentColour);
    host.setPalette(palette);
    auto* box = new ProbeBox(&host);
    box->setGeometry(10, 10, 20, 40); // one column wider than its picture, like the meters
    auto* empty = new PaintBox(&host);
    empty->setGeometry(50, 10, 20, 40);
    QImage picture = filled({19, 40}, pictureColour);
    box->setImage(picture);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    settle();

    const QImage shown = host.grab().toImage();
    EXPECT_EQ(shown.pixelColor(10, 20), pictureColour);
    EXPECT_EQ(shown.pixelColor(28, 20), pictureColour);
    EXPECT_EQ(shown.pixelColor(29, 20), parentColour) << "the column beyond the picture";
    EXPECT_EQ(shown.pixelColor(60, 20), parentColour) << "a box without a picture";

    for (int row = 12; row < 15; ++row)
        std::fill_n(reinterpret_cast<QRgb*>(picture.scanLine(row)), 19, newColour.rgb());
    box->painted = QRegion();
    box->setImage(picture, QRect(0, 12, 19, 3));
    settle();
    EXPECT_EQ(box->painted.boundingRect(), QRect(0, 12, 19, 3));
    EXPECT_EQ(box->image(), picture);
    const QImage after = host.grab().toImage();
    EXPECT_EQ(after.pixelColor(15, 21), pictureColour);
    EXPECT_EQ(after.pixelColor(15, 22), newColour);
    EXPECT_EQ(after.pixelColor(15, 24), newColour);
    EXPECT_EQ(after.pixelColor(15, 25), pictureColour);
    EXPECT_EQ(after.pixelColor(29, 23), parentColour);

    box->setImage(filled({20, 40}, newColour)); // now the picture covers the whole box
    settle();
    EXPECT_EQ(host.grab().toImage().pixelColor(29, 20), newColour);
}

// A group box with two labels over its frame, as the meters' decibel texts sit; counts its paints.
struct FramedLabels {
    class Box : public QGroupBox {
    public:
        using QGroupBox::QGroupBox;
        int paints = 0;

    protected:
        void paintEvent(QPaintEvent* event) override {
            ++paints;
            QGroupBox::paintEvent(event);
        }
    };
    QWidget window;
    Box* box;
    QLabel *left, *right;
    explicit FramedLabels(bool backdrop) {
        window.setFixedSize(100, 170);
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, QColor(64, 64, 64));
        palette.setColor(QPalette::WindowText, Qt::white);
        window.setPalette(palette);
        box = new Box(&window);
        box->setGeometry(4, 2, 90, 156);
        auto make = [&](const QString& text, int x) {
            QLabel* label = backdrop ? new BackdropLabel(text, box) : new QLabel(text, box);
            label->setAttribute(Qt::WA_TranslucentBackground);
            QFont font = label->font();
            font.setPixelSize(9); // as small as the meters' texts, which do not overlap
            label->setFont(font);
            label->move(x, 134);
            label->adjustSize();
            return label;
        };
        left = make(QStringLiteral("左:-00dB"), 4);
        right = make(QStringLiteral("右:-00dB"), 47);
        window.show();
    }
    QImage shown() {
        settle();
        return window.screen()->grabWindow(window.winId()).toImage();
    }
};

// Labels that keep a copy of the frame beneath them look exactly like transparent labels, and a
// change of their text no longer repaints the group box.
TEST(BackdropLabelLook, LooksLikeATransparentLabelWithoutRepaintingTheFrame) {
    FramedLabels plain(false), kept(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain.window));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&kept.window));
    ASSERT_EQ(kept.shown(), plain.shown());
    const int framePaints = kept.box->paints;
    for (const char* db : {"-07", "-12", "-100", "0", "-07"}) {
        for (FramedLabels* f : {&plain, &kept}) {
            f->left->setText(QStringLiteral("左:%1dB").arg(QString::fromLatin1(db)));
            f->right->setText(QStringLiteral("右:%1dB").arg(QString::fromLatin1(db)));
        }
        EXPECT_EQ(kept.shown(), plain.shown()) << db;
    }
    EXPECT_EQ(kept.box->paints, framePaints) << "a new text repainted the frame";

    // A new size takes a new copy; labels that come to overlap, or something put beneath a
    // label, make it transparent again.
    for (FramedLabels* f : {&plain, &kept}) {
        f->right->resize(f->right->width() + 6, f->right->height());
        f->box->resize(88, 150);
    }
    EXPECT_EQ(kept.shown(), plain.shown()) << "after resizing";
    for (FramedLabels* f : {&plain, &kept}) {
        f->left->setText(QStringLiteral("左:-00dB, and more"));
        f->left->adjustSize(); // now under the right one
    }
    EXPECT_EQ(kept.shown(), plain.shown()) << "overlapping";
    for (FramedLabels* f : {&plain, &kept}) {
        auto* under = new QWidget(f->box);
        under->setAutoFillBackground(true);
        QPalette red = under->palette();
        red.setColor(QPalette::Window, Qt::red);
        under->setPalette(red);
        under->setGeometry(0, 130, 30, 10);
        under->stackUnder(f->left);
        under->show();
        f->left->setText(QStringLiteral("左:-33dB"));
    }
    kept.shown();
    EXPECT_EQ(kept.shown(), plain.shown()) << "with a widget beneath";
}

// A counter label shows exactly what a plain label shows, text after text: the seconds counter
// running (its digits' glyphs swapped in place), texts of other shapes, texts in two scripts.
TEST(CounterLabelLook, ShowsWhatAPlainLabelShows) {
    struct Window {
        QWidget window;
        QLabel* label;
        explicit Window(bool counter, const QFont& font) {
            window.setFixedSize(200, 40);
            window.setAutoFillBackground(true);
            QPalette palette = window.palette();
            palette.setColor(QPalette::Window, QColor(64, 64, 64));
            palette.setColor(QPalette::WindowText, Qt::white);
            window.setPalette(palette);
            label = counter ? new CounterLabel(QStringLiteral("Seconds:"), &window)
                            : new QLabel(QStringLiteral("Seconds:"), &window);
            label->setAttribute(Qt::WA_TranslucentBackground);
            label->setFont(font);
            label->move(7, 9);
            window.show();
        }
        QImage shown(const QString& text, bool fit) {
            label->setText(text);
            if (fit)
                label->adjustSize();
            settle();
            return window.screen()->grabWindow(window.winId()).toImage();
        }
    };
    for (const QFont& font : {DesignFont(QStringLiteral("Microsoft Sans Serif"), 11),
                              DesignFont(QStringLiteral("Microsoft Sans Serif"), 9),
                              DesignFont(QStringLiteral("Tahoma"), 17)}) {
        Window plain(false, font), counter(true, font);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain.window));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&counter.window));
        std::vector<QString> texts;
        for (int tenths = 0; tenths < 100000; tenths += 37)
            texts.push_back(QStringLiteral("Seconds:%1.%2 s")
                                .arg(tenths / 10, 4, 10, QLatin1Char('0'))
                                .arg(tenths % 10));
        for (const char* other : {"Seconds:10000.0 s", "Seconds:10001.7 s", "左:-07dB", "右:-12dB",
                                  "Seconds:0003.5 s", "Seconds:-003.5 s", "Seconds:0003.6 s"})
            texts.push_back(QString::fromUtf8(other));
        for (const QString& text : texts) {
            for (bool fit : {true, false}) {
                ASSERT_EQ(counter.shown(text, fit), plain.shown(text, fit))
                    << font.pixelSize() << " px: " << text.toStdString();
            }
        }
    }
}

// Whenever the check says two texts take the same width, they do; the texts the clocks show are
// measured in the faces the windows use and in every face this machine has.
TEST(SureSameWidth, NeverClaimsTheSameWidthForTextsThatDiffer) {
    std::vector<QFont> fonts;
    for (const char* family : {"Microsoft Sans Serif", "Tahoma"}) {
        for (int size : {9, 11, 21}) {
            QFont font(QString::fromLatin1(family));
            font.setPixelSize(size);
            fonts.push_back(font);
        }
    }
    for (const QString& family : QFontDatabase::families()) {
        QFont font(family);
        font.setPointSize(21);
        fonts.push_back(font);
    }
    const QString shapes[] = {QStringLiteral("Seconds:%1%2%3%4.%5 s"),
                              QStringLiteral("%1:%2%3:%4%5.%1"), QStringLiteral("%1%2%3%4%5"),
                              QStringLiteral("1%1:%2%3.%4%5"), QStringLiteral("A%1V%2 %3W%4.%5")};
    int sameClaims = 0;
    for (const QFont& font : fonts) {
        const QFontMetricsF metrics(font);
        for (const QString& shape : shapes) {
            const QString first = shape.arg(0).arg(0).arg(0).arg(0).arg(0);
            for (int d = 0; d <= 9; ++d) {
                const QString a = shape.arg(d).arg(9 - d).arg(d).arg((d * 7) % 10).arg(1);
                const QString b = shape.arg((d + 3) % 10).arg(d).arg(4).arg(d).arg(7);
                for (const auto& [x, y] : {std::pair{first, a}, std::pair{a, b}}) {
                    if (!SureSameWidth(font, x, y))
                        continue;
                    ++sameClaims;
                    EXPECT_EQ(metrics.horizontalAdvance(x), metrics.horizontalAdvance(y))
                        << font.family().toStdString() << ": " << x.toStdString() << " / "
                        << y.toStdString();
                    EXPECT_EQ(QFontMetrics(font).size(0, x), QFontMetrics(font).size(0, y));
                }
            }
        }
    }
    EXPECT_GT(sameClaims, 0) << "no face here sets its digits evenly";

    const QFont font(QStringLiteral("DejaVu Sans"));
    struct Case {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"0:00:01.5", "0:00:01.5", true},   // the same text
        {"0:00:01.5", "0:00:01.5 ", false}, // another length
        {"9:59:59.9", "10:00:00.0", false}, // another shape
        {"0:00:01.5", "0:00:01,5", false},  // a character that is not a digit changed
        {"0:00:01.5", "0:00:0a.5", false},  // a digit became a letter
        {"Seconds:1", "seconds:1", false},  // a letter changed
        {"", "", true},
    };
    for (const Case& c : cases) {
        const QString a = QString::fromLatin1(c.a), b = QString::fromLatin1(c.b);
        if (!c.same) {
            EXPECT_FALSE(SureSameWidth(font, a, b)) << c.a << " / " << c.b;
            EXPECT_FALSE(SureSameWidth(font, b, a)) << c.b << " / " << c.a;
        } else {
            EXPECT_TRUE(SureSameWidth(font, a, b)) << c.a;
        }
    }
}

} // namespace
