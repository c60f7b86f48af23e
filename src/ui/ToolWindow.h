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

#include "ui/DialogFolders.h"
#include "ui/WindowPlace.h"

#include <QWidget>

namespace orvanta::ui {

class ToolWindow : public QWidget {
    Q_OBJECT
public:
    explicit ToolWindow(const QString& caption, QWidget* parent = nullptr);

    // From now on closes come from the program ending, not from the user.
    void endWithProgram() { endingWithProgram_ = true; }

    // The window's place was read from the settings file (not its first start); a window placed
    // otherwise, such as beside the main window at the first start, says false.
    bool placeRestored() const { return place_.restored(); }
    // Puts the window's frame there (within 16 bits, on a visible screen).
    void placeAt(const QPoint& at) { place_.place(*this, at.x(), at.y()); }

    // Where the window's file dialogs start and what they remember; the program sets it (without
    // it, as in tests, they start in the user's home and remember nothing).
    DialogFolders* dialogFolders = nullptr;
    QString dialogStart(DialogFolders::Kind kind) const;
    void dialogChosen(DialogFolders::Kind kind, const QString& chosen) const;

signals:
    void closed();

protected:
    // Every tool window that keeps its place restores and saves it through this.
    WindowPlace place_;

    virtual void visibilityChosen(bool /*visible*/) {}
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool endingWithProgram_ = false;
};

} // namespace orvanta::ui
