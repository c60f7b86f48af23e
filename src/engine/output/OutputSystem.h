#pragma once
// The playing side of the engine: user streams refilled by the update thread, the mixer on the
// device thread (rate conversion, volume, slides, sum, clip) and the output device (RtAudio or the
// null device).
//
// Threading: the public members are called from the UI thread (and from stream procedures only
// for queries). freeStream() and stop() block until no stream procedure runs. The device thread
// never takes a lock, allocates, logs or waits.

#include "engine/EngineOptions.h"
#include "engine/EngineTypes.h"

#include <memory>

namespace orvanta::engine {

namespace output {
class OutputSystemProbe;
}

class OutputSystem {
public:
    explicit OutputSystem(EngineOptions& options);
    ~OutputSystem();
    OutputSystem(const OutputSystem&) = delete;
    OutputSystem& operator=(const OutputSystem&) = delete;

    bool start(int device, std::uint32_t rate);
    void stop(); // frees every stream and closes the device
    bool isStarted() const;
    bool info(EngineInfo& info) const;

    bool ownsStream(Handle h) const;
    Handle createStream(std::uint32_t frequency, std::uint32_t channels, std::uint32_t flags,
                        StreamProc proc, void* user);
    bool freeStream(Handle stream);
    bool flush(Handle stream);
    bool update(Handle stream); // refill now rather than next period
    // The engine's OutputAhead option changed: the update thread tells the device.
    void wantedAheadChanged();
    bool getInfo(Handle stream, ChannelInfo& info) const;
    std::uint64_t position(Handle stream) const; // bytes heard so far
    // Bytes given by the procedure and not yet taken by the mixer; -1 for an unknown stream.
    std::int64_t unheard(Handle stream) const;

    bool play(Handle stream, bool restart);
    bool pause(Handle stream);
    bool stopStream(Handle stream);
    ActiveState isActive(Handle stream) const;

    bool setAttribute(Handle stream, Attribute attribute, float value);
    bool getAttribute(Handle stream, Attribute attribute, float& value) const;
    bool slideAttribute(Handle stream, Attribute attribute, float target,
                        std::uint32_t milliseconds);
    bool isSliding(Handle stream, Attribute attribute) const;

private:
    friend class output::OutputSystemProbe; // the tests' hand on the mixer and the update pass

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace orvanta::engine
