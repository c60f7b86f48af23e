#include "core/Player.h"

#include "core/EnginePlugins.h"
#include "core/OpenFailure.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvanta::core {

namespace {
// How far past a passage's end the listener may be when the loop is set and still go round.
constexpr double kJustPassedSeconds = 0.5;
} // namespace

using engine::ActiveState;
using engine::Attribute;

namespace {
const char* const kAddressTitle = QT_TRANSLATE_NOOP("Player", "网络在线");
} // namespace

Player::Player(Playback& playback, QObject* parent)
    : QObject(parent), playback_(playback), channelEffects_(playback.engine()) {
    ticker_.setInterval(TickMs);
    connect(&ticker_, &QTimer::timeout, this, &Player::tick);
    connect(this, &Player::loopChanged, this, &Player::paceForWatchers);
    connect(this, &Player::trackChanged, this, &Player::paceForWatchers); // it clears the loop
    // The player refills every 24 ms (the effects' float samples are ChannelEffects' to ask for).
    engine().setOption(engine::Option::UpdatePeriod, 24);
    addressDeadline_.setSingleShot(true);
    connect(&addressDeadline_, &QTimer::timeout, this, &Player::addressTimedOut);
}

Player::~Player() {
    // An opening thread posts its result to this object: it must be over before the object
    // goes. The engine's end (shutdown) breaks off its network reads, so this is short then.
    reapAddressThreads(true);
}

void Player::loadAddIns(const std::vector<std::filesystem::path>& folders) {
    audioFilter_ = LoadEnginePlugins(engine(), folders);
}

void Player::fadeOutNow() {
    const engine::Handle stream = playback_.OutputStream();
    if (engine().channelIsActive(stream) == ActiveState::Playing) {
        engine().channelSlideAttribute(stream, Attribute::Volume, 0.0f, CloseFadeMs);
        if (engine().channelIsActive(stream) == ActiveState::Playing)
            QThread::msleep(CloseFadeMs);
    }
}

void Player::shutdown() {
    ticker_.stop();
    forgetPendingAddress();
    fadeOutNow();
    engine().free();
}

// --- tracks ------------------------------------------------------------------------------------

bool Player::hasTrack() const {
    return playback_.TempoChannel() != 0 && playback_.OutputStream() != 0;
}

bool Player::open(const std::string& source, bool isUrl, IfNotOpened ifNotOpened) {
    forgetPendingAddress();
    engine::Handle chain = 0;
    if (ifNotOpened == IfNotOpened::KeepTrack) {
        // Built beside the playing chain, which stays when this one cannot be made.
        engine::ErrorCode why = engine::ErrorCode::Ok;
        chain = OpenDecodingChain(engine(), source, isUrl, &why);
        if (chain == 0) {
            emit openFailed(OpenFailureText(
                QString::fromStdString(isUrl ? source : FileNamePart(source)), why));
            return false;
        }
    }
    return adopt(source, isUrl, chain);
}

void Player::openAddress(const std::string& url, std::function<void()> ifFailed) {
    forgetPendingAddress();
    reapAddressThreads(false);
    const quint64 request = ++addressRequest_;
    pendingAddress_ = url;
    ifAddressFailed_ = std::move(ifFailed);
    auto done = std::make_shared<std::atomic<bool>>(false);
    engine::Engine* engine = &this->engine();
    // The thread ends before this object does (the destructor joins it), so posting to it is
    // safe; a result that arrives after a newer request is freed by addressOpened.
    auto work = [this, engine, url, request, done] {
        engine::ErrorCode why = engine::ErrorCode::Ok;
        const engine::Handle chain = OpenDecodingChain(*engine, url, true, &why);
        QMetaObject::invokeMethod(
            this, [this, request, chain, why] { addressOpened(request, chain, why); },
            Qt::QueuedConnection);
        done->store(true);
    };
    if (addressOpensInline_)
        work();
    else
        addressThreads_.push_back({std::thread(std::move(work)), std::move(done)});
    addressDeadline_.start(addressDeadlineMs_);
    emit connecting(
        QCoreApplication::translate("Player", "正在连接: %1 ...").arg(QString::fromStdString(url)));
}

void Player::addressOpened(quint64 request, engine::Handle chain, engine::ErrorCode why) {
    if (request != addressRequest_ || pendingAddress_.empty()) {
        // Superseded or timed out: nobody waits for it any more.
        if (chain != 0)
            engine().streamFree(chain);
        return;
    }
    const std::string url = std::exchange(pendingAddress_, {});
    const std::function<void()> ifFailed = std::exchange(ifAddressFailed_, {});
    addressDeadline_.stop();
    if (chain == 0) {
        emit openFailed(OpenFailureText(QString::fromStdString(url), why));
        if (ifFailed)
            ifFailed();
        return;
    }
    adopt(url, true, chain);
}

