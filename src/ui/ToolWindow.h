#pragma once
// The common frame of the tool windows: a top-level window owned by the program (not by the main
// window), created hidden, with the player's dark look.
//
// A window that keeps whether it is open across runs learns the user's choice through
// visibilityChosen(): on every show, and on a close by the user. When the program ends its
// windows are closed too, but that is not the user closing them: the main window calls
// endWithProgram() first, and those closes report nothing, so an open window opens again at the
// next start.
//
// Threading: UI thread only.

#include <QWidget>

namespace orvanta::ui {

class ToolWindow : public QWidget {
    Q_OBJECT
public:
    explicit ToolWindow(const QString& caption, QWidget* parent = nullptr);

    // From now on closes come from the program ending, not from the user.
    void endWithProgram() { endingWithProgram_ = true; }

signals:
    void closed();

protected:
    virtual void visibilityChosen(bool /*visible*/) {}
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool endingWithProgram_ = false;
};

} // namespace orvanta::ui
