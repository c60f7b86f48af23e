#pragma once
// TFormEffect: the effect manager window.
//
// Threading: UI thread only.

#include "ui/ToolWindow.h"

namespace orvanta::effects {

class TFormEffect : public ui::ToolWindow {
    Q_OBJECT
public:
    explicit TFormEffect(QWidget* parent = nullptr)
        : ToolWindow(QStringLiteral("效果管理器"), parent) {}
};

} // namespace orvanta::effects