void Player::addressTimedOut() {
    if (pendingAddress_.empty())
        return;
    const std::string url = std::exchange(pendingAddress_, {});
    const std::function<void()> ifFailed = std::exchange(ifAddressFailed_, {});
    ++addressRequest_; // what the thread still brings is freed when it comes
    emit openFailed(OpenFailureText(QString::fromStdString(url), engine::ErrorCode::Network));
    if (ifFailed)
        ifFailed();
}

void Player::forgetPendingAddress() {
    if (pendingAddress_.empty())
        return;
    pendingAddress_.clear();
    ifAddressFailed_ = {};
    ++addressRequest_;
    addressDeadline_.stop();
}

void Player::reapAddressThreads(bool all) {
    for (auto it = addressThreads_.begin(); it != addressThreads_.end();) {
        if (all || it->done->load()) {
            it->thread.join();
            it = addressThreads_.erase(it);
        } else {
            ++it;
        }
    }
}

bool Player::adopt(const std::string& source, bool isUrl, engine::Handle chain) {
    if (hasTrack())
        emit leavingTrack();
    // The old chain goes with its effects; whatever happens next, they are not on it any more.
    channelEffects_.forget();
    // A passage belongs to its track. It goes without loopChanged: that signal means the
    // listener changed this track's loop, and trackChanged tells everyone of the new track.
    loopStart_ = loopEnd_ = -1.0;
    loopPasses_ = 0;
    lastHeard_ = -1.0;
    const bool opened = chain != 0 ? playback_.OpenSource(source, isUrl, chain)
                                   : playback_.OpenSource(source, isUrl);
    if (!opened) {
        const bool hadTrack = !title_.isEmpty();
        playing_ = pauseFadePending_ = stopFadePending_ = false;
        title_.clear();
        playback_.CurrentFileName.clear();
        playback_.TrackSeconds = 0.0;
        // Told before the track's end is announced, so a window knows why it has none.
        emit openFailed(OpenFailureText(
            QString::fromStdString(isUrl ? source : FileNamePart(source)), playback_.OpenError));
        if (hadTrack) {
            emit trackChanged();
            emit stateChanged();
        }
        return false;
    }
    const engine::Handle tempo = playback_.TempoChannel();
    const std::string shown = isUrl ? std::string(kAddressTitle) : source;
    playback_.CurrentFileName = shown;
    playback_.TrackSeconds = engine().channelBytes2Seconds(tempo, engine().channelGetLength(tempo));
    // The shown title follows the interface's language; CurrentFileName stays the same text.
    title_ = isUrl ? QCoreApplication::translate("Player", kAddressTitle)
                   : QString::fromStdString(FileNamePart(shown));
    ++trackNumber_;
    applyTrackLoop();
    // A new track starts forward at its own rate, unless the song is known to want its own.
    reversed_ = false;
    rate_ = static_cast<int>(playback_.SourceInfo().frequency);
    const int ownRate = rate_;
    const EffectSettings before = effects_;
    if (preparer_)
        preparer_(source, isUrl, effects_, rate_);
    // Each switched-on effect is on the new channel before its first block is made.
    channelEffects_.apply(tempo, effects_);
    if (rate_ != ownRate)
        engine().channelSetAttribute(playback_.OutputStream(), Attribute::Frequency,
                                     static_cast<float>(rate_));
    // Started before anyone hears of the track, so listeners see it once, already playing.
    playing_ = false;
    play();
    emit trackChanged();
    emit settingsChanged();
    if (!(effects_ == before))
        emit effectsChanged();
    return true;
}

bool Player::playRow(int row, IfNotOpened ifNotOpened) {
    if (!playlist_ || row < 0 || row >= playlist_->RowCount())
        return false;
    if (ifNotOpened == IfNotOpened::KeepTrack) {
        const int index = playlist_->PlaylistIndex();
        playlist_->SetPlaylistIndex(row);
        if (open(playlist_->EntryPath(row), false, ifNotOpened)) {
            playlist_->SelectRow(row);
            return true;
        }
        playlist_->SetPlaylistIndex(index); // the playing row stays the current one
        return false;
    }
    playlist_->SetPlaylistIndex(row);
    playlist_->SelectRow(row);
    return open(playlist_->EntryPath(row), false);
}

bool Player::onLastRow() const {
    // No highlight counts as the last row too.
    const int selected = playlist_->SelectedRow();
    return !(selected >= 0 && selected < playlist_->RowCount() - 1);
}

