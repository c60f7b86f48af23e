#include "ui/UnitConfig.h"

#include "ui/Design.h"

#include <QCoreApplication>

namespace orvanta::ui {

namespace {
constexpr const char* kSection = "FormConfig";
constexpr int kMaxStep = 50;
constexpr int kMaxCeiling = 5000;
constexpr int kMaxFloor = 650; // the buttons' floor; a stored maximum below it is accepted
constexpr int kRightEdge = 323;

QString ms(int value) {
    return QString::number(value) + QStringLiteral("ms");
}
} // namespace

TFormConfig::TFormConfig(engine::Engine& engine, core::IntegerSettings& settings, QWidget* parent)
    : ToolWindow(QCoreApplication::translate("BufferWindow", "其他配置设置"), parent),
      engine_(engine), settings_(settings) {
    // no title-bar buttons: the window is left with "关闭"
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint);
    FixAndCentre(this, 331, 130);

    Label1 = DesignLabel(
        this,
        QCoreApplication::translate("BufferWindow", "缓冲调整(注意:此设置仅在播放下一首歌时生效)"),
        10, 8);
    sldBuffer = new TSlider(Qt::Horizontal, this);
    sldBuffer->setGeometry(8, 26, 315, 28);
    sldBuffer->design(80, 1000, 500, 10);
    sldBuffer->setTickPosition(QSlider::TicksBelow);
    sldBuffer->setTickInterval(100);
    lblmin = DesignLabel(this, ms(80), 10, 56);
    lblmax = DesignLabel(this, ms(1000), 0, 56);
    showMax();
    btnjian = DesignButton(this, QStringLiteral("-"), 112, 76, 22, 20);
    lblvalues = DesignLabel(this, ms(500), 142, 79);
    btnjia = DesignButton(this, QStringLiteral("+"), 196, 76, 22, 20);
    btnRese = DesignButton(this, QCoreApplication::translate("BufferWindow", "恢复默认"), 10, 102,
                           72, 22);
    btnClose =
        DesignButton(this, QCoreApplication::translate("BufferWindow", "关闭"), 251, 102, 72, 22);

    connect(sldBuffer, &TSlider::changed, this, &TFormConfig::sldBufferChange);
    connect(btnjia, &QPushButton::clicked, this, &TFormConfig::btnjiaClick);
    connect(btnjian, &QPushButton::clicked, this, &TFormConfig::btnjianClick);
    connect(btnRese, &QPushButton::clicked, this, &TFormConfig::btnReseClick);
    connect(btnClose, &QPushButton::clicked, this, &TFormConfig::btnCloseClick);
    FormCreate();
}

TFormConfig::~TFormConfig() {
    FormDestroy();
}

void TFormConfig::showMax() {
    lblmax->setText(ms(sldBuffer->Max()));
    lblmax->adjustSize();
    lblmax->move(kRightEdge - lblmax->width(), lblmax->y()); // stays at the slider's right end
}

void TFormConfig::sldBufferChange() {
    engine_.setOption(engine::Option::PlaybackBuffer,
                      static_cast<std::uint32_t>(sldBuffer->Position()));
    lblvalues->setText(ms(sldBuffer->Position()));
    lblvalues->adjustSize();
}

void TFormConfig::btnjiaClick() {
    sldBuffer->setMax(std::min(sldBuffer->Max() + kMaxStep, kMaxCeiling));
    sldBuffer->setPosition(sldBuffer->Position());
    showMax();
}

void TFormConfig::btnjianClick() {
    // A value above the new maximum is pulled down to it, and the engine gets the new value.
    sldBuffer->setMax(std::max(sldBuffer->Max() - kMaxStep, kMaxFloor));
    sldBuffer->setPosition(sldBuffer->Position());
    showMax();
}

void TFormConfig::btnReseClick() {
    sldBuffer->setMax(1000);
    showMax();
    sldBuffer->setPosition(500);
    lblvalues->setText(ms(500));
    // even when nothing moved, the engine is told 500 once more
    sldBufferChange();
}

void TFormConfig::btnCloseClick() {
    close();
}

void TFormConfig::FormCreate() {
    sldBuffer->setMax(settings_.readInteger(kSection, "sdmaxval", 1000));
    showMax();
    sldBuffer->setPosition(settings_.readInteger(kSection, "sdbufval", 500));
    lblvalues->setText(ms(sldBuffer->Position()));
    // the stored length reaches the engine before the first track is opened
    sldBufferChange();
}

void TFormConfig::FormDestroy() {
    try {
        settings_.writeInteger(kSection, "sdbufval", sldBuffer->Position());
        settings_.writeInteger(kSection, "sdmaxval", sldBuffer->Max());
    } catch (...) {
        // settings that cannot be written at exit are given up
    }
}

} // namespace orvanta::ui
