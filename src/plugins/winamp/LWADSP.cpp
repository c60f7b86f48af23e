#include "plugins/winamp/LWADSP.h"

#include "platform/ForeignCall.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>

#include <dlfcn.h>
#include <sys/uio.h>
#include <unistd.h>

namespace orvanta::winamp {

namespace {
// Runs f inside the guard and the plug-ins' floating-point environment.
template <typename F> bool callPlugin(F&& f) noexcept {
    platform::PluginFpEnvironment fp;
    return platform::GuardedCall(std::forward<F>(f));
}

// Reads up to size bytes at from into to through the kernel, which stops at memory that cannot
// be read instead of faulting; the number of bytes read, or -1 when the kernel does not offer it.
// The source is split where a page ends, since a partial read stops only between the parts.
ssize_t readOwnMemory(const char* from, char* to, std::size_t size) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(from);
    const std::size_t first = std::min<std::size_t>(size, page - start % page);
    iovec local{to, size};
    std::array<iovec, 2> remote{
        {{const_cast<char*>(from), first}, {const_cast<char*>(from) + first, size - first}}};
    const unsigned long parts = first < size ? 2 : 1;
    return ::process_vm_readv(::getpid(), &local, 1, remote.data(), parts, 0);
}

// A text the plug-in promises to end with a NUL, read no further than kMaxDspText bytes and no
// further than its memory can be read: one without an end, or of megabytes, must neither be read
// past its block nor slow the list down.
std::string copyText(const char* text) {
    if (!text)
        return {};
    std::array<char, kMaxDspText> buffer{};
    ssize_t got = readOwnMemory(text, buffer.data(), buffer.size());
    if (got < 0 && errno != EFAULT) {
        // Without the call (a sandbox may forbid it): byte by byte inside the guard.
        got = 0;
        callPlugin([&] {
            while (got < static_cast<ssize_t>(buffer.size()) && text[got] != '\0') {
                buffer[static_cast<std::size_t>(got)] = text[got];
                ++got;
            }
        });
    }
    if (got <= 0)
        return {};
    const std::string_view read(buffer.data(), static_cast<std::size_t>(got));
    return std::string(read.substr(0, read.find('\0')));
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
