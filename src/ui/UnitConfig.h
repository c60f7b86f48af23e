#pragma once
// TFormConfig: the buffer setting window. The slider's value is the engine's playback-buffer
// length in milliseconds; it goes to the engine at once and is used by the streams made after it,
// so it is heard from the next track on. "+" and "-" move the slider's maximum between 650 and
// 5000 in steps of 50. The two values live in the settings section "FormConfig".
//
// Threading: UI thread only.

#include "core/SettingsFile.h"
#include "engine/Engine.h"
#include "ui/Slider.h"
#include "ui/ToolWindow.h"

#include <QLabel>
#include <QPushButton>

namespace orvanta::ui {

class TFormConfig : public ToolWindow {
    Q_OBJECT
public:
    TFormConfig(engine::Engine& engine, core::IntegerSettings& settings, QWidget* parent = nullptr);
    ~TFormConfig() override;

    void sldBufferChange();
    void btnjiaClick();
    void btnjianClick();
    void btnReseClick();
    void btnCloseClick();

    QLabel *Label1, *lblmin, *lblmax, *lblvalues;
    TSlider* sldBuffer;
    QPushButton *btnjian, *btnjia, *btnRese, *btnClose;

private:
    void FormCreate();
    void FormDestroy();
    void showMax();

    engine::Engine& engine_;
    core::IntegerSettings& settings_;
};

} // namespace orvanta::ui
