/*
 * Publishes the player on the session bus through the MPRIS interfaces. Two adaptors hold the
 * properties and slots that clients see and pass most of them on to Mpris, which works on
 * core::Player. Changes travel back through refresh(), which compares a fresh snapshot with the
 * last one and announces just the properties that differ; both player signals and the control
 * methods lead to it. When there is no bus or registration fails, serviceName_ stays empty and
 * refresh() does nothing.
 */
#include "desktop/Mpris.h"

#include "core/Player.h"
#include "desktop/CommandLine.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QTimer>
#include <QUrl>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace orvanta::desktop {

namespace {
// The object path MPRIS reserves for "no current track"; a track id must be a valid path even
// then.
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
// MPRIS counts time in whole microseconds, the player in seconds.
constexpr double kUsPerSecond = 1e6;

// org.mpris.MediaPlayer2: the application as a whole.
class RootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)
public:
    explicit RootAdaptor(Mpris* owner) : QDBusAbstractAdaptor(owner), owner_(owner) {}
    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return QStringLiteral("Orvanta"); }
    QString DesktopEntry() const { return QStringLiteral(ORVANTA_APP_ID); }
    QStringList SupportedUriSchemes() const {
        return {QStringLiteral("file"), QStringLiteral("http"), QStringLiteral("https"),
                QStringLiteral("ftp")};
    }
    QStringList SupportedMimeTypes() const { return owner_->SupportedMimeTypes(); }
public slots:
    void Raise() { owner_->Raise(); }
    void Quit() { owner_->Quit(); }

private:
    Mpris* owner_;
};

// org.mpris.MediaPlayer2.Player: the transport.
class PlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(QString LoopStatus READ LoopStatus WRITE setLoopStatus)
    Q_PROPERTY(double Rate READ Rate WRITE setRate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(bool CanGoNext READ CanGoNext)
    Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPause)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ CanControl)
public:
    explicit PlayerAdaptor(Mpris* owner) : QDBusAbstractAdaptor(owner), owner_(owner) {
        // Joins signal to signal: what Mpris emits leaves on the bus through the adaptor, under
        // the Player interface's name.
        connect(owner, &Mpris::Seeked, this, &PlayerAdaptor::Seeked);
    }
    QString PlaybackStatus() const { return owner_->PlaybackStatus(); }
    QString LoopStatus() const { return owner_->LoopStatus(); }
    void setLoopStatus(const QString& status) { owner_->setLoopStatus(status); }
    // The speed slider is the main window's own control; through here the rate stays 1.
    double Rate() const { return 1.0; }
    // The writable property needs a setter, though a written value has no effect. MinimumRate and
    // MaximumRate read Rate as well, so clients see a range from 1 to 1.
    void setRate(double) {}
    QVariantMap Metadata() const { return owner_->Metadata(); }
    double Volume() const { return owner_->Volume(); }
    void setVolume(double volume) { owner_->setVolume(volume); }
    qlonglong Position() const { return owner_->Position(); }
    bool CanGoNext() const { return owner_->CanGoNext(); }
    bool CanGoPrevious() const { return owner_->CanGoPrevious(); }
    bool CanPlay() const { return owner_->CanPlay(); }
    bool CanPause() const { return owner_->CanPause(); }
    bool CanSeek() const { return owner_->CanSeek(); }
    bool CanControl() const { return true; }
public slots:
    void Next() { owner_->Next(); }
    void Previous() { owner_->Previous(); }
    void Pause() { owner_->Pause(); }
    void PlayPause() { owner_->PlayPause(); }
    void Stop() { owner_->Stop(); }
    void Play() { owner_->Play(); }
    void Seek(qlonglong Offset) { owner_->Seek(Offset); }
    // The track arrives as a D-Bus object path, while Mpris compares ids as plain strings.
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) {
        owner_->SetPosition(TrackId.path(), Position);
    }
    void OpenUri(const QString& Uri) { owner_->OpenUri(Uri); }
signals:
    void Seeked(qlonglong Position);

private:
    Mpris* owner_;
};
} // namespace

