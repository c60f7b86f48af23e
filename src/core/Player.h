#pragma once
// The player: everything that decides what is heard, without a window. It opens a file or an
// address and starts it, plays, pauses and stops with their fades, walks the playlist (next,
// previous, the advance at a track's end), seeks, and keeps the volume, the playback rate, the
// direction, the two loops and the effect settings. Every caller (the main window, the playlist
// window, the URL window, MPRIS, the command line, the hand-over from a second copy, the exit
// signals and the session's end) drives it through these calls and follows it through its signals.
//
// Fades: play starts the stream at volume 0 and slides it to the volume in 650 ms; pause and stop
// slide it to 0 in 650 ms and only then pause or stop the stream (a play in the meantime wins).
// The player's own tick (every 50 ms, only while something plays or fades) finishes the fades,
// notices a track that has been heard to its end, and feeds the hosted plug-in's clock.
//
// Threading: UI thread only. Under it, Playback's procedure runs on the engine's update thread.

#include "core/EffectSettings.h"
#include "core/EnginePlugins.h"
#include "core/Playback.h"
#include "core/PlaylistAccess.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace orvanta::core {

// The hosted plug-in's musical time, fed while a track plays.
class PluginClock {
public:
    virtual ~PluginClock() = default;
    // samplePos: position in frames of the track; ppqPos: position in quarter notes.
    virtual void SetTimePosition(double samplePos, double ppqPos) = 0;
};

class Player : public QObject {
    Q_OBJECT
public:
    enum class Status { Stopped, Paused, Playing };

    static constexpr int FadeMs = 650;
    static constexpr int CloseFadeMs = 350;
    static constexpr int SlideMs = 250; // volume and rate changes
    static constexpr int TickMs = 50;
    // While no window can be seen: the tick's period, and what the output may hold ahead.
    static constexpr int UnseenTickMs = 200;
    static constexpr int UnseenAheadMs = 250;

    // Sets the engine's options the player needs (its update period; float samples for the
    // effects come with its ChannelEffects).
    explicit Player(Playback& playback, QObject* parent = nullptr);
    ~Player() override;

    Playback& playback() const { return playback_; }
    engine::Engine& engine() const { return playback_.engine(); }

    // Loads the engine add-ins of the folders (in order); afterwards audioFilter() is the file
    // dialogs' filter for what the engine opens (without add-ins: the built-in formats).
    void loadAddIns(const std::vector<std::filesystem::path>& folders);
    void loadAddIns(const std::filesystem::path& folder) {
        loadAddIns(std::vector<std::filesystem::path>{folder});
    }
    const std::string& audioFilter() const { return audioFilter_; }
    // The end: fades out what plays (350 ms) and shuts the engine down.
    void shutdown();

    void setPlaylist(PlaylistAccess* playlist) { playlist_ = playlist; }
    PlaylistAccess* playlist() const { return playlist_; }
    // The playlist's rows changed (told by its owner), so whether next and previous can go
    // anywhere may have changed.
    void playlistEdited() { emit playlistChanged(); }
    void setPluginClock(PluginClock* clock) { clock_ = clock; }
    // Whether a window of the program can be seen. While none can, no control can be touched
    // but through the desktop (media keys, MPRIS): the output holds more sound ahead and wakes
    // a few times a second instead of eighty, and the tick comes less often. A seek is still
    // heard at once; a pause, a volume change or another track comes after what the output
    // holds (at most UnseenAheadMs). Seen again, the output goes back to its short latency as
    // what it holds plays out. While a passage loop is on nothing of this changes: its passes
    // are counted by what is heard.
    void setWatched(bool watched);

    // Asked after a track opened and before its first sound is made, with the effect settings and
    // the rate (Hz) it would start with; the per-song memory puts a song's own values there.
    using TrackPreparer =
        std::function<void(const std::string& source, bool isUrl, EffectSettings&, int& rateHz)>;
    void setTrackPreparer(TrackPreparer preparer) { preparer_ = std::move(preparer); }

