#pragma once
// The common frame of the tool windows: a top-level window owned by the program (not by the main
// window), created hidden, with the player's dark look.
//
// Threading: UI thread only.

#include <QWidget>

namespace orvanta::ui {

class ToolWindow : public QWidget {
    Q_OBJECT
public:
    explicit ToolWindow(const QString& caption, QWidget* parent = nullptr);

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
};

} // namespace orvanta::ui
