#pragma once
// What the player remembers of each song for practising, kept in a SongMemory: the passage loop
// (always), the tempo, pitch and rate when the listener pins them to the song, and the last
// position when resuming is on. A pinned song opens with its own values before its first sound;
// the next song that is not pinned gets back the values the listener had before (the global
// ones), and those are what the settings file keeps at exit.
//
// Threading: UI thread only (it follows the player's signals and answers its track preparer).

#include "core/EffectSettings.h"
#include "core/SongMemory.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>
#include <string>

namespace orvanta::core {

class Player;

// Puts a pinned song's own tempo, pitch and cents on `effects` (held to their ranges) and gives
// the factor its rate is played at (1 for its own rate).
double PutPinnedValues(const PinnedValues& pinned, EffectSettings& effects);

class SongPractice : public QObject {
    Q_OBJECT
public:
    // `memory` and `player` must outlive this. It becomes the player's track preparer.
    SongPractice(Player& player, SongMemory& memory, QObject* parent = nullptr);
    ~SongPractice() override;

    // The open song (a file; addresses are not remembered), or "".
    const QString& song() const { return song_; }

    bool pinned() const { return pinned_; }
    // Pins the current tempo, pitch, cents and rate to the open song, or forgets them. Unpinning
    // leaves the sound as it is; the next song gets the global values back.
    void setPinned(bool on);

    bool resume() const { return resume_; }
    // Whether a song starts where the listener left it (off by default).
    void setResume(bool on);

    // Writes what is pending (the position, pinned values being changed) and, when a pinned song
    // plays, puts the global values back on the player, so what the windows save at exit is the
    // listener's global choice. Called once at the program's end, before the windows save.
    void finish();

signals:
    void changed(); // a song opened, pinned or unpinned

private:
    void prepare(const std::string& source, bool isUrl, EffectSettings& effects, int& rateHz);
    void trackOpened();
    void loopEdited();
    void valuesEdited();
    void savePosition();
    PinnedValues current() const;

    Player& player_;
    SongMemory& memory_;
    QString song_;
    bool pinned_ = false;
    bool resume_ = false;
    // What the song's record held when it opened (loop and position are put on after the open).
    SongRecord opened_;
    // The listener's own tempo, pitch and cents while a pinned song plays over them.
    std::optional<EffectSettings> globals_;
    QTimer pinWriter_; // pinned values are written once a change has settled
};

} // namespace orvanta::core
