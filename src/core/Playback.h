#pragma once
// The pull pipeline under the player: OpenSource builds the decoding chain (decoder, reverse
// stage, tempo stage) and the playable output stream; OutputStreamProc fills the output stream
// from the tempo channel through the output stages (the VST plug-in, the DSP module, the peak
// meter).
//
// Threading: OpenSource, CloseSource and the setters run on the UI thread. OutputStreamProc runs on
// the engine's update thread. The two share only atomics and values written while no output
// stream exists: OpenSource frees the old output stream first (which waits for a running
// procedure to return) and creates the new one last, once the chain and SourceInfo are in place.

#include "core/OutputStage.h"
#include "engine/Engine.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace orvanta::core {

inline constexpr std::uint32_t FetchSize = 4608;      // bytes per read from the tempo channel
inline constexpr std::int32_t WorkBlockBytes = 80000; // 40 000 16-bit samples
inline constexpr std::int32_t OverflowBufferBytes = 80000;
inline constexpr float ReverseBlockSeconds = 2.0f;

// The output stages in the order they run on each block.
enum class StageSlot { Vst, Dsp, Peak };
inline constexpr std::size_t StageCount = 3;

class Playback {
public:
    explicit Playback(engine::Engine& engine);
    ~Playback();
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    engine::Engine& engine() const { return engine_; }

    // Frees the previous chain and builds a new one for a file path or a URL. True when the whole
    // chain and its output stream were built; false (and nothing open) otherwise.
    bool OpenSource(const std::string& path, bool isUrl);
    // The same with a decoding chain built beforehand (OpenDecodingChain, on any thread), whose
    // tempo channel this takes over: freed here when its output stream cannot be made.
    bool OpenSource(const std::string& path, bool isUrl, engine::Handle chain);
    // Why the last OpenSource failed (Ok after one that succeeded).
    engine::ErrorCode OpenError = engine::ErrorCode::Ok;
    // Frees the output stream, then the tempo channel (and the chain under it); both become 0.
    void CloseSource();

    // Drops the processed sound kept for the next call (after a seek or a change of direction,
    // so the old position is not heard first). Safe while the procedure runs.
    void DiscardPending() { discardOverflow_.store(true, std::memory_order_release); }

    // After a change of direction, tempo, pitch, equaliser or any effect: what was buffered
    // but not heard yet is made again with the new setting, from the place the listener has
    // reached, so the change is heard at once (the output cross-fades over about 3 ms).
    // Cheap and safe to call on every move of a slider: the procedure does the work on its
    // next call, at most once per RebufferSpacing, and nothing while the stream is paused (it
    // happens when it plays again). Effect state (echo and reverb tails) is kept.
    void Rebuffer();
    static constexpr std::chrono::milliseconds RebufferSpacing{40};
    // A request this long after the last re-make has the procedure called at once; while a
    // slider is dragged the update period serves them, which leaves the output stream room for
    // enough new sound to cross-fade with the old without a dip.
    static constexpr std::chrono::milliseconds RebufferAtOnceAfter{100};

    static std::uint32_t OutputStreamProc(engine::Handle stream, void* buffer, std::uint32_t length,
                                          void* user);
    // The body of the procedure; returns the bytes written into buffer (at most length).
    std::uint32_t Fill(std::uint8_t* buffer, std::uint32_t length) noexcept;

    // The position (bytes of the tempo channel) of the sound the listener hears, as of the
    // procedure's last call (at most an update period old); the decoded position before the
    // procedure has run for this track. Any thread.
    std::uint64_t HeardPosition() const;
    // Told by the player when the direction changes, so the procedure knows which way the
    // position runs (a passage loop makes it jump the other way). Any thread.
    void SetReversed(bool reversed) { reversed_.store(reversed, std::memory_order_relaxed); }

    engine::Handle TempoChannel() const { return tempoChannel_.load(std::memory_order_acquire); }
    engine::Handle OutputStream() const { return outputStream_.load(std::memory_order_acquire); }
    const engine::ChannelInfo& SourceInfo() const { return sourceInfo_; }
    int ChannelCount() const { return channelCount_; }
    std::int32_t OverflowCount() const { return overflowCount_; }

    // Installs a stage (null: none) in its slot; only while no output stream exists. The stage
    // must outlive every output stream made after this.
    void setStage(StageSlot slot, OutputStage* stage) {
        stages_[static_cast<std::size_t>(slot)] = stage;
    }
    OutputStage* stage(StageSlot slot) const { return stages_[static_cast<std::size_t>(slot)]; }
    // Runs every installed stage on the block, in order.
    void runStages(StageBlock& block) const noexcept {
        for (OutputStage* s : stages_)
            if (s)
                s->process(block);
    }

    // Track facts kept for the windows.
    std::string CurrentFileName;
    double TrackSeconds = 0.0;
    // What the open track was opened from (CurrentFileName reads "网络在线" for an address).
    std::string SourceName;
    bool SourceIsUrl = false;

    // The WAVE export runs the VST plug-in on the UI thread. While it does, the main window
    // refuses to start playing (which would run the plug-in on the update thread as well) and
    // calls ExportBusyNotice to tell the user why. UI thread only.
    bool ExportRunning = false;
    std::function<void()> ExportBusyNotice;

private:
    engine::Engine& engine_;
    std::atomic<engine::Handle> tempoChannel_{0};
    std::atomic<engine::Handle> outputStream_{0};
    engine::ChannelInfo sourceInfo_;
    int channelCount_ = 2;
    std::array<OutputStage*, StageCount> stages_{};

    // Touched only by the procedure (and by OpenSource while no procedure can run).
    alignas(16) std::array<std::uint8_t, WorkBlockBytes> workBlock_{};
    alignas(16) std::array<std::uint8_t, OverflowBufferBytes> overflow_{};
    std::int32_t overflowCount_ = 0;
    std::atomic<bool> discardOverflow_{false};

    // Where the delivered sound came from: each block read from the tempo channel, by the
    // offset in the output stream where its first byte landed and the tempo channel's
    // position before and after it. Lets RebufferNow find the source position being heard.
    struct BlockOrigin {
        std::uint64_t at = 0;
        std::uint32_t bytes = 0;
        std::uint64_t from = 0, to = 0;
    };
    std::uint64_t SourcePositionAt(std::uint64_t delivered) const;
    void RebufferNow();
    std::array<BlockOrigin, 1024> origins_{};
    std::size_t originCount_ = 0, originHead_ = 0;
    std::uint64_t delivered_ = 0; // bytes handed to the output stream since it was made
    std::atomic<bool> rebufferWanted_{false};
    static constexpr std::uint64_t kNothingHeard = ~std::uint64_t{0};
    std::atomic<std::uint64_t> heard_{kNothingHeard};
    std::atomic<bool> reversed_{false};
    // When the procedure last re-made its sound (steady clock ticks); read by Rebuffer().
    std::atomic<std::chrono::steady_clock::rep> lastRebuffer_{0};
};

// Builds the decoding chain for a file or an address (decoder, or module loader; the reverse
// stage, playing forward; the tempo stage) with the player's flags and returns its tempo channel,
// which frees the whole chain with it; 0 when any part cannot be made (nothing is left open), and
// then `error`, when given, says why: the stream decoders' reason, unless they did not know the
// content at all and the module loader has a more telling one.
engine::Handle OpenDecodingChain(engine::Engine& engine, const std::string& name, bool isUrl,
                                 engine::ErrorCode* error = nullptr);

// The file-name part of a path or URL: the text after the last "\", "/" or ":".
std::string FileNamePart(const std::string& name);

} // namespace orvanta::core
