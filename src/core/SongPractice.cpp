#include "core/SongPractice.h"

#include "core/Player.h"

#include <QFileInfo>

#include <cmath>

namespace orvanta::core {

namespace {
constexpr int kPinSettleMs = 400;
// Within this much of the end a song counts as heard to its end: it starts from the top again.
constexpr double kEndMarginSeconds = 2.0;
} // namespace

double PutPinnedValues(const PinnedValues& pinned, EffectSettings& effects) {
    auto whole = [](double value, int low, int high) {
        return std::isfinite(value) ? std::clamp(static_cast<int>(std::lround(value)), low, high)
                                    : 0;
    };
    effects.tempo = whole(pinned.tempo, TempoMin, TempoMax);
    effects.pitch = whole(pinned.pitch, PitchMin, PitchMax);
    effects.cents = whole(pinned.cents, CentsMin, CentsMax);
    // the rate is kept as the change from the song's own (0: its own rate)
    return std::isfinite(pinned.rate) && pinned.rate > -0.9 && pinned.rate < 9.0 ? 1.0 + pinned.rate
                                                                                 : 1.0;
}

SongPractice::SongPractice(Player& player, SongMemory& memory, QObject* parent)
    : QObject(parent), player_(player), memory_(memory) {
    player_.setTrackPreparer([this](const std::string& source, bool isUrl, EffectSettings& effects,
                                    int& rateHz) { prepare(source, isUrl, effects, rateHz); });
    pinWriter_.setSingleShot(true);
    pinWriter_.setInterval(kPinSettleMs);
    connect(&pinWriter_, &QTimer::timeout, this, [this] {
        if (pinned_ && !song_.isEmpty())
            memory_.setPinned(song_, current());
    });
    // A write costs a few fsyncs on the window thread: the place is kept when the listener
    // leaves it (pause, stop, another song, the end), not while it plays.
    connect(&player_, &Player::stateChanged, this, [this] {
        if (player_.status() != Player::Status::Playing)
            savePosition();
    });
    connect(&player_, &Player::leavingTrack, this, &SongPractice::savePosition);
    connect(&player_, &Player::trackChanged, this, &SongPractice::trackOpened);
    connect(&player_, &Player::loopChanged, this, &SongPractice::loopEdited);
    connect(&player_, &Player::effectsChanged, this, &SongPractice::valuesEdited);
    connect(&player_, &Player::settingsChanged, this, &SongPractice::valuesEdited);
}

SongPractice::~SongPractice() {
    player_.setTrackPreparer({});
}

PinnedValues SongPractice::current() const {
    const EffectSettings& effects = player_.effects();
    const double own = player_.playback().SourceInfo().frequency;
    return {static_cast<double>(effects.tempo), static_cast<double>(effects.pitch),
            static_cast<double>(effects.cents), own > 0 ? player_.rate() / own - 1.0 : 0.0};
}

// Runs inside Player::open, after the new track opened and before its first sound: the song's
// own values go on here, so not a block of it plays with the others.
void SongPractice::prepare(const std::string& source, bool isUrl, EffectSettings& effects,
                           int& rateHz) {
    // The song being left told its position when the player left it (leavingTrack).
    if (pinWriter_.isActive()) {
        pinWriter_.stop();
        if (pinned_ && !song_.isEmpty())
            memory_.setPinned(song_, current());
    }
    song_ = isUrl ? QString() : QFileInfo(QString::fromStdString(source)).absoluteFilePath();
    opened_ = song_.isEmpty() ? SongRecord{} : memory_.find(song_);
    pinned_ = opened_.pinned.has_value();
    if (pinned_) {
        if (!globals_)
            globals_ = effects;
        rateHz = static_cast<int>(std::lround(rateHz * PutPinnedValues(*opened_.pinned, effects)));
    } else if (globals_) {
        effects.tempo = globals_->tempo;
        effects.pitch = globals_->pitch;
        effects.cents = globals_->cents;
        globals_.reset();
    }
}

void SongPractice::trackOpened() {
    if (!player_.hasTrack()) {
        song_.clear();
        pinned_ = false;
        emit changed();
        return;
    }
    if (!song_.isEmpty()) {
        if (opened_.loop && opened_.loop->valid())
            player_.setLoop(opened_.loop->start, opened_.loop->end);
        if (resume_ && opened_.lastPosition && player_.lengthKnown() &&
            *opened_.lastPosition < player_.length() - kEndMarginSeconds)
            player_.seek(*opened_.lastPosition);
    }
    emit changed();
}

void SongPractice::loopEdited() {
    if (song_.isEmpty())
        return;
    switch (player_.loopStage()) {
    case Player::LoopStage::Looping:
        memory_.setLoop(song_, LoopRegion{player_.loopStart(), player_.loopEnd()});
        break;
    case Player::LoopStage::None:
        memory_.setLoop(song_, std::nullopt);
        break;
    case Player::LoopStage::StartSet:
        break; // half a loop is not kept
    }
}

void SongPractice::valuesEdited() {
    if (pinned_ && !song_.isEmpty())
        pinWriter_.start();
}

void SongPractice::setPinned(bool on) {
    if (song_.isEmpty() || on == pinned_)
        return;
    pinned_ = on;
    if (on) {
        // What the listener had until now is what other songs get.
        globals_ = player_.effects();
        memory_.setPinned(song_, current());
    } else {
        pinWriter_.stop();
        memory_.setPinned(song_, std::nullopt);
    }
    emit changed();
}

void SongPractice::setResume(bool on) {
    resume_ = on;
}

void SongPractice::savePosition() {
    if (song_.isEmpty() || !resume_ || !player_.hasTrack())
        return;
    const double at = player_.heardPosition();
    if (player_.lengthKnown() && at >= player_.length() - kEndMarginSeconds)
        memory_.setLastPosition(song_, std::nullopt);
    else
        memory_.setLastPosition(song_, at);
}

void SongPractice::finish() {
    savePosition();
    if (pinWriter_.isActive()) {
        pinWriter_.stop();
        memory_.setPinned(song_, current());
    }
    if (globals_) {
        EffectSettings effects = player_.effects();
        effects.tempo = globals_->tempo;
        effects.pitch = globals_->pitch;
        effects.cents = globals_->cents;
        globals_.reset();
        const bool wasPinned = pinned_;
        pinned_ = false; // the change below is not the song's
        player_.setEffects(effects);
        pinned_ = wasPinned;
    }
}

} // namespace orvanta::core