    // --- tracks ---
    // What a file that does not open does to the track that plays: the listener's own choice
    // (a row, next, a drop) leaves no track; what comes from outside (the command line, a second
    // copy, MPRIS) leaves the playing track alone.
    enum class IfNotOpened { DropTrack, KeepTrack };
    // Opens a file or an address and plays it from the start with a fade-in, here and now.
    // False when it does not open (openFailed says why). A pending address is given up.
    bool open(const std::string& source, bool isUrl,
              IfNotOpened ifNotOpened = IfNotOpened::DropTrack);
    // Opens an address without blocking this thread: the connection and the decoder's first
    // reads run on a thread of their own, and `connecting` is told at once. The result is
    // taken on this thread: it plays like open(), or openFailed says why and what plays goes
    // on, and `ifFailed` runs (not when superseded). A later open (or close) supersedes it;
    // after the deadline it counts as failed.
    void openAddress(const std::string& url, std::function<void()> ifFailed = {});
    bool addressPending() const { return !pendingAddress_.empty(); }
    static constexpr int AddressDeadlineMs = 15000;
    // For tests: the deadline, and opening on this thread (the result still comes later, from
    // the event loop) for an engine that is not made to be called from two threads.
    void setAddressDeadline(int ms) { addressDeadlineMs_ = ms; }
    void setAddressOpensInline(bool inlineOpens) { addressOpensInline_ = inlineOpens; }
    // Makes the row the current one, highlights it and opens its path (with KeepTrack only
    // when it opens).
    bool playRow(int row, IfNotOpened ifNotOpened = IfNotOpened::DropTrack);
    void next();
    void previous();
    // Fades out quickly, stops and forgets the track.
    void close();
    bool hasTrack() const;

    // --- transport ---
    void play();
    void pause();
    void togglePlay();
    void stop();
    // The listener wants it to play (also while a stop fades); the play button shows "暂停" while
    // this or a pause fade is on.
    bool wantsToPlay() const { return playing_; }
    bool pauseFadePending() const { return pauseFadePending_; }
    bool stopFadePending() const { return stopFadePending_; }
    Status status() const;

    // --- position, in seconds of the track ---
    double position() const;
    double length() const { return playback_.TrackSeconds; }
    // Whole track length known (not an endless stream).
    bool lengthKnown() const { return length() > 0.0 && length() < 2.0e6; }
    // Goes there at once: what was buffered is dropped, so the jump is heard now.
    void seek(double seconds);
    // Seeks from where the listener is by `seconds` (back when negative), held inside the track.
    void seekBy(double seconds);
    // Where the listener is: the sound coming out now (position() runs ahead of it by what the
    // output has buffered).
    double heardPosition() const;

    // --- the passage loop (A-B) ---
    // A passage of the track plays over and over without a gap, at any tempo, pitch and rate,
    // and from B down to A when played backwards. A seek outside it leaves it set (a play past
    // its end goes on); it ends when cleared or when another track opens.
    static constexpr double MinLoopSeconds = 0.1;
    enum class LoopStage { None, StartSet, Looping };
    LoopStage loopStage() const;
    double loopStart() const { return loopStart_; } // seconds; meaningful from StartSet on
    double loopEnd() const { return loopEnd_; }     // seconds; meaningful while Looping
    // The loop key: the first press sets A where the listener is, the second sets B there and
    // starts the loop, the third clears it.
    void markLoop();
    // Loops [start, end] (swapped when given the other way round, held inside the track and at
    // least MinLoopSeconds long); what was buffered is made again, so the wrap is heard.
    void setLoop(double start, double end);
    void clearLoop();
    // Completed passes since the loop was set (counted when the listener hears the wrap).
    int loopPasses() const { return loopPasses_; }

    // --- settings ---
    int volume() const { return volume_; } // percent
    void setVolume(int percent);
    int rate() const { return rate_; } // Hz the track is played at
    void setRate(int hz);
    void resetRate(); // back to the track's own rate
    bool reversed() const { return reversed_; }
    void setReversed(bool reversed);
    bool trackLoop() const { return trackLoop_; }
    void setTrackLoop(bool on); // switches the list loop off
    bool listLoop() const { return listLoop_; }
    void setListLoop(bool on); // switches the track loop off
    const EffectSettings& effects() const { return effects_; }
    // Puts the settings on the playing chain (and on every track opened later) and makes the
    // buffered sound again, so the change is heard at once.
    void setEffects(const EffectSettings& effects);
    const ChannelEffects& channelEffects() const { return channelEffects_; }
    // Steps of the keyboard: tempo in percent and pitch in semitones, held to their ranges; and
    // both back to none (the fine pitch with them; the reference pitch is a tuning and stays).
    void changeTempo(int percent);
    void changePitch(int semitones);
    void resetTempoAndPitch();

