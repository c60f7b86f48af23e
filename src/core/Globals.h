#pragma once
// Shared playback state and the pull pipeline: OpenSource builds the decoding chain (decoder,
// reverse stage, tempo stage) and the playable output stream; OutputStreamProc fills the output
// stream from the tempo channel through the plug-in and peak stages.
//
// Threading: OpenSource, CloseSource and the setters run on the UI thread. OutputStreamProc runs on
// the engine's update thread. The two share only atomics and values written while no output
// stream exists: OpenSource frees the old output stream first (which waits for a running
// procedure to return) and creates the new one last, once the chain and SourceInfo are in place.

#include "engine/Engine.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace orvanta::core {

inline constexpr std::uint32_t FetchSize = 4608;      // bytes per read from the tempo channel
inline constexpr std::int32_t WorkBlockBytes = 80000; // 40 000 16-bit samples
inline constexpr std::int32_t OverflowBufferBytes = 80000;
inline constexpr float ReverseBlockSeconds = 2.0f;

// The stages the output procedure runs on each block. Installed by the plug-in and meter windows;
// called on the update thread only while their switch is on.
struct OutputStages {
    // The VST stage: transforms `bytes` bytes of interleaved 16-bit samples in place.
    void (*vstProcessBlock)(void* context, int channels, std::int16_t* block,
                            std::int32_t bytes) = nullptr;
    void* vstContext = nullptr;
    // The Winamp DSP stage: returns the number of frames now in the block (it may grow or shrink
    // it); may throw, which switches the stage off.
    int (*modifyDspSamples)(void* context, int module, std::int16_t* block, int frames, int bits,
                            int channels, int rate) = nullptr;
    void* dspContext = nullptr;
    // The peak stage: measures the block as read from the tempo channel.
    void (*peakStage)(void* context, int channels, std::int16_t* block,
                      std::int32_t bytes) = nullptr;
    void* peakContext = nullptr;
};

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

    engine::Handle TempoChannel() const { return tempoChannel_.load(std::memory_order_acquire); }
    engine::Handle OutputStream() const { return outputStream_.load(std::memory_order_acquire); }
    const engine::ChannelInfo& SourceInfo() const { return sourceInfo_; }
    int ChannelCount() const { return channelCount_; }
    std::int32_t OverflowCount() const { return overflowCount_; }

    // Switches and stages shared with the update thread.
    std::atomic<std::int32_t> VstActive{0};
    std::atomic<bool> DspSwitch{false};
    std::atomic<std::int32_t> DspModuleIndex{0};
    void setStages(const OutputStages& stages); // only while no output stream exists
    // Installs the Winamp DSP stage alone, keeping the others; only while no output stream exists.
    void setDspStage(decltype(OutputStages::modifyDspSamples) fn, void* context) {
        stages_.modifyDspSamples = fn;
        stages_.dspContext = context;
    }
    // UI thread, after clearing DspSwitch: returns once no call of the DSP stage runs, so the
    // module may be quit and unloaded. It sleeps in short steps instead of taking a lock the
    // stage holds, so a module that asks the host something from inside the call still gets its
    // answer (answers come on the asking thread). Never call it from the stage itself.
    void WaitForDspStage() const;
    const OutputStages& stages() const { return stages_; }
    // Installs the VST stage alone (the other stages stay); only while no output stream exists.
    void setVstStage(decltype(OutputStages::vstProcessBlock) fn, void* context) {
        stages_.vstProcessBlock = fn;
        stages_.vstContext = context;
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
    OutputStages stages_;

    // Touched only by the procedure (and by OpenSource while no procedure can run).
    alignas(16) std::array<std::uint8_t, WorkBlockBytes> workBlock_{};
    alignas(16) std::array<std::uint8_t, OverflowBufferBytes> overflow_{};
    std::int32_t overflowCount_ = 0;
    std::atomic<bool> discardOverflow_{false};
    std::atomic<bool> dspBusy_{false}; // set by the procedure around a DSP stage call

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
    // When the procedure last re-made its sound (steady clock ticks); read by Rebuffer().
    std::atomic<std::chrono::steady_clock::rep> lastRebuffer_{0};
};

// The file-name part of a path or URL: the text after the last "\", "/" or ":".
std::string FileNamePart(const std::string& name);

} // namespace orvanta::core