int Player::nextRow() const {
    // The step counts from the playing row; a highlight the user moved without playing decides
    // only the wrap test.
    if (onLastRow())
        return 0;
    return std::clamp(playlist_->PlaylistIndex() + 1, 0, playlist_->RowCount() - 1);
}

int Player::previousRow() const {
    const int count = playlist_->RowCount();
    if (playlist_->SelectedRow() > 0)
        return std::clamp(playlist_->PlaylistIndex() - 1, 0, count - 1);
    return count - 1;
}

void Player::next() {
    if (!playlist_ || playlist_->RowCount() == 0)
        return;
    playRow(nextRow());
}

void Player::previous() {
    if (!playlist_ || playlist_->RowCount() == 0)
        return;
    playRow(previousRow());
}

void Player::close() {
    forgetPendingAddress();
    if (!hasTrack())
        return;
    emit leavingTrack();
    loopStart_ = loopEnd_ = -1.0; // told by trackChanged, as in open()
    loopPasses_ = 0;
    fadeOutNow();
    engine().channelStop(playback_.OutputStream());
    engine().channelSetPosition(playback_.TempoChannel(), 0);
    playing_ = pauseFadePending_ = stopFadePending_ = false;
    channelEffects_.forget();
    playback_.CloseSource();
    title_.clear();
    ticker_.stop();
    emit trackChanged();
    emit stateChanged();
}

// --- transport ---------------------------------------------------------------------------------

void Player::play() {
    if (!hasTrack())
        return;
    if (playback_.ExportRunning) {
        // The export is running the VST plug-in on this thread; playing now would run it on the
        // engine's thread at the same time.
        playing_ = false;
        if (playback_.ExportBusyNotice)
            playback_.ExportBusyNotice();
        emit stateChanged();
        return;
    }
    playing_ = true;
    // A play request wins over a pause or stop fade that has not finished yet.
    pauseFadePending_ = false;
    stopFadePending_ = false;
    const engine::Handle stream = playback_.OutputStream();
    engine().channelSetAttribute(stream, Attribute::Volume, 0.0f);
    engine().channelPlay(stream, false);
    engine().channelSlideAttribute(stream, Attribute::Volume, static_cast<float>(volume_) * 0.01f,
                                   FadeMs);
    startTicking();
    emit stateChanged();
}

void Player::pause() {
    if (!hasTrack())
        return;
    playing_ = false;
    pauseFadePending_ = true;
    engine().channelSlideAttribute(playback_.OutputStream(), Attribute::Volume, 0.0f, FadeMs);
    startTicking();
    emit stateChanged();
}

void Player::togglePlay() {
    if (playing_)
        pause();
    else
        play();
}

void Player::stop() {
    if (!hasTrack())
        return;
    stopFadePending_ = true;
    engine().channelSlideAttribute(playback_.OutputStream(), Attribute::Volume, 0.0f, FadeMs);
    startTicking();
    emit stateChanged();
}

Player::Status Player::status() const {
    if (!hasTrack() || stopFadePending_)
        return Status::Stopped;
    if (pauseFadePending_)
        return Status::Paused;
    const ActiveState state = engine().channelIsActive(playback_.OutputStream());
    if (playing_ && (state == ActiveState::Playing || state == ActiveState::Stalled))
        return Status::Playing;
    if (state == ActiveState::Paused)
        return Status::Paused;
    return Status::Stopped;
}

void Player::stopAndRewind() {
    engine().channelStop(playback_.OutputStream());
    engine().channelSetPosition(playback_.TempoChannel(), 0);
    playing_ = false;
    emit stateChanged();
    emit seeked(0.0);
}

// --- the tick ----------------------------------------------------------------------------------

void Player::setWatched(bool watched) {
    watched_ = watched;
    paceForWatchers();
}

void Player::paceForWatchers() {
    // A passage loop counts its passes (and the speed trainer its steps) by what is heard, on
    // the tick: while one is on, the player keeps its usual pace, seen or not.
    const bool relaxed = !watched_ && loopStage() != LoopStage::Looping;
    if (relaxed == relaxed_)
        return;
    relaxed_ = relaxed;
    ticker_.setInterval(relaxed ? UnseenTickMs : TickMs);
    engine().setOption(engine::Option::OutputAhead, relaxed ? UnseenAheadMs : 0);
}

void Player::startTicking() {
    if (!ticker_.isActive())
        ticker_.start();
}

bool Player::trackPlayedOut() const {
    const engine::Handle stream = playback_.OutputStream();
    if (stream == 0)
        return true;
    const ActiveState state = engine().channelIsActive(stream);
    return state == ActiveState::Stalled || state == ActiveState::Stopped;
}

