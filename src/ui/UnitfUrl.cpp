#include "ui/UnitfUrl.h"

#include "ui/Design.h"

#include <QCoreApplication>

namespace orvanta::ui {

TFormURL::TFormURL(core::Player& player, QWidget* parent)
    : ToolWindow(QCoreApplication::translate("OpenUrlWindow", "打开URL地址"), parent),
      player_(player) {
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    FixAndCentre(this, 357, 96);
    Label1 = DesignLabel(
        this,
        QCoreApplication::translate("OpenUrlWindow", "请粘贴或输入URL歌曲地址,播放器会打开它"), 29,
        10);
    Label3 = DesignLabel(this,
                         QCoreApplication::translate(
                             "OpenUrlWindow", "例如 http://music.example.com/songs/demo.mp3"),
                         30, 26);
    Edit1 = new QLineEdit(this);
    Edit1->setGeometry(29, 43, 300, 21);
    Edit1->setFont(DesignFont(QStringLiteral("Tahoma"), 11));
    QPalette pal = Edit1->palette();
    pal.setColor(QPalette::Text, Qt::black);
    pal.setColor(QPalette::Base, Qt::white);
    Edit1->setPalette(pal);
    Label2 = DesignLabel(this, QCoreApplication::translate("OpenUrlWindow", "仅支持http和Ftp协议"),
                         29, 69);
    btnloadUrl =
        DesignButton(this, QCoreApplication::translate("OpenUrlWindow", "打开"), 270, 72, 61, 18);
    connect(btnloadUrl, &QPushButton::clicked, this, &TFormURL::btnloadUrlClick);
    connect(Edit1, &QLineEdit::returnPressed, this, &TFormURL::btnloadUrlClick);
    connect(&player_, &core::Player::trackChanged, this, [this] {
        // the address asked for plays: a new track, from an address, and nothing else pending
        if (waiting_ && player_.trackNumber() != askedAt_ && player_.hasTrack() &&
            player_.playback().SourceIsUrl && !player_.addressPending()) {
            waiting_ = false;
            close();
        }
    });
    connect(&player_, &core::Player::openFailed, this, [this] { waiting_ = false; });
}

void TFormURL::btnloadUrlClick() {
    if (Edit1->text().isEmpty())
        return;
    // The address goes to the engine exactly as typed; a failure leaves the window open with
    // the address in it (the main window's title says why).
    waiting_ = true;
    askedAt_ = player_.trackNumber();
    player_.openAddress(Edit1->text().toStdString());
}

} // namespace orvanta::ui
