#pragma once
// The sound the player makes from a track, made offline: the same decoding chain, the same effect
// settings put on it by ChannelEffects, the same direction, and the plug-in stages the playback
// runs (the VST plug-in and the DSP module, not the meter), over a part of the track. What the
// playback then does on the way out (rate, volume, fades) is the caller's choice; a render takes
// the rate and leaves volume and fades out.
//
// Threading: made, read and destroyed on one thread of the caller's choosing (a rendering
// thread); it may wait there for a plug-in stage the playback is using. Another RenderSource and
// the playback run beside it: they share only the stages, which let one caller in at a time.

#include "core/EffectSettings.h"
#include "core/Playback.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvanta::core {

struct RenderRange {
    double from = 0.0; // seconds of the track
    double to = -1.0;  // seconds of the track; below 0: its end
};

class RenderSource {
public:
    // Opens the track; ok() says whether it did. `stages` are the playback's VST and DSP stages
    // (either may be null).
    RenderSource(engine::Engine& engine, const std::string& name, bool isUrl,
                 const EffectSettings& effects, bool reversed, RenderRange range,
                 OutputStage* vst = nullptr, OutputStage* dsp = nullptr);
    ~RenderSource();
    RenderSource(const RenderSource&) = delete;
    RenderSource& operator=(const RenderSource&) = delete;

    bool ok() const { return tempo_ != 0; }
    int channels() const { return channels_; }
    int rate() const { return rate_; } // of the samples made, the track's own
    // The range in seconds of the track, with a negative end made the track's length (0 when the
    // length is not known).
    double from() const { return from_; }
    double to() const { return to_; }
    // How much of the range is made, 0..1.
    double progress() const;

    // Makes up to `maxFrames` frames into `out` (interleaved 16-bit); 0 at the end of the range
    // or of the track. A frame that lies past the range's end is not made.
    int read(std::int16_t* out, int maxFrames);

private:
    engine::Engine& engine_;
    ChannelEffects effects_;
    engine::Handle tempo_ = 0;
    OutputStage* vst_ = nullptr;
    OutputStage* dsp_ = nullptr;
    bool reversed_ = false;
    int channels_ = 2;
    int rate_ = 44100;
    double from_ = 0.0, to_ = 0.0;
    std::uint64_t fromByte_ = 0, toByte_ = 0; // the range, in bytes of the track
    bool done_ = false;
    std::vector<std::int16_t> block_;   // one fetch, room for what a stage may grow it to
    std::vector<std::int16_t> pending_; // made but not yet handed out
    std::size_t pendingAt_ = 0;
};

} // namespace orvanta::core
