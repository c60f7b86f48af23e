#pragma once
// TFormAbout: the About window.
//
// Threading: UI thread only.

#include "ui/ToolWindow.h"

namespace orvanta::ui {

class TFormAbout : public ui::ToolWindow {
    Q_OBJECT
public:
    explicit TFormAbout(QWidget* parent = nullptr) : ToolWindow(QStringLiteral("关于"), parent) {}
};

} // namespace orvanta::ui
