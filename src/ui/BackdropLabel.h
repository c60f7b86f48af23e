#pragma once
// A counter label (CounterLabel.h) over a parent that is costly to paint (a group box's frame):
// the label keeps a copy of what its parent paints beneath it and paints that copy itself, so a
// change of its text repaints the label alone and not the parent under it. What shows is what a
// transparent label shows.
//
// The copy is taken from the parent alone, so it is used only where nothing else shows through:
// the parent's background and those of the widgets beneath it up to the first one that fills its
// own are one solid colour, and no sibling lies under the label (checked on every paint).
// Otherwise the label is an ordinary transparent one. The copy is taken again when the label
// moves or changes size, palette or style, and when its parent changes size, palette, style,
// state or children; the parent's own look is taken to change only with those.
//
// Threading: UI thread only.

#include "ui/CounterLabel.h"

#include <QPixmap>

namespace orvanta::ui {

class BackdropLabel : public CounterLabel {
    Q_OBJECT
public:
    explicit BackdropLabel(const QString& text, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool backdropShowsTheTruth() const;
    void forgetBackdrop();

    QPixmap backdrop_;
    bool backdropTaken_ = false;
};

} // namespace orvanta::ui
