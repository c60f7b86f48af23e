#pragma once
// TFormAbout: the About window: the product and its version, the engine it is built on and that
// engine's version, the feature list, and the toolkit's standard About box behind "信息".
//
// Threading: UI thread only.

#include "engine/Engine.h"
#include "ui/ToolWindow.h"

#include <QLabel>
#include <QPushButton>

#include <array>
#include <functional>

namespace orvanta::ui {

class TFormAbout : public ToolWindow {
    Q_OBJECT
public:
    explicit TFormAbout(engine::Engine& engine, QWidget* parent = nullptr);

    void Button1Click();
    void Button2Click();

    // The extra lines of the standard About box: the engine and the libraries under it.
    QString AboutText() const;

    QLabel* Image1;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label13,
        *Label14;
    QLabel* lblBassVer;
    QPushButton *Button1, *Button2;

private:
    void FormCreate();

    engine::Engine& engine_;
};

} // namespace orvanta::ui
