/*
 * Declares the concrete engine, which owns the shared options and the two parts that do the work,
 * and adds only routing, option limits and unit conversion of its own. Options can be set before
 * init(), which starts the device; free() tears everything down, after which init() may start it
 * again. Sound travels from a decoding channel, read through channelGetData(), into a user stream
 * whose procedure feeds the device.
 */
#pragma once
// The real engine: the decoding side and the playing side behind the Engine interface.
//
// Threading: as Engine. Calls are dispatched by handle to the part that owns it.

#include "engine/Engine.h"
#include "engine/EngineOptions.h"

#include <atomic>
#include <memory>

namespace orvanta::engine {

// Forward declarations suffice because the parts are held by pointer, which keeps the decoder and
// output headers out of every file that includes this one.
class DecodingChannels;
class OutputSystem;

class AudioEngine final : public Engine {
public:
    AudioEngine();
    // Must be defined in the .cpp, where both parts are complete types; unique_ptr cannot delete
    // an incomplete one.
    ~AudioEngine() override;

    std::uint32_t version() const override;
    std::uint32_t fxVersion() const override;
    bool init(int device, std::uint32_t rate) override;
    bool getInfo(EngineInfo& info) const override;
    bool setOption(Option option, std::uint32_t value) override;
    std::uint32_t getOption(Option option) const override;
    bool free() override;

    Handle pluginLoad(const std::string& path) override;
    bool pluginGetInfo(Handle plugin, std::vector<AddInFormat>& formats) const override;

    Handle streamCreateFile(const std::string& path, std::uint64_t offset, std::uint64_t length,
                            std::uint32_t flags) override;
    Handle streamCreateUrl(const std::string& url, std::uint32_t offset,
                           std::uint32_t flags) override;
    Handle musicLoad(const std::string& path, std::uint64_t offset, std::uint64_t length,
                     std::uint32_t flags, std::uint32_t frequency) override;
    Handle reverseCreate(Handle source, float blockSeconds, std::uint32_t flags) override;
    Handle tempoCreate(Handle source, std::uint32_t flags) override;
    Handle tempoGetSource(Handle tempo) const override;
    ErrorCode errorGetCode() const override;
    std::int32_t channelGetData(Handle channel, void* buffer, std::uint32_t length) override;

    Handle streamCreate(std::uint32_t frequency, std::uint32_t channels, std::uint32_t flags,
                        StreamProc proc, void* user) override;
    bool streamFlush(Handle stream) override;
    bool streamUpdate(Handle stream) override;
    bool streamFree(Handle handle) override;

    bool channelGetInfo(Handle channel, ChannelInfo& info) const override;
    std::uint64_t channelGetLength(Handle channel) const override;
    std::uint64_t channelGetPosition(Handle channel) const override;
    bool channelSetPosition(Handle channel, std::uint64_t position) override;
    bool channelSetLoopRegion(Handle channel, std::uint64_t start, std::uint64_t end) override;
    double channelBytes2Seconds(Handle channel, std::uint64_t bytes) const override;
    // Rounds down to a whole frame, so converting the result back can give slightly less than the
    // seconds passed in.
    std::uint64_t channelSeconds2Bytes(Handle channel, double seconds) const override;
    std::uint32_t channelFlags(Handle channel, std::uint32_t flags, std::uint32_t mask) override;

    bool channelPlay(Handle stream, bool restart) override;
    bool channelPause(Handle stream) override;
    bool channelStop(Handle stream) override;
    ActiveState channelIsActive(Handle stream) const override;

    bool channelSetAttribute(Handle channel, Attribute attribute, float value) override;
    bool channelGetAttribute(Handle channel, Attribute attribute, float& value) const override;
    // Only Frequency and Volume really slide; for the other attributes milliseconds is ignored and
    // the target applies directly.
    bool channelSlideAttribute(Handle channel, Attribute attribute, float target,
                               std::uint32_t milliseconds) override;
    bool channelIsSliding(Handle channel, Attribute attribute) const override;

    Handle channelSetDsp(Handle channel, DspProc proc, void* user, int priority) override;
    bool channelRemoveDsp(Handle channel, Handle dsp) override;
    Handle channelSetFx(Handle channel, EffectType type, int priority) override;
    bool channelRemoveFx(Handle channel, Handle fx) override;
    bool fxSetParameters(Handle fx, const EffectParams& params) override;
    bool fxGetParameters(Handle fx, EffectParams& params) const override;

private:
    // Bytes per second of a channel from its info; 0 when the handle is unknown.
    std::uint64_t bytesPerSecond(Handle channel) const;

    // Must stay the first member: both parts are constructed with it, so it has to exist before
    // them and outlive them. Its atomics also make it, and so the engine, impossible to copy.
    EngineOptions options_;
    // Declared before output_, so that it is destroyed after it, the same order free() keeps: the
    // playing side, whose procedures may read decoding channels, goes first.
    std::unique_ptr<DecodingChannels> decoding_;
    std::unique_ptr<OutputSystem> output_;
};

} // namespace orvanta::engine
