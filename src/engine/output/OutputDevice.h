#pragma once
// A sound output that pulls stereo float frames from the mixer on its own device thread.
//
// Threading: start(), stop(), rest(), wake(), holdAhead(), dropAhead() and the queries are called
// from the UI thread or the update thread (never both at once: OutputSystem serialises them);
// failed() from any thread.

#include <cstdint>
#include <string>

namespace orvanta::engine::output {

class OutputDevice {
public:
    virtual ~OutputDevice() = default;
    // Opens the device at the mixer's rate and starts the device thread.
    virtual bool start() = 0;
    // Returns after the last call into the mixer.
    virtual void stop() = 0;
    // While nothing plays the device thread sleeps and the device is kept open but silent, so
    // an idle player costs no processor time; wake() has it running again at once. rest()
    // returns after the last call into the mixer; stop() works on a resting device too.
    virtual void rest() = 0;
    virtual void wake() = 0;
    virtual std::string name() const = 0;
    virtual std::uint32_t latencyMs() const = 0;
    // True once the device has stopped working (unplugged, server gone); the owner then moves
    // the mixer to another device.
    virtual bool failed() const noexcept = 0;
    // How often the device ran out of sound while playing since start() (the server played
    // silence because the device thread answered too late). Any thread.
    virtual std::uint64_t underflows() const noexcept { return 0; }
    // How much sound the device keeps ahead of the speaker: 0 for its usual short latency, or
    // a longer time in ms. A device that cannot change it ignores this.
    virtual void holdAhead(std::uint32_t ms) { (void)ms; }
    // Drops the sound it holds that has not been played yet, and goes back to its usual
    // latency (the sound that follows comes at once).
    virtual void dropAhead() {}
};

} // namespace orvanta::engine::output
