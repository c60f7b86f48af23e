#pragma once
// The player on the desktop's session bus as an MPRIS 2 media player (the root and the player
// interface at /org/mpris/MediaPlayer2), so media keys, sound menus and panel applets can see and
// drive it. Every method goes through the main window's own handlers (play, pause, stop, next,
// previous, the position slider, the volume slider, the loop commands), so fades, loops and the
// playlist rules are the same as with the mouse.
//
// The main window has no change notifications of its own, so the properties are read from it on
// a 200 ms timer (and at once after each method) and PropertiesChanged is sent for those that
// changed. Position is read when asked and is not announced, as the interface wants; Seeked is
// sent after Seek and SetPosition, and whenever the position is found more than a second away
// from where steady playing would have brought it (a seek in the window, a change of speed).
//
// An idle player costs nothing, so the timer rests once nothing changed for a second while the
// main window's display timers rest too (nothing plays, nothing fades). While the player rests its
// state changes only through the user or a method: a tick of the display's position timer, any
// click, key, wheel turn or drop in the program, and every method wake it again.
//
// Threading: UI thread only. Qt D-Bus delivers calls on the UI thread.

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

namespace orvanta::core {
class TFormMain;
class PlaylistAccess;
} // namespace orvanta::core

namespace orvanta::desktop {

class Mpris : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
    static constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

    // Registers on the connection; without a connected bus the object stays idle and the player
    // runs as before. supportedMimeTypes is what the desktop entry lists.
    Mpris(core::TFormMain& main, core::PlaylistAccess& playlist, QDBusConnection bus,
          QStringList supportedMimeTypes, QObject* parent = nullptr);
    ~Mpris() override;

    // The bus name taken ("org.mpris.MediaPlayer2.orvanta", or with ".instance<pid>" added when a
    // copy with another home folder holds that), empty when not on a bus.
    const QString& serviceName() const { return serviceName_; }

    // Reads the main window now and announces what changed since the last time.
    void refresh();
    // Whether the properties are being watched (false while the player rests).
    bool polling() const { return poll_.isActive(); }
    // The address of a stream just opened, shown as the track's URL while that stream plays (the
    // main window knows such a track only by its fixed title).
    void noteStreamAddress(const QString& address);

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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void wakePoll();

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

    core::TFormMain& main_;
    core::PlaylistAccess& playlist_;
    QDBusConnection bus_;
    QStringList mimeTypes_;
    QString serviceName_;
    QTimer poll_;
    int quietPolls_ = 0; // refreshes in a row that found nothing changed while the display rested
    Snapshot last_;
    qlonglong lastPositionUs_ = 0;
    QString streamAddress_;
    quint32 streamTempo_ = 0;
    QElapsedTimer sinceLastPosition_;
    // The track counter: a new tempo channel is a new track.
    mutable quint32 seenTempo_ = 0;
    mutable quint64 trackNumber_ = 0;
};

} // namespace orvanta::desktop