namespace {
// No address or file name is this long; a longer argument is refused unread.
constexpr qsizetype kMaxUriLength = 64 * 1024;
// libdbus stops reading a connection while more than this many bytes of received messages are
// alive (63 MiB by default), and through Qt it never starts again: one large message, freed on the
// UI thread, left the connection deaf for good. The session bus refuses messages above about
// 1 GB, so with this limit no single message stops the reading.
constexpr long kMaxLiveBytes = 2000L * 1000 * 1000;

// libdbus's own setter, found in the library Qt already loaded: its header is not needed for one
// call, and a Qt without libdbus simply keeps the default.
void raiseReceiveLimit(const QDBusConnection& bus) {
    using SetSize = void (*)(void* connection, long size);
    auto set =
        reinterpret_cast<SetSize>(::dlsym(RTLD_DEFAULT, "dbus_connection_set_max_received_size"));
    // internalPointer() is the raw libdbus connection, which the setter takes as its first
    // argument.
    if (set && bus.internalPointer())
        set(bus.internalPointer(), kMaxLiveBytes);
}
} // namespace

Mpris::Mpris(core::Player& player, QWidget* window, QDBusConnection bus,
             QStringList supportedMimeTypes, QObject* parent)
    : QObject(parent), player_(player), window_(window), bus_(std::move(bus)),
      mimeTypes_(std::move(supportedMimeTypes)) {
    // Each early return in this constructor leaves serviceName_ empty, which refresh() and the
    // destructor take to mean that nothing is published.
    if (!bus_.isConnected())
        return;
    raiseReceiveLimit(bus_);
    // With its default options registerObject exports the adaptors among the object's children, so
    // both are created first. As children they are also deleted together with this object.
    new RootAdaptor(this);
    new PlayerAdaptor(this);
    // The object goes up before the name, so a client that sees the name appear can already call
    // it.
    if (!bus_.registerObject(QString::fromLatin1(kObjectPath), this))
        return;
    QString name = QStringLiteral("org.mpris.MediaPlayer2.orvanta");
    // This fails when another process owns the name. The process id then makes a separate one:
    // with id 4711 it ends in ".orvanta.instance4711".
    if (!bus_.registerService(name)) {
        name += QStringLiteral(".instance%1").arg(::getpid());
        if (!bus_.registerService(name)) {
            bus_.unregisterObject(QString::fromLatin1(kObjectPath));
            return;
        }
    }
    serviceName_ = name;
    // The baseline for the first refresh(), taken before the signals are connected, so that just
    // later differences are announced.
    last_ = read();
    // The four signals can share one slot because refresh() works out by itself what changed. The
    // braced list deduces a single type, so a signal with a different signature cannot simply be
    // added.
    for (auto change : {&core::Player::stateChanged, &core::Player::trackChanged,
                        &core::Player::settingsChanged, &core::Player::playlistChanged})
        connect(&player_, change, this, &Mpris::refresh);
    connect(&player_, &core::Player::seeked, this, [this](double seconds) {
        // A position of 1.5 seconds is sent as 1500000; a negative one is sent as 0.
        emit Seeked(static_cast<qlonglong>(std::llround(std::max(seconds, 0.0) * kUsPerSecond)));
    });
}

Mpris::~Mpris() {
    if (serviceName_.isEmpty())
        return;
    // The name goes before the object, the reverse of the constructor, so the name does not
    // outlast what answers behind it.
    bus_.unregisterService(serviceName_);
    bus_.unregisterObject(QString::fromLatin1(kObjectPath));
}

bool Mpris::hasTrack() const {
    return player_.hasTrack();
}

// A result of -1 means there is no usable length: Metadata() then leaves out mpris:length, and
// CanSeek() is false.
qlonglong Mpris::lengthUs() const {
    // The same bound the main window's display uses: beyond it the stream has no known length.
    if (!hasTrack() || !player_.lengthKnown())
        return -1;
    return static_cast<qlonglong>(std::llround(player_.length() * kUsPerSecond));
}

// Track number 7 gives "/org/orvanta/Track/7". SetPosition compares against this id, so a request
// that names another track number is refused.
QString Mpris::TrackId() const {
    if (!hasTrack())
        return QString::fromLatin1(kNoTrack);
    return QStringLiteral("/org/orvanta/Track/%1").arg(player_.trackNumber());
}

