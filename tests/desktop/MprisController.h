/*
 * Stands in for a remote media controller: it opens its own connection to a bus address, calls the
 * player's methods and records the signals that come back. Requests go out through call, which
 * keeps the event loop running while it waits, because the player under test lives on the same
 * thread. Signals land in the changes and seeks lists whenever events run, and tests wait on those
 * lists with runEvents or announced. Values read by get and values received in signals pass
 * through the same conversion, so both compare with ordinary Qt values. The lists keep growing
 * until a test clears them.
 */
#pragma once
// A media controller on a session bus, as the tests see the player through MPRIS: calls, property
// reads and writes, and the change signals it receives.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QObject>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <functional>

namespace orvanta::testing {

inline const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
inline const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
inline const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
inline const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// The condition is tested before each round of events, so one that already holds returns at once.
// With no condition the full time is spent. Nothing is returned on a timeout, so callers check the
// outcome afterwards.
inline void runEvents(int ms, const std::function<bool()>& until = nullptr) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms && !(until && until()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class Controller : public QObject {
    Q_OBJECT
public:
    // The initialisers depend on the order of the members below: name_ must be built before bus_
    // uses it. Qt hands back the existing connection for a name already in use, so the running
    // number (controller1, controller2) gives each controller a connection of its own.
    Controller(const QString& address, const QString& service)
        : name_(QStringLiteral("controller%1").arg(++connections_)),
          bus_(QDBusConnection::connectToBus(address, name_)), service_(service) {
        bus_.connect(service_, kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                     SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        bus_.connect(service_, kPath, kPlayer, QStringLiteral("Seeked"), this,
                     SLOT(seeked(qlonglong)));
    }
    // Qt keeps named connections in a global table, so destroying bus_ alone would leave this one
    // open.
    ~Controller() override { QDBusConnection::disconnectFromBus(name_); }

    // A failure or the five-second timeout comes back as an error message, so the caller has to
    // look at the type of the reply.
    QDBusMessage call(const QString& interface, const QString& method,
                      const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(service_, kPath, interface, method);
        message.setArguments(arguments);
        // The player answers on this thread, so the call waits with the event loop running.
        return bus_.call(message, QDBus::BlockWithGui, 5000);
    }
    // Without waiting for the answer (for a call that ends the player).
    void send(const QString& interface, const QString& method, const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(service_, kPath, interface, method);
        message.setArguments(arguments);
        bus_.asyncCall(message);
    }
    // True means the player answered without an error. It does not show that the method had any
    // effect, which tests check separately.
    bool player(const QString& method, const QVariantList& arguments = {}) {
        return call(kPlayer, method, arguments).type() == QDBusMessage::ReplyMessage;
    }
    // On an error the test is marked as failed and an invalid value is returned. The mark matters
    // because an invalid value turns into false, 0 or an empty string, which could otherwise
    // satisfy an expectation.
    QVariant get(const QString& name, const QString& interface = kPlayer) {
        const QDBusMessage reply = call(kProperties, QStringLiteral("Get"), {interface, name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            ADD_FAILURE() << "Get " << name.toStdString() << ": " << reply.type() << " "
                          << reply.errorName().toStdString() << " "
                          << reply.errorMessage().toStdString();
            return {};
        }
        return plain(reply.arguments().at(0).value<QDBusVariant>().variant());
    }
    // Set takes its value as a D-Bus variant, hence the wrapping. The reply is dropped, so a
    // refused write shows up only through its missing effect.
    void set(const QString& name, const QVariant& value) {
        call(kProperties, QStringLiteral("Set"),
             {kPlayer, name, QVariant::fromValue(QDBusVariant(value))});
    }
    QVariantMap metadata() { return get(QStringLiteral("Metadata")).toMap(); }
    QString status() { return get(QStringLiteral("PlaybackStatus")).toString(); }

    // Waits for a PropertiesChanged that carries `name` with `value` (or any value when null).
    bool announced(const QString& name, const QVariant& value = {}, int ms = 2000) {
        // The search covers the whole list, including signals received before this call. A test
        // that needs a new announcement clears changes first. False and 0.0 are not null, so they
        // are compared like other values.
        bool seen = false;
        runEvents(ms, [&] {
            for (const QVariantMap& change : changes)
                if (change.contains(name) && (value.isNull() || change.value(name) == value))
                    seen = true;
            return seen;
        });
        return seen;
    }

    // Oldest first, one entry for each PropertiesChanged of the player interface.
    QList<QVariantMap> changes;
    QList<qlonglong> seeks;

public slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList&) {
        // The signal carries the interface as an argument, and the root interface shares the same
        // object path, so its changes are filtered out here.
        if (interface != kPlayer)
            return;
        QVariantMap plainChanged;
        for (auto it = changed.begin(); it != changed.end(); ++it)
            plainChanged.insert(it.key(), plain(it.value()));
        changes.append(plainChanged);
    }
    void seeked(qlonglong position) { seeks.append(position); }

private:
    // Maps and object paths arrive as D-Bus arguments; turn them into plain values.
    static QVariant plain(const QVariant& value) {
        // Qt leaves a nested map undecoded inside a QDBusArgument. The values of the decoded map
        // are converted in turn, so the track id inside Metadata ends up as a string too.
        if (value.canConvert<QDBusArgument>() &&
            value.value<QDBusArgument>().currentType() == QDBusArgument::MapType) {
            QVariantMap map = qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
            for (auto it = map.begin(); it != map.end(); ++it)
                it.value() = plain(it.value());
            return map;
        }
        // The exact type is required as well, so that a value merely convertible to an object path
        // keeps its own type.
        if (value.canConvert<QDBusObjectPath>() &&
            value.userType() == qMetaTypeId<QDBusObjectPath>())
            return value.value<QDBusObjectPath>().path();
        return value;
    }

    static inline int connections_ = 0;
    QString name_;
    QDBusConnection bus_;
    QString service_;
};

} // namespace orvanta::testing
