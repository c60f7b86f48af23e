#include "desktop/DesktopSession.h"

#include "core/Player.h"
#include "desktop/AppIcon.h"
#include "desktop/ExitSignals.h"
#include "desktop/MimeTypes.h"
#include "desktop/Mpris.h"
#include "desktop/SingleInstance.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QGuiApplication>
#include <QSessionManager>
#include <QTimer>

namespace orvanta::desktop {

DesktopSession::DesktopSession(const std::filesystem::path& home, const QStringList& arguments,
                               QObject* parent)
    : QObject(parent), startItems_(parseOpenArguments(arguments, QDir::currentPath())) {
    instance_ = std::make_unique<SingleInstance>(SingleInstance::defaultSocketPath(home));
    handedOver_ = instance_->start(toArguments(startItems_)) == SingleInstance::Role::HandedOver;
    if (handedOver_)
        return;
    connect(instance_.get(), &SingleInstance::messageReceived, this,
            &DesktopSession::openFromOutside);
    // A signal before the windows exist still ends the program the orderly way, once they do.
    exitSignals_ = std::make_unique<ExitSignals>();
    connect(exitSignals_.get(), &ExitSignals::exitRequested, this, [this] {
        exitRequested_ = true;
        if (player_)
            player_->requestQuit();
        else
            QCoreApplication::exit(0); // ends a start-up message box; attach() ends the rest
    });
    QGuiApplication::setDesktopFileName(QStringLiteral(ORVANTA_APP_ID));
}

DesktopSession::~DesktopSession() = default;

void DesktopSession::attach(core::Player& player, QWidget& mainWindow) {
    player_ = &player;
    QGuiApplication::setWindowIcon(appIcon());
    mpris_ = std::make_unique<Mpris>(player, &mainWindow, QDBusConnection::sessionBus(),
                                     supportedMimeTypes());
    // Logging out: the session manager may end the program without asking again, so it ends
    // now, saving everything, and asks not to be restarted into the next session.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        manager.setRestartHint(QSessionManager::RestartNever);
        QTimer::singleShot(0, player_, &core::Player::requestQuit);
    });
    // Once the event loop runs, so the window is up when the first track starts.
    QTimer::singleShot(0, this, [this] {
        if (exitRequested_) {
            player_->requestQuit();
            return;
        }
        openItems(*player_, startItems_);
        for (const QStringList& words : std::exchange(early_, {}))
            openFromOutside(words);
        mpris_->refresh();
    });
}

void DesktopSession::openFromOutside(const QStringList& words) {
    if (!player_) {
        early_.append(words);
        return;
    }
    openItems(*player_, parseOpenArguments(words, QDir::rootPath()));
    mpris_->Raise();
    mpris_->refresh();
}

} // namespace orvanta::desktop