QString Mpris::PlaybackStatus() const {
    switch (player_.status()) {
    case core::Player::Status::Playing:
        return QStringLiteral("Playing");
    case core::Player::Status::Paused:
        return QStringLiteral("Paused");
    case core::Player::Status::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

QString Mpris::LoopStatus() const {
    // The track loop is asked first, so it is the one reported should both flags be set.
    if (player_.trackLoop())
        return QStringLiteral("Track");
    if (player_.listLoop())
        return QStringLiteral("Playlist");
    return QStringLiteral("None");
}

void Mpris::setLoopStatus(const QString& status) {
    // The two loops clear each other, as their menu items do.
    if (status == QLatin1String("Track")) {
        player_.setTrackLoop(true);
    } else if (status == QLatin1String("Playlist")) {
        player_.setListLoop(true);
    } else if (status == QLatin1String("None")) {
        player_.setTrackLoop(false);
        player_.setListLoop(false);
    }
    // An unknown word matches no branch above and leaves both loops as they are.
    refresh();
}

QVariantMap Mpris::Metadata() const {
    QVariantMap map;
    const QString id = TrackId();
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(id)));
    // Without a track the map holds the track id alone.
    if (id == QLatin1String(kNoTrack))
        return map;
    map.insert(QStringLiteral("xesam:title"), player_.title());
    if (const qlonglong length = lengthUs(); length >= 0)
        map.insert(QStringLiteral("mpris:length"), length);
    // An absolute path is a local file and becomes an escaped file URL, with a space written as
    // %20. A stream opened by address gives its SourceName instead, and for anything else
    // xesam:url is left out.
    const QString name = QString::fromStdString(player_.playback().CurrentFileName);
    if (QDir::isAbsolutePath(name))
        map.insert(QStringLiteral("xesam:url"),
                   QUrl::fromLocalFile(name).toString(QUrl::FullyEncoded));
    else if (player_.playback().SourceIsUrl) // shown only by its fixed title
        map.insert(QStringLiteral("xesam:url"),
                   QString::fromStdString(player_.playback().SourceName));
    return map;
}

double Mpris::Volume() const {
    // The player counts volume from 0 to 100 and MPRIS from 0.0 to 1.0, so 70 reads as 0.7.
    return player_.volume() * 0.01;
}

void Mpris::setVolume(double volume) {
    // NaN would pass through std::clamp unchanged, and rounding it to an integer gives no
    // meaningful value.
    if (std::isnan(volume))
        return;
    // 0.456 becomes 46, and 1.5 is cut to 100.
    player_.setVolume(static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * 100)));
    refresh();
}

qlonglong Mpris::Position() const {
    const double seconds = player_.position();
    // The comparison is false for NaN too, so the result is never negative, which Seek relies on.
    return seconds > 0.0 ? static_cast<qlonglong>(std::llround(seconds * kUsPerSecond)) : 0;
}

bool Mpris::CanGoNext() const {
    // Needs no loaded track: a playlist with at least one row is enough.
    return player_.playlist() && player_.playlist()->RowCount() > 0; // next wraps to the first
}

bool Mpris::CanGoPrevious() const {
    return CanGoNext(); // previous wraps to the last row
}

bool Mpris::CanPlay() const {
    return hasTrack();
}

bool Mpris::CanPause() const {
    return hasTrack();
}

bool Mpris::CanSeek() const {
    // An unknown length (-1) and a length of 0 both rule out seeking; Seek and SetPosition check
    // this before they use the length.
    return lengthUs() > 0;
}

