#pragma once
// TFormURL: the open-URL window. The typed address is opened as a network track and shown under
// the name "网络在线"; the address stays in the field for as long as the program runs.
//
// The window stays up while the address is being opened (the player does that off this thread,
// and the main window's title says it is connecting) and closes once it plays; an address that
// does not open leaves it up with the address in it.
//
// Threading: UI thread only.

#include "core/Player.h"
#include "ui/ToolWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace orvanta::ui {

class TFormURL : public ToolWindow {
    Q_OBJECT
public:
    explicit TFormURL(core::Player& player, QWidget* parent = nullptr);

    void btnloadUrlClick();

    QLabel *Label1, *Label3, *Label2;
    QLineEdit* Edit1;
    QPushButton* btnloadUrl;

private:
    core::Player& player_;
    bool waiting_ = false; // an address asked for here is being opened
    quint64 askedAt_ = 0;  // the player's track number then
};

} // namespace orvanta::ui