void Player::tick() {
    const engine::Handle stream = playback_.OutputStream();
    float volume = -1.0f;
    if (pauseFadePending_ && engine().channelGetAttribute(stream, Attribute::Volume, volume) &&
        volume == 0.0f) {
        engine().channelPause(stream);
        pauseFadePending_ = false;
        emit stateChanged();
    }
    if (stopFadePending_ && engine().channelGetAttribute(stream, Attribute::Volume, volume) &&
        volume == 0.0f) {
        stopFadePending_ = false;
        stopAndRewind();
    }

    if (playing_ && hasTrack()) {
        countLoopPass();
        const double at = position();
        emit positionChanged(at);
        // The plug-in's musical time: frames of the track, and quarter notes at 120 beats a
        // minute.
        if (clock_)
            clock_->SetTimePosition(playback_.SourceInfo().frequency * at, at * 2.0);
        // The decoder reaching the end is not yet the end of the sound: what the output stream
        // has buffered must be heard first, or every track would lose its ending. The stream
        // reports that by running dry (stalled) or having been stopped.
        if (!trackLoop_ && at == playback_.TrackSeconds && trackPlayedOut())
            advanceAfterTrackEnd();
    }

    if (!playing_ && !pauseFadePending_ && !stopFadePending_)
        ticker_.stop(); // nothing plays or fades: an idle player does no work
}

void Player::advanceAfterTrackEnd() {
    // An address the listener asked for is on its way: it takes over, not the next row.
    if (!playlist_ || playlist_->RowCount() == 0 || addressPending()) {
        stopAndRewind();
        return;
    }
    // A row that does not open is passed over (it says why as it fails); each row is tried at
    // most once, so a list of nothing playable ends instead of going round.
    advancing_ = true;
    const struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{advancing_};
    for (int tried = 0; tried < playlist_->RowCount(); ++tried) {
        if (onLastRow() && !listLoop_) {
            stopAndRewind();
            return;
        }
        if (playRow(nextRow()))
            return;
    }
}

// --- position ----------------------------------------------------------------------------------

double Player::position() const {
    const engine::Handle tempo = playback_.TempoChannel();
    if (tempo == 0)
        return 0.0;
    return engine().channelBytes2Seconds(tempo, engine().channelGetPosition(tempo));
}

void Player::seek(double seconds) {
    if (!hasTrack())
        return;
    const engine::Handle tempo = playback_.TempoChannel();
    engine().channelSetPosition(tempo,
                                engine().channelSeconds2Bytes(tempo, std::max(0.0, seconds)));
    // What was buffered before the seek is dropped, so the seek is heard now.
    playback_.DiscardPending();
    engine().streamFlush(playback_.OutputStream());
    lastHeard_ = -1.0; // a jump, not a pass
    emit seeked(position());
}

void Player::seekBy(double seconds) {
    if (!hasTrack() || !lengthKnown())
        return;
    seek(std::clamp(heardPosition() + seconds, 0.0, length()));
}

double Player::heardPosition() const {
    const engine::Handle tempo = playback_.TempoChannel();
    if (tempo == 0)
        return 0.0;
    return engine().channelBytes2Seconds(tempo, playback_.HeardPosition());
}

// --- the passage loop --------------------------------------------------------------------------

Player::LoopStage Player::loopStage() const {
    if (loopStart_ < 0.0)
        return LoopStage::None;
    return loopEnd_ < 0.0 ? LoopStage::StartSet : LoopStage::Looping;
}

void Player::markLoop() {
    if (!hasTrack())
        return;
    switch (loopStage()) {
    case LoopStage::None:
        loopStart_ = std::clamp(heardPosition(), 0.0, std::max(0.0, length()));
        emit loopChanged();
        break;
    case LoopStage::StartSet:
        setLoop(loopStart_, heardPosition());
        break;
    case LoopStage::Looping:
        clearLoop();
        break;
    }
}

void Player::setLoop(double start, double end) {
    if (!hasTrack() || !lengthKnown() || !std::isfinite(start) || !std::isfinite(end))
        return;
    if (end < start)
        std::swap(start, end);
    const double total = length();
    start = std::clamp(start, 0.0, std::max(0.0, total - MinLoopSeconds));
    end = std::clamp(std::max(end, start + MinLoopSeconds), 0.0, total);
    loopStart_ = start;
    loopEnd_ = end;
    loopPasses_ = 0;
    lastHeard_ = -1.0;
    applyLoopRegion();
    // B set where the listener is (the loop key) lies behind the place the sound is made again
    // from a moment later, which would play on past it: a listener at or just past the end goes
    // round now. One further away has sought out of the passage and plays on.
    const double heard = heardPosition();
    if (reversed_ ? heard <= start && heard > start - kJustPassedSeconds
                  : heard >= end && heard < end + kJustPassedSeconds)
        seek(reversed_ ? end : start);
    emit loopChanged();
}

