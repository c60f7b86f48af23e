#pragma once
// The audio engine's interface. The windows talk to the engine only through this class, so a test
// can hand them a recording fake; AudioEngine is the real one.
//
// Handle semantics: every call that takes a handle fails without effect (false, 0, -1 or
// kUnknownLength) when the handle is 0, freed, or of the wrong kind.
//
// Threading: every call is safe from the UI thread and from the update thread (which runs the
// stream procedures); nothing here is called from the device thread. streamFree() and free() may
// block until a running stream procedure returns, so a procedure must never call them.

#include "engine/EngineTypes.h"

#include <string>
#include <vector>

namespace orvanta::engine {

class Engine {
public:
    virtual ~Engine() = default;

    // --- life -------------------------------------------------------------------------------
    virtual std::uint32_t version() const = 0;   // high 16 bits: kInterfaceLevel
    virtual std::uint32_t fxVersion() const = 0; // same level, for the stages and effects
    // kDefaultDevice or the null device. When the default device fails while playing (its sound
    // server goes away), the null device stands in, and the default one is tried again every
    // two seconds.
    virtual bool init(int device, std::uint32_t rate) = 0;
    virtual bool getInfo(EngineInfo& info) const = 0;
    virtual bool setOption(Option option, std::uint32_t value) = 0;
    virtual std::uint32_t getOption(Option option) const = 0;
    // Stops all output and frees every channel, stream and add-in. init() may be called again.
    virtual bool free() = 0;

    // --- add-ins ----------------------------------------------------------------------------
    // Loads an add-in (a bass*.so of ours); after this the file and URL openers accept its formats.
    virtual Handle pluginLoad(const std::string& path) = 0;
    virtual bool pluginGetInfo(Handle plugin, std::vector<AddInFormat>& formats) const = 0;

    // --- decoding channels ------------------------------------------------------------------
    // length 0 means "to the end of the file".
    virtual Handle streamCreateFile(const std::string& path, std::uint64_t offset,
                                    std::uint64_t length, std::uint32_t flags) = 0;
    virtual Handle streamCreateUrl(const std::string& url, std::uint32_t offset,
                                   std::uint32_t flags) = 0;
    // frequency 0 means the device's rate.
    virtual Handle musicLoad(const std::string& path, std::uint64_t offset, std::uint64_t length,
                             std::uint32_t flags, std::uint32_t frequency) = 0;
    virtual Handle reverseCreate(Handle source, float blockSeconds, std::uint32_t flags) = 0;
    virtual Handle tempoCreate(Handle source, std::uint32_t flags) = 0;
    virtual Handle tempoGetSource(Handle tempo) const = 0;
    // Why the last of the five calls above (not tempoGetSource) made on this thread failed;
    // ErrorCode::Ok after one that succeeded.
    virtual ErrorCode errorGetCode() const { return ErrorCode::Unknown; }

    // Reads decoded 16-bit interleaved bytes (or 32-bit floats when the channel was made with
    // SampleFloat) with the channel's DSP and effects applied. Returns the bytes read, fewer at
    // the end, -1 on error or once the end has been reached. On a user stream, with a null
    // buffer and kDataAvailable: the bytes buffered and not yet heard.
    virtual std::int32_t channelGetData(Handle channel, void* buffer, std::uint32_t length) = 0;

    // --- user streams -----------------------------------------------------------------------
    virtual Handle streamCreate(std::uint32_t frequency, std::uint32_t channels,
                                std::uint32_t flags, StreamProc proc, void* user) = 0;
    // Drops what a stream has buffered ahead, so a seek is heard at once (the old sound fades
    // out and the new one in over about 3 ms, so the jump does not click). A stream's procedure
    // may call it for its own stream: what it writes in that call is kept.
    virtual bool streamFlush(Handle stream) = 0;
    // Has the update thread call the stream's procedure now rather than at its next period (the
    // procedure has something new to give, e.g. sound made again with a new setting).
    virtual bool streamUpdate(Handle stream) = 0;
    // Frees a user stream or a decoding channel (a stage with FreeSource frees its sources too).
    virtual bool streamFree(Handle handle) = 0;

    // --- channels of either kind ------------------------------------------------------------
    virtual bool channelGetInfo(Handle channel, ChannelInfo& info) const = 0;
    virtual std::uint64_t channelGetLength(Handle channel) const = 0;   // bytes
    virtual std::uint64_t channelGetPosition(Handle channel) const = 0; // bytes
    virtual bool channelSetPosition(Handle channel, std::uint64_t position) = 0;
    // A decoding chain plays the passage [start, end) (bytes of the channel's position) over and
    // over, without a gap, in either direction; end <= start ends the loop. Set on a tempo or
    // reverse channel; a play that is past the passage's end (in the direction played) plays on.
    virtual bool channelSetLoopRegion(Handle channel, std::uint64_t start, std::uint64_t end) = 0;
    virtual double channelBytes2Seconds(Handle channel, std::uint64_t bytes) const = 0;
    virtual std::uint64_t channelSeconds2Bytes(Handle channel, double seconds) const = 0;
    // Sets the flags selected by mask; returns the new flags, or ~0u on failure.
    virtual std::uint32_t channelFlags(Handle channel, std::uint32_t flags, std::uint32_t mask) = 0;

    virtual bool channelPlay(Handle stream, bool restart) = 0;
    virtual bool channelPause(Handle stream) = 0;
    virtual bool channelStop(Handle stream) = 0;
    virtual ActiveState channelIsActive(Handle stream) const = 0;

    virtual bool channelSetAttribute(Handle channel, Attribute attribute, float value) = 0;
    virtual bool channelGetAttribute(Handle channel, Attribute attribute, float& value) const = 0;
    virtual bool channelSlideAttribute(Handle channel, Attribute attribute, float target,
                                       std::uint32_t milliseconds) = 0;
    virtual bool channelIsSliding(Handle channel, Attribute attribute) const = 0;

    // --- DSP and effects on decoding channels -----------------------------------------------
    // Higher priority runs first; equal priorities run in the order they were added.
    virtual Handle channelSetDsp(Handle channel, DspProc proc, void* user, int priority) = 0;
    virtual bool channelRemoveDsp(Handle channel, Handle dsp) = 0;
    virtual Handle channelSetFx(Handle channel, EffectType type, int priority) = 0;
    virtual bool channelRemoveFx(Handle channel, Handle fx) = 0;
    // The record's type must match the effect's. For PeakEq, get reads the band named in the
    // record.
    virtual bool fxSetParameters(Handle fx, const EffectParams& params) = 0;
    virtual bool fxGetParameters(Handle fx, EffectParams& params) const = 0;
};

} // namespace orvanta::engine
