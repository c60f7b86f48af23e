/*
 * Routes engine calls to one of two parts: DecodingChannels for sources, stages, add-ins, DSP and
 * effects, and OutputSystem for the device and user streams. Calls that take either kind of handle
 * ask output_->ownsStream() first and fall back to the decoding side, while attribute calls are
 * routed by the attribute itself. Options are clamped and stored here in options_, which both
 * parts were given at construction. Conversions between bytes and seconds are worked out here from
 * a channel's ChannelInfo. Teardown runs in a fixed order: output, channels, add-ins.
 */
#include "engine/AudioEngine.h"

#include "engine/decode/DecodingChannels.h"
#include "engine/output/OutputSystem.h"

#include <algorithm>
#include <cmath>

namespace orvanta::engine {

namespace {
// Minor and revision numbers of this build; only the high 16 bits are an interface promise.
constexpr std::uint32_t kVersion = (kInterfaceLevel << 16) | 0x0100;

// Picks the part by attribute, not by handle: Volume on a decoding handle still goes to the output
// side, and Tempo on a user stream to the decoding side.
bool isStreamAttribute(Attribute a) {
    return a == Attribute::Frequency || a == Attribute::Volume;
}
} // namespace

AudioEngine::AudioEngine()
    : decoding_(std::make_unique<DecodingChannels>(options_)),
      output_(std::make_unique<OutputSystem>(options_)) {}

// Runs the same ordered teardown as an explicit free(), so an owner that never called it still has
// output stopped before the channels go.
AudioEngine::~AudioEngine() {
    free();
}

// With level 0x0204 this gives 0x02040100; callers compare only the upper half, 0x0204.
std::uint32_t AudioEngine::version() const {
    return kVersion;
}
std::uint32_t AudioEngine::fxVersion() const {
    return kVersion;
}

// A second init() without free() in between returns false and leaves the running device as it is.
// Opens are resumed before the device starts, whatever start() then returns.
bool AudioEngine::init(int device, std::uint32_t rate) {
    if (output_->isStarted())
        return false;
    decoding_->resumeOpens();
    return output_->start(device, rate);
}

bool AudioEngine::getInfo(EngineInfo& info) const {
    return output_->info(info);
}

// Values out of range are clamped rather than refused, so true does not mean the value was stored
// as given; getOption() tells what was kept.
bool AudioEngine::setOption(Option option, std::uint32_t value) {
    switch (option) {
    case Option::PlaybackBuffer:
        // the same bounds the player's buffer window offers, and never an empty buffer
        options_.playbackBufferMs = std::clamp<std::uint32_t>(value, 10, 5000);
        return true;
    case Option::UpdatePeriod:
        // A request of 250 is kept as 100, and 1 as 5.
        options_.updatePeriodMs = std::clamp<std::uint32_t>(value, 5, 100);
        return true;
    case Option::FloatDsp:
        options_.floatDsp = value != 0;
        return true;
    case Option::OutputAhead:
        // Zero is a setting of its own and must bypass the clamp, which would raise it to 50. So 0
        // stays 0, 20 becomes 50 and 5000 becomes 2000.
        options_.outputAheadMs = value == 0 ? 0 : std::clamp<std::uint32_t>(value, 50, 2000);
        // Called after the store, so that the output side finds the new value when it looks.
        output_->wantedAheadChanged();
        return true;
    }
    // Reached only by a number cast to Option that matches no enumerator.
    return false;
}

std::uint32_t AudioEngine::getOption(Option option) const {
    switch (option) {
    case Option::PlaybackBuffer:
        return options_.playbackBufferMs;
    case Option::UpdatePeriod:
        return options_.updatePeriodMs;
    case Option::FloatDsp:
        // Any non-zero value that was set reads back as 1.
        return options_.floatDsp ? 1 : 0;
    case Option::OutputAhead:
        return options_.outputAheadMs;
    }
    // An unknown option also gives 0, the same answer as a switched-off FloatDsp or OutputAhead.
    return 0;
}

// The result says whether the device was running, so it is read before stop() changes that. The
// teardown itself runs either way.
bool AudioEngine::free() {
    // Streams first: once they are gone no procedure can read a decoding channel any more.
    const bool wasStarted = output_->isStarted();
    output_->stop();
    decoding_->freeAll();
    // Add-ins go last, because a channel opened through one may need its code until it is freed.
    decoding_->unloadAddIns();
    return wasStarted;
}

Handle AudioEngine::pluginLoad(const std::string& path) {
    return decoding_->loadAddIn(path);
}

bool AudioEngine::pluginGetInfo(Handle plugin, std::vector<AddInFormat>& formats) const {
    return decoding_->addInFormats(plugin, formats);
}

Handle AudioEngine::streamCreateFile(const std::string& path, std::uint64_t offset,
                                     std::uint64_t length, std::uint32_t flags) {
    return decoding_->createFile(path, offset, length, flags);
}

Handle AudioEngine::streamCreateUrl(const std::string& url, std::uint32_t offset,
                                    std::uint32_t flags) {
    return decoding_->createUrl(url, offset, flags);
}

Handle AudioEngine::musicLoad(const std::string& path, std::uint64_t offset, std::uint64_t length,
                              std::uint32_t flags, std::uint32_t frequency) {
    return decoding_->createModule(path, offset, length, flags, frequency);
}

Handle AudioEngine::reverseCreate(Handle source, float blockSeconds, std::uint32_t flags) {
    return decoding_->createReverse(source, blockSeconds, flags);
}

Handle AudioEngine::tempoCreate(Handle source, std::uint32_t flags) {
    return decoding_->createTempo(source, flags);
}

Handle AudioEngine::tempoGetSource(Handle tempo) const {
    return decoding_->tempoSource(tempo);
}

ErrorCode AudioEngine::errorGetCode() const {
    return DecodingChannels::lastError();
}

// The query for unheard bytes is recognised by a null buffer, length 0 and a user stream together;
// any other combination is passed on as a read of a decoding channel.
std::int32_t AudioEngine::channelGetData(Handle channel, void* buffer, std::uint32_t length) {
    if (buffer == nullptr && length == kDataAvailable && output_->ownsStream(channel)) {
        const std::int64_t unheard = output_->unheard(channel);
        // Capped before narrowing: 3,000,000,000 bytes would turn negative as 32 bits and look
        // like an error, so 2,147,483,647 is returned instead.
        return static_cast<std::int32_t>(std::min<std::int64_t>(unheard, INT32_MAX));
    }
    return decoding_->getData(channel, buffer, length);
}

Handle AudioEngine::streamCreate(std::uint32_t frequency, std::uint32_t channels,
                                 std::uint32_t flags, StreamProc proc, void* user) {
    return output_->createStream(frequency, channels, flags, proc, user);
}

bool AudioEngine::streamFlush(Handle stream) {
    return output_->flush(stream);
}

bool AudioEngine::streamUpdate(Handle stream) {
    return output_->update(stream);
}

// Dispatch by ownership relies on the two parts never giving out the same handle number. A handle
// that the output side does not own, stale ones included, is left to the decoding side to judge.
bool AudioEngine::streamFree(Handle handle) {
    if (handle == 0)
        return false;
    if (output_->ownsStream(handle))
        return output_->freeStream(handle);
    return decoding_->free(handle);
}

bool AudioEngine::channelGetInfo(Handle channel, ChannelInfo& info) const {
    if (channel == 0)
        return false;
    if (output_->ownsStream(channel))
        return output_->getInfo(channel, info);
    return decoding_->getInfo(channel, info);
}

// A user stream has no length to report, since its procedure supplies sound for as long as it is
// asked.
std::uint64_t AudioEngine::channelGetLength(Handle channel) const {
    if (channel == 0 || output_->ownsStream(channel))
        return kUnknownLength;
    return decoding_->length(channel);
}

std::uint64_t AudioEngine::channelGetPosition(Handle channel) const {
    if (channel == 0)
        return kUnknownLength;
    if (output_->ownsStream(channel))
        return output_->position(channel);
    return decoding_->position(channel);
}

// Goes to the decoding side only: a seek moves the decoding channel, and streamFlush() then drops
// what the user stream had buffered from the old place.
bool AudioEngine::channelSetPosition(Handle channel, std::uint64_t position) {
    return decoding_->setPosition(channel, position);
}

bool AudioEngine::channelSetLoopRegion(Handle channel, std::uint64_t start, std::uint64_t end) {
    return decoding_->setLoopRegion(channel, start, end);
}

std::uint64_t AudioEngine::bytesPerSecond(Handle channel) const {
    ChannelInfo info;
    if (!channelGetInfo(channel, info))
        return 0;
    // Sample8Bits is ignored because it describes the source; decoded data is 16-bit or float. At
    // 44100 Hz stereo that is 176400 bytes a second, or 352800 with floats.
    const std::uint64_t sampleBytes = (info.flags & flags::SampleFloat) ? 4 : 2;
    return std::uint64_t{info.frequency} * info.channels * sampleBytes;
}

double AudioEngine::channelBytes2Seconds(Handle channel, std::uint64_t bytes) const {
    const std::uint64_t rate = bytesPerSecond(channel);
    // A zero rate stands for an unknown handle and would also divide by zero. Otherwise 352800
    // bytes at 176400 a second give 2.0.
    if (rate == 0 || bytes == kUnknownLength)
        return -1.0;
    return static_cast<double>(bytes) / static_cast<double>(rate);
}

std::uint64_t AudioEngine::channelSeconds2Bytes(Handle channel, double seconds) const {
    ChannelInfo info;
    // Written as !(seconds >= 0.0) so that NaN, which fails every comparison, is refused along
    // with negative times.
    if (!channelGetInfo(channel, info) || !(seconds >= 0.0) || !std::isfinite(seconds))
        return kUnknownLength;
    // For 16-bit stereo a frame is 4 bytes: 1.00001 s at 44100 Hz is 44100.441 frames, floored to
    // 44100, which gives byte 176400.
    const std::uint64_t frameBytes =
        std::uint64_t{info.channels} * ((info.flags & flags::SampleFloat) ? 4 : 2);
    // whole frames, so that a position from seconds never lands inside a frame
    const double frames = std::floor(seconds * info.frequency);
    // Keeps the cast and the product within 64 bits; even at 8 bytes a frame the largest result is
    // 8e15.
    if (frames > 1e15)
        return kUnknownLength;
    return static_cast<std::uint64_t>(frames) * frameBytes;
}

std::uint32_t AudioEngine::channelFlags(Handle channel, std::uint32_t flags, std::uint32_t mask) {
    return decoding_->setFlags(channel, flags, mask);
}

// Playing, pausing and stopping concern user streams alone; a decoding channel advances when it is
// read.
bool AudioEngine::channelPlay(Handle stream, bool restart) {
    return output_->play(stream, restart);
}
bool AudioEngine::channelPause(Handle stream) {
    return output_->pause(stream);
}
bool AudioEngine::channelStop(Handle stream) {
    return output_->stopStream(stream);
}
ActiveState AudioEngine::channelIsActive(Handle stream) const {
    return output_->isActive(stream);
}

bool AudioEngine::channelSetAttribute(Handle channel, Attribute attribute, float value) {
    if (isStreamAttribute(attribute))
        return output_->setAttribute(channel, attribute, value);
    return decoding_->setAttribute(channel, attribute, value);
}

bool AudioEngine::channelGetAttribute(Handle channel, Attribute attribute, float& value) const {
    if (isStreamAttribute(attribute))
        return output_->getAttribute(channel, attribute, value);
    return decoding_->getAttribute(channel, attribute, value);
}

bool AudioEngine::channelSlideAttribute(Handle channel, Attribute attribute, float target,
                                        std::uint32_t milliseconds) {
    if (isStreamAttribute(attribute))
        return output_->slideAttribute(channel, attribute, target, milliseconds);
    // the stage attributes change at the next read; a slide there is a plain set
    return decoding_->setAttribute(channel, attribute, target);
}

// Stage attributes are set at once by channelSlideAttribute(), so for them the answer is false
// without asking the output side.
bool AudioEngine::channelIsSliding(Handle channel, Attribute attribute) const {
    return isStreamAttribute(attribute) && output_->isSliding(channel, attribute);
}

Handle AudioEngine::channelSetDsp(Handle channel, DspProc proc, void* user, int priority) {
    return decoding_->setDsp(channel, proc, user, priority);
}

bool AudioEngine::channelRemoveDsp(Handle channel, Handle dsp) {
    return decoding_->removeDsp(channel, dsp);
}

Handle AudioEngine::channelSetFx(Handle channel, EffectType type, int priority) {
    return decoding_->setFx(channel, type, priority);
}

bool AudioEngine::channelRemoveFx(Handle channel, Handle fx) {
    return decoding_->removeFx(channel, fx);
}

// The effect handle alone identifies the effect here; its channel is not needed.
bool AudioEngine::fxSetParameters(Handle fx, const EffectParams& params) {
    return decoding_->fxSetParameters(fx, params);
}

bool AudioEngine::fxGetParameters(Handle fx, EffectParams& params) const {
    return decoding_->fxGetParameters(fx, params);
}

} // namespace orvanta::engine
