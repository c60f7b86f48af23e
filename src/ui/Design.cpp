/*
 * Builds the shared look of small windows laid out by pixel coordinates. Labels, buttons and the
 * windows themselves take their font from DesignFont, in Tahoma at 11 pixels.
 */
#include "ui/Design.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace orvanta::ui {

QFont DesignFont(const QString& family, int pixelSize) {
    QFont font;
    // Families are tried in order, so a character missing from the first can come from a later
    // one.
    font.setFamilies({family, QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Sans")});
    font.setPixelSize(pixelSize);
    return font;
}

QLabel* DesignLabel(QWidget* parent, const QString& text, int x, int y, const QColor& colour,
                    bool opaque) {
    auto* label = new QLabel(text, parent);
    label->setFont(DesignFont(QStringLiteral("Tahoma"), 11));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    if (!opaque)
        label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAutoFillBackground(opaque);
    label->move(x, y);
    // Measures the text in the font set above, so it has to come after setFont.
    label->adjustSize();
    return label;
}

QPushButton* DesignButton(QWidget* parent, const QString& caption, int x, int y, int w, int h) {
    auto* button = new QPushButton(caption, parent);
    button->setGeometry(x, y, w, h);
    button->setFont(DesignFont(QStringLiteral("Tahoma"), 11));
    return button;
}

void FixAndCentre(QWidget* window, int w, int h) {
    window->setFixedSize(w, h);
    window->setFont(DesignFont(QStringLiteral("Tahoma"), 11));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // On a 1920x1080 area at the origin, a 300x200 window goes to (959 - 150, 539 - 100) =
        // (809, 439).
        window->move(area.center() - QPoint(w / 2, h / 2));
    }
}

} // namespace orvanta::ui
