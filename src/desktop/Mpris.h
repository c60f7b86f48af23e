#pragma once
// The player on the desktop's session bus as an MPRIS 2 media player (the root and the player
// interface at /org/mpris/MediaPlayer2), so media keys, sound menus and panel applets can see and
// drive it. Every method calls the player, as the windows do, so fades, loops and the playlist
// rules are the same as with the mouse.
//
// The properties follow the player's signals: whenever its state, track, settings or playlist
// change, they are read again and PropertiesChanged carries those that changed. Position is read
// when asked and is not announced, as the interface wants; Seeked follows every jump of the
// position (a seek from anywhere, a stop that rewinds). Nothing runs on a timer, so an idle
// player costs nothing here.
//
// Threading: UI thread only. Qt D-Bus delivers calls on the UI thread.

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

namespace orvanta::core {
class Player;
}

namespace orvanta::desktop {

class Mpris : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
    static constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

    // Registers on the connection; without a connected bus the object stays idle and the player
    // runs as before. `window` is what Raise brings to the front; supportedMimeTypes is what the
    // desktop entry lists.
    Mpris(core::Player& player, QWidget* window, QDBusConnection bus,
          QStringList supportedMimeTypes, QObject* parent = nullptr);
    ~Mpris() override;

    // The bus name taken ("org.mpris.MediaPlayer2.orvanta", or with ".instance<pid>" added when a
    // copy with another home folder holds that), empty when not on a bus.
    const QString& serviceName() const { return serviceName_; }

    // Reads the player now and announces what changed since the last time.
    void refresh();

    // --- root interface ---
    void Raise();
    void Quit();
    QStringList SupportedMimeTypes() const { return mimeTypes_; }

    // --- player interface ---
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong offsetUs);
    void SetPosition(const QString& trackId, qlonglong positionUs);
    void OpenUri(const QString& uri);

    QString PlaybackStatus() const;
    QString LoopStatus() const;
    void setLoopStatus(const QString& status);
    QVariantMap Metadata() const;
    double Volume() const;
    void setVolume(double volume);
    qlonglong Position() const;
    bool CanGoNext() const;
    bool CanGoPrevious() const;
    bool CanPlay() const;
    bool CanPause() const;
    bool CanSeek() const;

    // The object path of the current track (changes with every track opened).
    QString TrackId() const;

signals:
    void Seeked(qlonglong positionUs);

private:
    struct Snapshot {
        QString status, loop, trackId, title, url;
        qlonglong lengthUs = -1;
        double volume = 0;
        bool canNext = false, canPrevious = false, canPlay = false, canPause = false,
             canSeek = false;
    };
    Snapshot read() const;
    bool hasTrack() const;
    qlonglong lengthUs() const;
    void seekTo(qlonglong positionUs);
    void announce(const char* interface, const QVariantMap& changed);

    core::Player& player_;
    QPointer<QWidget> window_;
    QDBusConnection bus_;
    QStringList mimeTypes_;
    QString serviceName_;
    Snapshot last_;
};

} // namespace orvanta::desktop
