#include "core/Playback.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace orvanta::core {

using engine::Handle;

Playback::Playback(engine::Engine& engine) : engine_(engine) {}

Playback::~Playback() {
    CloseSource();
}

void Playback::CloseSource() {
    // The stream goes first: once it is freed its procedure no longer reads the tempo channel.
    const Handle stream = outputStream_.exchange(0);
    if (stream != 0)
        engine_.streamFree(stream);
    const Handle tempo = tempoChannel_.exchange(0);
    if (tempo != 0)
        engine_.streamFree(tempo);
}

bool Playback::OpenSource(const std::string& path, bool isUrl) {
    CloseSource();
    return OpenSource(path, isUrl, OpenDecodingChain(engine_, path, isUrl, &OpenError));
}

bool Playback::OpenSource(const std::string& path, bool isUrl, Handle chain) {
    CloseSource();
    // No procedure runs now, so the buffers are ours. What an earlier track left in the overflow
    // buffer must not be played into this one.
    overflowCount_ = 0;
    delivered_ = 0;
    originCount_ = 0;
    heard_.store(kNothingHeard, std::memory_order_relaxed);
    reversed_.store(false, std::memory_order_relaxed);
    rebufferWanted_.store(false, std::memory_order_relaxed);
    lastRebuffer_.store(0);

    const Handle tempo = chain;
    if (tempo == 0)
        return false;
    OpenError = engine::ErrorCode::Ok;
    SourceName = path;
    SourceIsUrl = isUrl;
    tempoChannel_.store(tempo, std::memory_order_release);

    engine::ChannelInfo info;
    engine_.channelGetInfo(tempo, info);
    sourceInfo_ = info;
    channelCount_ = std::max<int>(2, static_cast<int>(std::min<std::uint32_t>(info.channels, 64)));

    // Every source reaches us as 16-bit samples, 8-bit files included, so every source gets an
    // output stream (an 8-bit file used to open and then stay silent).
    const Handle stream =
        engine_.streamCreate(info.frequency, info.channels, 0, &Playback::OutputStreamProc, this);
    if (stream == 0) {
        // A format no output stream takes is refused here, not opened as a silent track.
        CloseSource();
        OpenError = engine::ErrorCode::Format;
        return false;
    }
    outputStream_.store(stream, std::memory_order_release);
    return true;
}

Handle OpenDecodingChain(engine::Engine& engine, const std::string& name, bool isUrl,
                         engine::ErrorCode* error) {
    engine::ErrorCode why = engine::ErrorCode::Ok;
    const auto failed = [&](engine::ErrorCode code) {
        if (error)
            *error = code;
        return Handle{0};
    };
    Handle decoder = isUrl ? engine.streamCreateUrl(name, 0, engine::flags::DecoderFlags)
                           : engine.streamCreateFile(name, 0, 0, engine::flags::DecoderFlags);
    if (decoder == 0) {
        why = engine.errorGetCode();
        // An address that could not be reached is not tried again as a module: that would
        // spend the whole wait a second time.
        if (isUrl && why == engine::ErrorCode::Network)
            return failed(why);
        decoder = engine.musicLoad(name, 0, 0, engine::flags::ModuleFlags, 0);
        if (decoder == 0 && why == engine::ErrorCode::FileFormat)
            why = engine.errorGetCode();
    }
    if (decoder == 0)
        return failed(why);
    const Handle reverse =
        engine.reverseCreate(decoder, ReverseBlockSeconds, engine::flags::StageFlags);
    if (reverse == 0) {
        why = engine.errorGetCode();
        engine.streamFree(decoder);
        return failed(why);
    }
    const Handle tempo = engine.tempoCreate(reverse, engine::flags::StageFlags);
    if (tempo == 0) {
        why = engine.errorGetCode();
        engine.streamFree(reverse); // frees the decoder with it
        return failed(why);
    }
    if (error)
        *error = engine::ErrorCode::Ok;
    // The reverse stage starts out backwards; a track starts forward.
    engine.channelSetAttribute(reverse, engine::Attribute::ReverseDirection,
                               engine::kDirectionForward);
    return tempo;
}

std::uint32_t Playback::OutputStreamProc(Handle, void* buffer, std::uint32_t length, void* user) {
    return static_cast<Playback*>(user)->Fill(static_cast<std::uint8_t*>(buffer), length);
}

