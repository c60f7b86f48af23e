#include "plugins/winamp/LWADSP.h"

#include "platform/ForeignCall.h"

#include <dlfcn.h>

namespace orvanta::winamp {

namespace {
// Runs f inside the guard and the plug-ins' floating-point environment.
template <typename F> bool callPlugin(F&& f) noexcept {
    platform::PluginFpEnvironment fp;
    return platform::GuardedCall(std::forward<F>(f));
}

std::string copyText(const char* text) {
    std::string out;
    if (!callPlugin([&] {
            if (text)
                out = text;
        }))
        out.clear();
    return out;
}
} // namespace

TDspLoader::~TDspLoader() {
    // A module still started when the program ends is not quit; its code stays mapped so that
    // nothing of it can run into unmapped memory while the process winds down.
    if (DspLoaded())
        AbandonDspLibrary();
}

void TDspLoader::clear() {
    dspLoaded_.store(false, std::memory_order_release);
    DspHeader = nullptr;
    DspModules.fill(nullptr);
    DspModuleCount = 0;
    libraryDescription_.clear();
    for (auto& d : moduleDescriptions_)
        d.clear();
}

bool TDspLoader::LoadDspLibrary(const std::string& path, OrvantaDspWindow* parent) {
    FreeDspLibrary();
    if (!DspLibrary.load(path))
        return false;
    auto entry = DspLibrary.function<OrvantaDspGetHeader>(ORVANTA_DSP_ENTRY_NAME);
    if (!entry) {
        FreeDspLibrary();
        return false;
    }
    const OrvantaDspHeader* header = nullptr;
    std::array<OrvantaDspModule*, MaxModules> modules{};
    const bool answered = callPlugin([&] {
        header = entry();
        if (!header)
            return;
        for (int index = 0; index < MaxModules; ++index) {
            // Every index is asked, also after a null answer, as the host always has.
            OrvantaDspModule* m = header->getModule ? header->getModule(index) : nullptr;
            modules[static_cast<std::size_t>(index)] = m;
            if (m) {
                m->hwndParent = parent;
                m->hDllInstance = DspLibrary.handle();
            }
        }
    });
    if (!answered || !header) {
        // A library that faults while it is only being asked is not one we can run.
        AbandonDspLibrary();
        return false;
    }
    DspHeader = header;
    DspModules = modules;
    DspModuleCount = 0;
    while (DspModuleCount < MaxModules && DspModules[static_cast<std::size_t>(DspModuleCount)])
        ++DspModuleCount;
    libraryDescription_ = copyText(header->description);
    for (int index = 0; index < DspModuleCount; ++index)
        moduleDescriptions_[static_cast<std::size_t>(index)] =
            copyText(DspModules[static_cast<std::size_t>(index)]->description);
    dspLoaded_.store(true, std::memory_order_release);
    return true;
}

void TDspLoader::FreeDspLibrary() {
    clear();
    DspLibrary.unload();
}

void TDspLoader::AbandonDspLibrary() {
    clear();
    if (!DspLibrary.isLoaded())
        return;
    // Marking the library "never unload" keeps it mapped after our handle is closed.
    if (void* pinned = dlopen(DspLibrary.path().c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE))
        dlclose(pinned);
    DspLibrary.unload();
}

std::string TDspLoader::GetDspLibraryDescription() const {
    return DspLoaded() ? libraryDescription_ : std::string();
}

std::string TDspLoader::GetDspModuleDescription(int index) const {
    return DspLoaded() && index >= 0 && index < DspModuleCount
               ? moduleDescriptions_[static_cast<std::size_t>(index)]
               : std::string();
}

int TDspLoader::GetDspModuleCount() const {
    return DspLoaded() ? DspModuleCount : 0;
}

OrvantaDspModule* TDspLoader::module(int index) const {
    if (!DspLoaded() || index < 0 || index >= DspModuleCount)
        return nullptr;
    return DspModules[static_cast<std::size_t>(index)];
}

bool TDspLoader::InitDspModule(int index) {
    OrvantaDspModule* m = module(index);
    // Init's result is not examined: modules answer it inconsistently.
    return !m || callPlugin([m] {
        if (m->Init)
            m->Init(m);
    });
}

bool TDspLoader::ConfigDspModule(int index) {
    OrvantaDspModule* m = module(index);
    return !m || callPlugin([m] {
        if (m->Config)
            m->Config(m);
    });
}

bool TDspLoader::QuitDspModule(int index) {
    OrvantaDspModule* m = module(index);
    dspLoaded_.store(false, std::memory_order_release);
    return !m || callPlugin([m] {
        if (m->Quit)
            m->Quit(m);
    });
}

int TDspLoader::ModifyDspSamples(int index, short* samples, int numsamples, int bps, int nch,
                                 int srate, bool& faulted) noexcept {
    faulted = false;
    OrvantaDspModule* m = module(index);
    if (!m || !m->ModifySamples)
        return numsamples;
    int answer = numsamples;
    faulted =
        !callPlugin([&] { answer = m->ModifySamples(m, samples, numsamples, bps, nch, srate); });
    return answer;
}

} // namespace orvanta::winamp
