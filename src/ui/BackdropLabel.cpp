#include "ui/BackdropLabel.h"

#include <QEvent>
#include <QPainter>

namespace orvanta::ui {

BackdropLabel::BackdropLabel(const QString& text, QWidget* parent) : CounterLabel(text, parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    if (parent != nullptr)
        parent->installEventFilter(this);
}

void BackdropLabel::forgetBackdrop() {
    backdropTaken_ = false;
    backdrop_ = QPixmap();
    // Until the next paint takes a copy, the parent paints beneath the label.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// Whether the parent's own painting, on its background colour, is all that shows beneath.
bool BackdropLabel::backdropShowsTheTruth() const {
    QWidget* parent = parentWidget();
    if (parent == nullptr)
        return false;
    for (QObject* child : parent->children()) {
        if (child == this)
            break; // the siblings after the label lie above it
        auto* sibling = qobject_cast<QWidget*>(child);
        if (sibling && sibling->isVisible() && sibling->geometry().intersects(geometry()))
            return false;
    }
    const QBrush brush = parent->palette().brush(parent->backgroundRole());
    if (brush.style() != Qt::SolidPattern || !brush.isOpaque())
        return false;
    for (QWidget* under = parent; under != nullptr; under = under->parentWidget()) {
        const QBrush own = under->palette().brush(under->backgroundRole());
        if (own != brush)
            return false;
        if (under->autoFillBackground() || under->isWindow())
            return true;
    }
    return false;
}

void BackdropLabel::paintEvent(QPaintEvent* event) {
    if (backdropTaken_ && !backdrop_.isNull() && !backdropShowsTheTruth()) {
        // Something came to lie beneath since the copy was taken: paint transparent again, with
        // the parent beneath from the repaint asked for here.
        forgetBackdrop();
        update();
    }
    if (!backdropTaken_) {
        backdropTaken_ = true;
        if (backdropShowsTheTruth()) {
            const qreal ratio = devicePixelRatio();
            backdrop_ = QPixmap(size() * ratio);
            backdrop_.setDevicePixelRatio(ratio);
            parentWidget()->render(&backdrop_, QPoint(), QRegion(geometry()),
                                   QWidget::DrawWindowBackground);
            // From the next repaint on the label covers its rectangle itself.
            setAttribute(Qt::WA_OpaquePaintEvent);
        }
    }
    if (!backdrop_.isNull()) {
        QPainter painter(this);
        painter.drawPixmap(0, 0, backdrop_);
    }
    CounterLabel::paintEvent(event);
}

void BackdropLabel::moveEvent(QMoveEvent* event) {
    forgetBackdrop();
    QLabel::moveEvent(event);
}

void BackdropLabel::resizeEvent(QResizeEvent* event) {
    forgetBackdrop();
    QLabel::resizeEvent(event);
}

void BackdropLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ParentChange && parentWidget() != nullptr)
        parentWidget()->installEventFilter(this); // the old parent's events are told apart
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::ParentChange)
        forgetBackdrop();
    QLabel::changeEvent(event);
}

bool BackdropLabel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::PaletteChange:
        case QEvent::StyleChange:
        case QEvent::ChildAdded:
        case QEvent::ChildRemoved:
        case QEvent::ZOrderChange:
        case QEvent::EnabledChange:
            forgetBackdrop();
            update();
            break;
        default:
            break;
        }
    }
    return QLabel::eventFilter(watched, event);
}

} // namespace orvanta::ui
