/*
 * Builds the About window and fills in the engine's version. The constructor draws the picture,
 * sets out the labels and buttons at fixed design coordinates and then runs FormCreate(), which
 * completes the version label. AboutText() serves both that label's tooltip and the message box
 * behind Button2, so the two list the same libraries.
 */
#include "ui/UnitAbout.h"

#include "engine/LibraryVersions.h"
#include "ui/Design.h"

#include <QCoreApplication>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>

namespace orvanta::ui {

namespace {

// The window's picture: a speaker cone with sound waves, drawn here so the program carries no
// image files.
QPixmap picture() {
    QPixmap pixmap(55, 61);
    // A new pixmap's contents are undefined, and the corners outside the rounded plate are never
    // painted.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient face(0, 0, 55, 61);
    face.setColorAt(0, QColor(90, 140, 210));
    face.setColorAt(1, QColor(30, 60, 120));
    p.setPen(QPen(QColor(200, 220, 255), 1.5));
    p.setBrush(face);
    // The one-pixel inset keeps the border whole: half of the 1.5 pen reaches 0.75 outwards, so it
    // spans 0.25 to 54.75 across the 55 pixels.
    p.drawRoundedRect(QRectF(1, 1, 53, 59), 8, 8);
    QPainterPath cone;
    // The cone is symmetric about y = 30.5, half the height (14 + 47 = 61), which is also the
    // centre line of the waves.
    cone.moveTo(10, 24);
    cone.lineTo(18, 24);
    cone.lineTo(28, 14);
    cone.lineTo(28, 47);
    cone.lineTo(18, 37);
    cone.lineTo(10, 37);
    cone.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(cone);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 3; ++i) {
        // Radii 6, 12 and 18 around (30, 30.5). drawArc counts in sixteenths of a degree, so each
        // arc runs from -45 to +45 degrees and bulges to the right.
        const int r = 6 + i * 6;
        p.drawArc(QRectF(30 - r, 30.5 - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
    }
    return pixmap;
}

} // namespace

TFormAbout::TFormAbout(engine::Engine& engine, QWidget* parent)
    : ToolWindow(QCoreApplication::translate("AboutWindow", "关于..."), parent), engine_(engine) {
    // setWindowFlags replaces the whole set, so Qt::Window from the base constructor has to be
    // named again.
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    FixAndCentre(this, 284, 298);

    Image1 = new QLabel(this);
    // Same size as the pixmap, so the picture is shown unscaled and uncropped.
    Image1->setGeometry(9, 13, 55, 61);
    Image1->setPixmap(picture());
    Label1 = DesignLabel(this, QStringLiteral("OrvantaV1.3"), 86, 16);
    // The program carries its own engine, so that is what it names.
    Label2 = DesignLabel(
        this, QCoreApplication::translate("AboutWindow", "(基于Orvanta自有音频引擎构建)"), 81, 33);
    Label3 = DesignLabel(
        this, QCoreApplication::translate("AboutWindow", "功能:支持目前大部分音频格式"), 74, 55);
    Label4 = DesignLabel(this, QCoreApplication::translate("AboutWindow", "可微调播放速度及音调"),
                         101, 72);
    Label5 = DesignLabel(
        this, QCoreApplication::translate("AboutWindow", "可切换播放方向(正向/反向播放)"), 101, 90);
    Label6 =
        DesignLabel(this, QCoreApplication::translate("AboutWindow", "15频段均衡器"), 101, 106);
    Label7 = DesignLabel(
        this, QCoreApplication::translate("AboutWindow", "可挂载WinampDSP音效插件"), 101, 124);
    Label8 = DesignLabel(this, QCoreApplication::translate("AboutWindow", "可直接挂载VST音效插件"),
                         101, 142);
    // This text runs on into Label14; the two read as one sentence.
    Label13 = DesignLabel(
        this, QCoreApplication::translate("AboutWindow", "回音、镶边、混响、慢拂移向、"), 101, 162);
    Label14 =
        DesignLabel(this, QCoreApplication::translate("AboutWindow", "左右旋转等效果"), 101, 176);
    // the one label with its own background
    lblBassVer = DesignLabel(this, QCoreApplication::translate("AboutWindow", "音频引擎版本:"), 16,
                             249, Qt::white, true);
    Button1 =
        DesignButton(this, QCoreApplication::translate("AboutWindow", "关闭"), 172, 269, 48, 18);
    Button2 =
        DesignButton(this, QCoreApplication::translate("AboutWindow", "信息"), 224, 269, 48, 18);
    connect(Button1, &QPushButton::clicked, this, &TFormAbout::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFormAbout::Button2Click);
    // Comes last because it writes to lblBassVer, which must exist by then.
    FormCreate();
}

void TFormAbout::FormCreate() {
    const std::uint32_t version = engine_.version();
    // The upper 16 bits carry the interface level: 0x01020304 gives 0x0102. On a mismatch the
    // label keeps its bare caption, while the tooltip still gives the version.
    if ((version >> 16) == engine::kInterfaceLevel)
        lblBassVer->setText(QCoreApplication::translate("AboutWindow", "音频引擎版本:%1")
                                .arg(QString::fromStdString(engine::EngineVersionText(version))));
    lblBassVer->adjustSize();
    lblBassVer->setToolTip(AboutText());
}

QString TFormAbout::AboutText() const {
    QString text =
        QCoreApplication::translate("AboutWindow", "Orvanta音频引擎 %1,建立在以下程序库之上:")
            .arg(QString::fromStdString(engine::EngineVersionText(engine_.version())));
    // One line per library; the two-argument arg() fills both markers in one pass, so a "%"
    // sequence inside a name is not taken for a marker.
    for (const auto& [name, version] : engine::LibraryVersions())
        text += QStringLiteral("\n%1 %2").arg(QString::fromStdString(name),
                                              QString::fromStdString(version));
    return text;
}

void TFormAbout::Button1Click() {
    close();
}

void TFormAbout::Button2Click() {
    // Modal: returns only once the user has dismissed the box.
    QMessageBox::about(this, QCoreApplication::translate("AboutWindow", "关于 Orvanta"),
                       QStringLiteral("Orvanta\n\n") + AboutText());
}

} // namespace orvanta::ui
