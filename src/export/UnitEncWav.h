#pragma once
// TForm7: the WAVE conversion progress window.
//
// Threading: UI thread only.

#include "ui/ToolWindow.h"

namespace orvanta::exporting {

class TForm7 : public ui::ToolWindow {
    Q_OBJECT
public:
    explicit TForm7(QWidget* parent = nullptr)
        : ToolWindow(QStringLiteral("转换为WAVE文件"), parent) {}
};

} // namespace orvanta::exporting