void Mpris::Raise() {
    if (!window_)
        return;
    // Clears just the minimized bit, so a maximized or full-screen window comes back in that
    // state.
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void Mpris::Quit() {
    // After the reply has gone out, the orderly way the exit command takes.
    QTimer::singleShot(0, &player_, &core::Player::requestQuit);
}

void Mpris::Next() {
    player_.next();
    // If a player signal has already led to a refresh, the snapshot is current and this call does
    // not announce the same change twice.
    refresh();
}

void Mpris::Previous() {
    player_.previous();
    refresh();
}

void Mpris::Pause() {
    // Acts only while playing, so a repeated Pause, or one while stopped, does not reach the
    // player.
    if (PlaybackStatus() == QLatin1String("Playing"))
        player_.pause();
    refresh();
}

void Mpris::PlayPause() {
    player_.togglePlay();
    refresh();
}

void Mpris::Stop() {
    if (PlaybackStatus() != QLatin1String("Stopped"))
        player_.stop();
    refresh();
}

void Mpris::Play() {
    // Both a paused and a stopped player get play(); one that is playing is left alone.
    if (PlaybackStatus() != QLatin1String("Playing"))
        player_.play();
    refresh();
}

void Mpris::seekTo(qlonglong positionUs) {
    // The player announces the jump, and Seeked follows from that.
    player_.seek(static_cast<double>(positionUs) / kUsPerSecond);
}

void Mpris::Seek(qlonglong offsetUs) {
    if (!CanSeek())
        return;
    // Compared as distances, so an offset near the integer's limits cannot overflow the sum.
    const qlonglong position = Position();
    // With a length of 180 s and a position of 170 s, an offset of 10 s or more counts as past the
    // end.
    if (offsetUs >= lengthUs() - position) {
        Next(); // past the end: the next track, as the interface asks
        return;
    }
    // position is not negative, so negating it cannot overflow, and the sum stays between 0 and
    // the length. From 5 s, an offset of -8 s goes to 0 and one of +3 s to 8 s.
    seekTo(offsetUs <= -position ? 0 : position + offsetUs);
    refresh();
}

void Mpris::SetPosition(const QString& trackId, qlonglong positionUs) {
    // A position out of range is ignored rather than clamped, though the exact end is allowed. A
    // differing id means the client was looking at another track, so its position would not fit
    // this one.
    if (!CanSeek() || trackId != TrackId() || positionUs < 0 || positionUs > lengthUs())
        return;
    seekTo(positionUs);
    refresh();
}

void Mpris::OpenUri(const QString& uri) {
    if (uri.size() > kMaxUriLength)
        return;
    // The leading "--" makes the parser take the address as a name even when it starts with a
    // dash. With the root folder as base, a relative name does not depend on the folder the
    // program was started in.
    openItems(player_, parseOpenArguments({QStringLiteral("--"), uri}, QDir::rootPath()));
    refresh();
}

// Position is not part of the snapshot: it moves all the time while playing, and MPRIS reports
// jumps through Seeked instead of PropertiesChanged.
Mpris::Snapshot Mpris::read() const {
    Snapshot s;
    s.status = PlaybackStatus();
    s.loop = LoopStatus();
    s.trackId = TrackId();
    if (hasTrack()) {
        s.title = player_.title();
        // Taken from Metadata() so that the comparison in refresh() sees the same address the
        // clients get.
        s.url = Metadata().value(QStringLiteral("xesam:url")).toString();
    }
    s.lengthUs = lengthUs();
    s.volume = Volume();
    s.canNext = CanGoNext();
    s.canPrevious = CanGoPrevious();
    s.canPlay = CanPlay();
    s.canPause = CanPause();
    s.canSeek = CanSeek();
    return s;
}

void Mpris::refresh() {
    if (serviceName_.isEmpty())
        return;
    const Snapshot now = read();
    QVariantMap changed;
    if (now.status != last_.status)
        changed.insert(QStringLiteral("PlaybackStatus"), now.status);
    if (now.loop != last_.loop)
        changed.insert(QStringLiteral("LoopStatus"), now.loop);
    // Metadata is one property to the bus, so a change in any of these parts sends the whole map
    // again.
    if (now.trackId != last_.trackId || now.title != last_.title || now.url != last_.url ||
        now.lengthUs != last_.lengthUs)
        changed.insert(QStringLiteral("Metadata"), Metadata());
    // Comparing doubles exactly is enough here: an unchanged player volume goes through the same
    // multiplication and gives the same result.
    if (now.volume != last_.volume)
        changed.insert(QStringLiteral("Volume"), now.volume);
    if (now.canNext != last_.canNext)
        changed.insert(QStringLiteral("CanGoNext"), now.canNext);
    if (now.canPrevious != last_.canPrevious)
        changed.insert(QStringLiteral("CanGoPrevious"), now.canPrevious);
    if (now.canPlay != last_.canPlay)
        changed.insert(QStringLiteral("CanPlay"), now.canPlay);
    if (now.canPause != last_.canPause)
        changed.insert(QStringLiteral("CanPause"), now.canPause);
    if (now.canSeek != last_.canSeek)
        changed.insert(QStringLiteral("CanSeek"), now.canSeek);
    // Becomes the new baseline before anything is sent, so the next refresh() compares with the
    // values announced here.
    last_ = now;
    if (!changed.isEmpty())
        announce(kPlayerInterface, changed);
}

void Mpris::announce(const char* interface, const QVariantMap& changed) {
    // Qt does not send PropertiesChanged for adaptor properties by itself, so the message is built
    // by hand.
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(kObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    // Receivers expect exactly these three arguments in this order: the interface, the changed
    // properties with their new values, and the names of properties that changed without a value
    // being sent, here none. The list must be present even when empty, or the signature would not
    // match.
    signal << QString::fromLatin1(interface) << changed << QStringList();
    bus_.send(signal);
}

} // namespace orvanta::desktop

#include "Mpris.moc"
