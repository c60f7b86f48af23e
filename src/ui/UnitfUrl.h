#pragma once
// TFormURL: the open-URL window. The typed address is opened as a network track and shown under
// the name "网络在线"; the address stays in the field for as long as the program runs.
//
// Threading: UI thread only. Opening blocks this thread until the engine has the stream's start.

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
};

} // namespace orvanta::ui
