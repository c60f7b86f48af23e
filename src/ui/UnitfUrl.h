#pragma once
// TFormURL: the open-URL window.
//
// Threading: UI thread only.

#include "ui/ToolWindow.h"

namespace orvanta::ui {

class TFormURL : public ui::ToolWindow {
    Q_OBJECT
public:
    explicit TFormURL(QWidget* parent = nullptr)
        : ToolWindow(QStringLiteral("打开网络文件"), parent) {}
};

} // namespace orvanta::ui