std::uint32_t Playback::Fill(std::uint8_t* buffer, std::uint32_t length) noexcept {
    std::uint8_t* cursor = buffer;
    std::int64_t remaining = length;
    if (discardOverflow_.exchange(false, std::memory_order_acq_rel)) {
        // A seek: what was made before it no longer tells where the listener is, so a re-make
        // asked for right after it starts from the new place, not from before the seek.
        overflowCount_ = 0;
        originCount_ = 0;
        heard_.store(kNothingHeard, std::memory_order_release);
    }
    if (rebufferWanted_.load(std::memory_order_acquire)) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        const std::chrono::steady_clock::duration last{lastRebuffer_.load()};
        if (now - last >= RebufferSpacing) {
            // A slider being dragged asks many times; one re-make per spacing keeps the sound
            // from stuttering, and the last request is always served.
            rebufferWanted_.store(false, std::memory_order_release);
            lastRebuffer_.store(now.count());
            RebufferNow();
        }
    }

    if (overflowCount_ > 0) {
        const std::int32_t k =
            static_cast<std::int32_t>(std::min<std::int64_t>(overflowCount_, remaining));
        std::memcpy(cursor, overflow_.data(), static_cast<std::size_t>(k));
        overflowCount_ -= k;
        if (overflowCount_ > 0)
            std::memmove(overflow_.data(), overflow_.data() + k,
                         static_cast<std::size_t>(overflowCount_));
        cursor += k;
        remaining -= k;
    }

    const Handle tempo = tempoChannel_.load(std::memory_order_acquire);
    const int channels = channelCount_;
    const std::int32_t frameBytes = 2 * channels;
    auto* samples = reinterpret_cast<std::int16_t*>(workBlock_.data());

    while (remaining > 0) {
        const std::uint64_t from = engine_.channelGetPosition(tempo);
        std::int32_t got = engine_.channelGetData(tempo, workBlock_.data(), FetchSize);
        // A negative result is the end of the data or an error. A read that gives nothing
        // without an error (a network stream still buffering) ends this call too instead of
        // spinning; the engine asks again on its next update.
        if (got <= 0)
            break;
        got = std::min(got, static_cast<std::int32_t>(FetchSize));

        StageBlock block{samples, got / frameBytes, WorkBlockBytes / frameBytes, channels,
                         static_cast<int>(sourceInfo_.frequency)};
        runStages(block);
        got = block.frames * frameBytes;

        BlockOrigin& origin = origins_[originHead_ = (originHead_ + 1) % origins_.size()];
        originCount_ = std::min(originCount_ + 1, origins_.size());
        std::uint64_t to = engine_.channelGetPosition(tempo);
        // A block in which a passage loop wrapped ran from `from` to the passage's end and on
        // from its start to `to`: it is taken as heard at `to`, so the listener's place is never
        // before the wrap once the wrap is heard (a re-buffer then goes on from the start, where
        // going back to `from` would play the passage's end again).
        const bool wrapped = reversed_.load(std::memory_order_relaxed) ? to > from : to < from;
        origin = {delivered_ + static_cast<std::uint64_t>(cursor - buffer),
                  static_cast<std::uint32_t>(got), wrapped ? to : from, to};

        if (got > remaining) {
            const auto r = static_cast<std::int32_t>(remaining);
            std::memcpy(cursor, workBlock_.data(), static_cast<std::size_t>(r));
            std::memcpy(overflow_.data(), workBlock_.data() + r, static_cast<std::size_t>(got - r));
            overflowCount_ = got - r;
            remaining = 0;
        } else {
            std::memcpy(cursor, workBlock_.data(), static_cast<std::size_t>(got));
            cursor += got;
            remaining -= got;
        }
    }
    const auto written = static_cast<std::uint32_t>(static_cast<std::int64_t>(length) - remaining);
    delivered_ += written;
    // What the listener hears now: the stream has played all it was given but what it holds.
    const std::int32_t unheard = engine_.channelGetData(
        outputStream_.load(std::memory_order_acquire), nullptr, engine::kDataAvailable);
    if (unheard >= 0 && originCount_ > 0)
        heard_.store(SourcePositionAt(delivered_ - std::min<std::uint64_t>(delivered_, unheard)),
                     std::memory_order_release);
    return written;
}

std::uint64_t Playback::SourcePositionAt(std::uint64_t delivered) const {
    // the newest block that had begun to land by then
    for (std::size_t n = 0, i = originHead_; n < originCount_;
         ++n, i = (i + origins_.size() - 1) % origins_.size()) {
        const BlockOrigin& o = origins_[i];
        if (o.at > delivered && n + 1 < originCount_)
            continue;
        const double part =
            o.bytes == 0 ? 0.0
                         : std::clamp(static_cast<double>(delivered) - static_cast<double>(o.at),
                                      0.0, static_cast<double>(o.bytes)) /
                               o.bytes;
        const double at = static_cast<double>(o.from) +
                          (static_cast<double>(o.to) - static_cast<double>(o.from)) * part;
        const std::uint64_t frameBytes = std::max<std::uint32_t>(1, sourceInfo_.channels) * 2;
        const auto bytes = static_cast<std::uint64_t>(std::max(0.0, std::round(at)));
        return bytes - bytes % frameBytes;
    }
    return engine_.channelGetPosition(tempoChannel_.load(std::memory_order_acquire));
}

std::uint64_t Playback::HeardPosition() const {
    const std::uint64_t heard = heard_.load(std::memory_order_acquire);
    if (heard != kNothingHeard)
        return heard;
    return engine_.channelGetPosition(tempoChannel_.load(std::memory_order_acquire));
}

void Playback::Rebuffer() {
    rebufferWanted_.store(true, std::memory_order_release);
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    if (now - std::chrono::steady_clock::duration{lastRebuffer_.load()} >= RebufferAtOnceAfter)
        engine_.streamUpdate(outputStream_.load(std::memory_order_acquire)); // not a period later
}

void Playback::RebufferNow() {
    const Handle stream = outputStream_.load(std::memory_order_acquire);
    const Handle tempo = tempoChannel_.load(std::memory_order_acquire);
    const std::int32_t unheard = engine_.channelGetData(stream, nullptr, engine::kDataAvailable);
    if (stream == 0 || tempo == 0 || unheard < 0 || (unheard == 0 && overflowCount_ == 0))
        return; // nothing made with the old setting is waiting
    const std::uint64_t heard = delivered_ - std::min<std::uint64_t>(delivered_, unheard);
    engine_.channelSetPosition(tempo, SourcePositionAt(heard));
    overflowCount_ = 0;
    // From inside the procedure: everything written before this call goes, after a fade-out of
    // what is playing now; what this call writes (made anew from `heard` on) follows it.
    engine_.streamFlush(stream);
}

std::string FileNamePart(const std::string& name) {
    const std::size_t cut = name.find_last_of("\\/:");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

} // namespace orvanta::core
