#pragma once
// TFormList: the playlist window.
//
// Threading: UI thread only.

#include "ui/ToolWindow.h"

namespace orvanta::playlist {

class TFormList : public ui::ToolWindow {
    Q_OBJECT
public:
    explicit TFormList(QWidget* parent = nullptr)
        : ToolWindow(QStringLiteral("播放列表"), parent) {}
};

} // namespace orvanta::playlist
