#pragma once
// The decoding side of the engine: sources (files, URLs, modules, add-in formats), the reverse and
// tempo stages, and the DSP/effect chains on them, addressed by handle.
//
// Threading: every member is safe from the UI thread and the update thread at once. A read holds
// its channel alive (shared ownership), so a concurrent free() never pulls a channel from under a
// read. Internal mutexes serialise changes to one channel's chain against its reads.

#include "engine/EngineOptions.h"
#include "engine/EngineTypes.h"

#include <memory>
#include <string>
#include <vector>

namespace orvanta::engine {

class ByteSource;

class DecodingChannels {
public:
    explicit DecodingChannels(const EngineOptions& options);
    ~DecodingChannels();
    DecodingChannels(const DecodingChannels&) = delete;
    DecodingChannels& operator=(const DecodingChannels&) = delete;

    bool ownsChannel(Handle h) const;

    Handle createFile(const std::string& path, std::uint64_t offset, std::uint64_t length,
                      std::uint32_t flags);
    Handle createUrl(const std::string& url, std::uint32_t offset, std::uint32_t flags);
    Handle createModule(const std::string& path, std::uint64_t offset, std::uint64_t length,
                        std::uint32_t flags, std::uint32_t frequency);
    Handle createReverse(Handle source, float blockSeconds, std::uint32_t flags);
    Handle createTempo(Handle source, std::uint32_t flags);
    Handle tempoSource(Handle tempo) const;
    // Why the calling thread's last create call failed (Ok after one that succeeded).
    static ErrorCode lastError();

    std::int32_t getData(Handle channel, void* buffer, std::uint32_t length);
    bool getInfo(Handle channel, ChannelInfo& info) const;
    std::uint64_t length(Handle channel) const;
    std::uint64_t position(Handle channel) const;
    bool setPosition(Handle channel, std::uint64_t position);
    bool setLoopRegion(Handle channel, std::uint64_t start, std::uint64_t end);
    std::uint32_t setFlags(Handle channel, std::uint32_t flags, std::uint32_t mask);
    bool setAttribute(Handle channel, Attribute attribute, float value);
    bool getAttribute(Handle channel, Attribute attribute, float& value) const;

    Handle setDsp(Handle channel, DspProc proc, void* user, int priority);
    bool removeDsp(Handle channel, Handle dsp);
    Handle setFx(Handle channel, EffectType type, int priority);
    bool removeFx(Handle channel, Handle fx);
    bool fxSetParameters(Handle fx, const EffectParams& params);
    bool fxGetParameters(Handle fx, EffectParams& params) const;

    // Frees a channel (and, for stages made with FreeSource, their sources).
    bool free(Handle channel);
    // Frees every channel and breaks off the addresses being opened on other threads; until
    // resumeOpens() (a new start of the engine) addresses fail at once.
    void freeAll();
    void resumeOpens();

    Handle loadAddIn(const std::string& path);
    bool addInFormats(Handle addIn, std::vector<AddInFormat>& formats) const;
    void unloadAddIns();

private:
    // Opens a stream decoder (or an add-in's) on the bytes and registers it as a channel.
    Handle openFrom(std::shared_ptr<ByteSource> input, const std::string& name,
                    std::uint32_t flags);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace orvanta::engine
