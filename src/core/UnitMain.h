#pragma once
// TFormMain: the main window. For now the bare window the program opens; the controls, the
// transport and the displays are added on top of it.
//
// Threading: UI thread only, like every QWidget.

#include <QMainWindow>

namespace orvanta::core {

class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormMain(QWidget* parent = nullptr);
};

} // namespace orvanta::core
