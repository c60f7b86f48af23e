#pragma once
// "Render what you hear": the open track through the player's whole chain (direction, tempo,
// pitch, the equaliser and every effect, the DSP module and the VST plug-in) and its playback rate,
// into a file of the type its name gives, without the volume and the fades. Offline, faster than
// real time, in a thread of its own while the player goes on playing; or on the caller's thread
// for the command line.
//
// The plug-in stages are shared with the playback, one caller at a time: the render waits for a
// block the playback has inside a plug-in, while a playback block that meets the render inside
// passes that plug-in unprocessed, and the plug-in's own state (a reverb's tail) runs on across
// both. So a render with a plug-in on, while the track plays, gets every block processed, and the
// listener may hear short unprocessed moments.
//
// Threading: start(), cancel() and the queries on the owner's thread; the work on the job's own
// thread (or in run()). Destroying a running job cancels it and waits for its thread.

#include "core/EffectSettings.h"
#include "core/RenderSource.h"
#include "engine/Engine.h"
#include "export/SoundFileWriter.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace orvanta::exporting {

struct RenderRequest {
    std::string source; // a path or an address
    bool isUrl = false;
    core::EffectSettings effects;
    bool reversed = false;
    int playRate = 0; // Hz the track plays at; 0: its own rate times playRateFactor
    double playRateFactor = 1.0;
    core::RenderRange range;
    std::string target; // its extension decides the file type
    SoundTags tags;     // empty ones are read from the source where it has them
    core::OutputStage* vst = nullptr;
    core::OutputStage* dsp = nullptr;
};

// Title, artist and album of a file, where libsndfile reads them (empty otherwise).
SoundTags ReadSoundTags(const std::string& path);

class RenderJob {
public:
    RenderJob(engine::Engine& engine, RenderRequest request);
    ~RenderJob();
    RenderJob(const RenderJob&) = delete;
    RenderJob& operator=(const RenderJob&) = delete;

    // Runs on this thread; `progress` (0..1) is called now and then. True when the file is
    // complete and in place.
    bool run(const std::function<void(double)>& progress = nullptr);
    // Runs on a thread of its own.
    void start();
    void cancel() { cancelled_.store(true); }
    bool finished() const { return finished_.load(std::memory_order_acquire); }
    double progress() const { return progress_.load(std::memory_order_relaxed); }
    // After finished(): whether the file is in place, and why not.
    bool succeeded() const { return succeeded_; }
    bool cancelled() const { return cancelled_.load(); }
    std::string error() const;

private:
    bool work(const std::function<void(double)>& progress);

    engine::Engine& engine_;
    RenderRequest request_;
    std::thread thread_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> finished_{false};
    std::atomic<double> progress_{0.0};
    bool succeeded_ = false;
    mutable std::mutex errorMutex_;
    std::string error_;
};

} // namespace orvanta::exporting