    // --- the open track ---
    // What the display shows: the file name, or "网络在线" for an address; "" without a track.
    const QString& title() const { return title_; }
    // True while the advance at a track's end opens the next row (and passes over rows that do
    // not open).
    bool advancing() const { return advancing_; }
    // Counts the tracks opened: a new number is a new track.
    quint64 trackNumber() const { return trackNumber_; }

    // Asks whoever owns the program's end (the main window) to end it the orderly way.
    void requestQuit() { emit quitRequested(); }

    // The tick's work; public so tests can drive it without waiting.
    void tick();
    // Whether the tick runs (only while something plays or fades).
    bool ticking() const { return ticker_.isActive(); }

signals:
    void stateChanged(); // play, pause, stop, fades finished, track closed
    void trackChanged(); // a track opened (or closed)
    void leavingTrack(); // the open track is about to go (another opens, or a close)
    // A file or address did not open: "无法打开: <name> (<reason>)". Emitted before the
    // trackChanged that says the previous track is gone.
    void openFailed(const QString& text);
    // An address is being opened: "正在连接: <address> ...", until trackChanged or openFailed.
    void connecting(const QString& text);
    void positionChanged(double); // every tick while a track plays
    void seeked(double);          // a jump of the position (seek, a new direction)
    void settingsChanged();       // volume, rate, direction, loops
    void effectsChanged();
    void playlistChanged();
    void quitRequested();
    // The listener set A, set or moved the loop, or cleared it (a new track clears it silently:
    // trackChanged says so).
    void loopChanged();
    void loopPassed(int passes); // the listener heard the loop wrap

private:
    void paceForWatchers();
    // Puts a built chain (or, with chain 0, one built here) in place and plays it.
    bool adopt(const std::string& source, bool isUrl, engine::Handle chain);
    void addressOpened(quint64 request, engine::Handle chain, engine::ErrorCode why);
    void addressTimedOut();
    void forgetPendingAddress();
    void reapAddressThreads(bool all);
    void startTicking();
    // Fades what plays out in CloseFadeMs and waits for it (closing, the program's end).
    void fadeOutNow();
    bool onLastRow() const;
    void applyTrackLoop();
    void stopAndRewind();
    void advanceAfterTrackEnd();
    bool trackPlayedOut() const;
    // The row after (or before) the playing one, wrapped and always inside the list.
    int nextRow() const;
    int previousRow() const;
    void applyLoopRegion();
    void countLoopPass();

    Playback& playback_;
    PlaylistAccess* playlist_ = nullptr;
    TrackPreparer preparer_;
    PluginClock* clock_ = nullptr;
    ChannelEffects channelEffects_;
    EffectSettings effects_;
    std::string audioFilter_ = BuildAudioFilter({});
    QTimer ticker_;
    QString title_;
    quint64 trackNumber_ = 0;
    bool playing_ = false;
    bool watched_ = true;  // a window of the program can be seen
    bool relaxed_ = false; // the unwatched pace is in force
    bool pauseFadePending_ = false;
    bool stopFadePending_ = false;
    int volume_ = 100;
    int rate_ = 44100;
    bool reversed_ = false;
    bool trackLoop_ = false;
    bool listLoop_ = false;
    double loopStart_ = -1.0, loopEnd_ = -1.0; // seconds; below 0: not set
    int loopPasses_ = 0;
    double lastHeard_ = -1.0; // the heard position at the previous tick; below 0: unknown
    bool advancing_ = false;

    struct AddressThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<AddressThread> addressThreads_;
    std::string pendingAddress_; // empty: none pending
    std::function<void()> ifAddressFailed_;
    bool addressOpensInline_ = false;
    quint64 addressRequest_ = 0; // the newest request; a result of an older one is freed
    QTimer addressDeadline_;
    int addressDeadlineMs_ = AddressDeadlineMs;
};

} // namespace orvanta::core
