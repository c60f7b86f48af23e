#pragma once
// TForm4: the VST host window.
//
// Threading: UI thread only.

#include "ui/ToolWindow.h"

namespace orvanta::vst {

class TForm4 : public ui::ToolWindow {
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr) : ToolWindow(QStringLiteral("VST效果"), parent) {}
};

} // namespace orvanta::vst
