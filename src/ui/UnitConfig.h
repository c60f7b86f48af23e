#pragma once
// TFormConfig: the buffer setting window.
//
// Threading: UI thread only.

#include "ui/ToolWindow.h"

namespace orvanta::ui {

class TFormConfig : public ui::ToolWindow {
    Q_OBJECT
public:
    explicit TFormConfig(QWidget* parent = nullptr)
        : ToolWindow(QStringLiteral("其他配置设置"), parent) {}
};

} // namespace orvanta::ui
