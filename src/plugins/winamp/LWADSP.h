#pragma once
// The DSP plug-in library loader: one library at a time, its header and up to eight modules.
// The page keeps two of these: one that lists libraries (loaded only for the length of one
// operation) and one that holds the started module, so listing never disturbs a running module.
//
// Every call into the library (its entry point, getModule, Init, Config, Quit, ModifySamples)
// runs inside the foreign-call guard and the plug-ins' floating-point environment: a fault
// there makes that call fail instead of ending the program.
//
// Threading: everything on the UI thread except ModifyDspSamples, which the audio thread calls
// while the stage is open; the page makes sure (through the playback's handshake) that no such
// call runs while the UI thread loads, quits or frees. ModifyDspSamples neither allocates nor
// locks.

#include <orvanta/WinampDsp.h>

#include "platform/SharedLibrary.h"

#include <array>
#include <atomic>
#include <string>

namespace orvanta::winamp {

// The most of a library's or module's description that is read: the interface gives no size, and
// these are names, shown in one row of the list.
inline constexpr int kMaxDspText = 255;

class TDspLoader {
public:
    static constexpr int MaxModules = 8;

    TDspLoader() = default;
    ~TDspLoader();
    TDspLoader(const TDspLoader&) = delete;
    TDspLoader& operator=(const TDspLoader&) = delete;

    // Loads the library and reads its header and modules, writing parent and the library handle
    // into each module. Returns DspLoaded(): false for a file that does not load, lacks the
    // entry point, or faults while it is asked.
    bool LoadDspLibrary(const std::string& path, OrvantaDspWindow* parent);
    void FreeDspLibrary();
    // Leaves the library mapped for the rest of the run and lets go of it: for a library that
    // faulted in Init or Quit, whose code may still be in use (a thread, a callback).
    void AbandonDspLibrary();
    // The library stays mapped for the rest of the run, whatever FreeDspLibrary does later.
    void KeepDspLibraryMapped() { DspLibrary.keepMapped(); }

    // Empty / 0 while no library is loaded.
    std::string GetDspLibraryDescription() const;
    std::string GetDspModuleDescription(int index) const;
    // The modules before the first gap: getModule numbers modules from 0 without gaps, so a
    // module after a null answer is not offered (it could not keep its index in the selector).
    int GetDspModuleCount() const;

    // Each false only when the module faulted; nothing happens (true) while no library is
    // loaded or for an index without a module.
    bool InitDspModule(int index);
    bool ConfigDspModule(int index);
    // Also clears DspLoaded: the module is not run again.
    bool QuitDspModule(int index);

    // Audio thread. The module's answer; faulted is set when the call faulted.
    int ModifyDspSamples(int index, short* samples, int numsamples, int bps, int nch, int srate,
                         bool& faulted) noexcept;

    bool DspLoaded() const { return dspLoaded_.load(std::memory_order_acquire); }
    const std::string& path() const { return DspLibrary.path(); }

private:
    OrvantaDspModule* module(int index) const;
    void clear();

    platform::SharedLibrary DspLibrary;
    const OrvantaDspHeader* DspHeader = nullptr;
    std::array<OrvantaDspModule*, MaxModules> DspModules{};
    int DspModuleCount = 0;
    std::atomic<bool> dspLoaded_{false};
    // Copied at load, so showing them never reads the plug-in's memory again.
    std::string libraryDescription_;
    std::array<std::string, MaxModules> moduleDescriptions_;
};

} // namespace orvanta::winamp