void Player::clearLoop() {
    if (loopStage() == LoopStage::None)
        return;
    const bool wasLooping = loopStage() == LoopStage::Looping;
    loopStart_ = loopEnd_ = -1.0;
    loopPasses_ = 0;
    if (wasLooping)
        applyLoopRegion();
    emit loopChanged();
}

void Player::applyLoopRegion() {
    const engine::Handle tempo = playback_.TempoChannel();
    if (loopStage() == LoopStage::Looping)
        engine().channelSetLoopRegion(tempo, engine().channelSeconds2Bytes(tempo, loopStart_),
                                      engine().channelSeconds2Bytes(tempo, loopEnd_));
    else
        engine().channelSetLoopRegion(tempo, 0, 0);
    // The sound buffered ahead may already have passed the new end (or wrapped at the old one):
    // it is made again from where the listener is.
    playback_.Rebuffer();
}

void Player::countLoopPass() {
    if (loopStage() != LoopStage::Looping) {
        lastHeard_ = -1.0;
        return;
    }
    const double heard = heardPosition();
    // A wrap is a jump against the direction of play by more than half the passage; a seek
    // clears lastHeard_, so it is never taken for one.
    const double half = (loopEnd_ - loopStart_) / 2.0;
    if (lastHeard_ >= 0.0 && (reversed_ ? heard - lastHeard_ : lastHeard_ - heard) > half) {
        ++loopPasses_;
        emit loopPassed(loopPasses_);
    }
    lastHeard_ = heard;
}

// --- settings ----------------------------------------------------------------------------------

void Player::setVolume(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (percent == volume_)
        return;
    volume_ = percent;
    engine().channelSlideAttribute(playback_.OutputStream(), Attribute::Volume,
                                   static_cast<float>(volume_) * 0.01f, SlideMs);
    emit settingsChanged();
}

void Player::setRate(int hz) {
    rate_ = hz;
    engine().channelSlideAttribute(playback_.OutputStream(), Attribute::Frequency,
                                   static_cast<float>(hz), SlideMs);
    emit settingsChanged();
}

void Player::resetRate() {
    setRate(static_cast<int>(playback_.SourceInfo().frequency));
}

void Player::setReversed(bool reversed) {
    const engine::Handle tempo = playback_.TempoChannel();
    if (tempo == 0) {
        if (reversed_) {
            reversed_ = false;
            emit settingsChanged();
        }
        return;
    }
    reversed_ = reversed;
    engine().channelSetAttribute(engine().tempoGetSource(tempo), Attribute::ReverseDirection,
                                 reversed ? engine::kDirectionReverse : engine::kDirectionForward);
    playback_.SetReversed(reversed);
    lastHeard_ = -1.0;
    // What is buffered still runs the old way: it is made again from where the listener is.
    playback_.Rebuffer();
    emit settingsChanged();
}

void Player::applyTrackLoop() {
    engine().channelFlags(playback_.TempoChannel(), trackLoop_ ? engine::flags::SampleLoop : 0,
                          engine::flags::SampleLoop);
}

void Player::setTrackLoop(bool on) {
    trackLoop_ = on;
    if (on)
        listLoop_ = false;
    applyTrackLoop();
    emit settingsChanged();
}

void Player::setListLoop(bool on) {
    listLoop_ = on;
    if (on && trackLoop_) {
        trackLoop_ = false;
        applyTrackLoop();
    }
    emit settingsChanged();
}

void Player::setEffects(const EffectSettings& effects) {
    if (effects == effects_)
        return;
    effects_ = effects;
    channelEffects_.apply(playback_.TempoChannel(), effects_);
    playback_.Rebuffer();
    emit effectsChanged();
}

void Player::changeTempo(int percent) {
    EffectSettings effects = effects_;
    effects.tempo = std::clamp(effects.tempo + percent, TempoMin, TempoMax);
    setEffects(effects);
}

void Player::changePitch(int semitones) {
    EffectSettings effects = effects_;
    effects.pitch = std::clamp(effects.pitch + semitones, PitchMin, PitchMax);
    setEffects(effects);
}

void Player::resetTempoAndPitch() {
    EffectSettings effects = effects_;
    effects.tempo = effects.pitch = effects.cents = 0;
    setEffects(effects);
}

} // namespace orvanta::core
