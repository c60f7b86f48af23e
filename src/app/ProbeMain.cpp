// orvanta-probe: loads one plug-in library in a process of its own and writes what it offers to
// standard output, for the player to read before it maps the library itself (see
// platform/LibraryProbe.h). Whatever the library's constructors do (exit, abort, fault, hang)
// happens here; the player sees a missing report, a signal or a deadline.
//
//   orvanta-probe dsp LIBRARY   "L <library's description>", then "M <description>" for each
//                               module before the first gap, then "end"; exit 0
//   orvanta-probe vst LIBRARY   "vst" and "end" when an entry point answers with a structure of
//                               the right magic; exit 0
//
// Any other outcome exits 2 (cannot load), 3 (no entry point) or 4 (wrong answer). Texts are read
// no further than 255 bytes and than readable memory, and line breaks in them become spaces.

#include "plugins/vst/VstDefinitions.h"

#include <orvanta/WinampDsp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

constexpr std::size_t kMaxText = 255;

// Reads through the kernel, which stops at memory that cannot be read instead of faulting.
std::string readText(const char* text) {
    if (!text)
        return {};
    std::array<char, kMaxText> buffer{};
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(text);
    const std::size_t first = std::min<std::size_t>(buffer.size(), page - start % page);
    iovec local{buffer.data(), buffer.size()};
    std::array<iovec, 2> remote{{{const_cast<char*>(text), first},
                                 {const_cast<char*>(text) + first, buffer.size() - first}}};
    const ssize_t got =
        ::process_vm_readv(::getpid(), &local, 1, remote.data(), first < buffer.size() ? 2 : 1, 0);
    if (got <= 0)
        return {};
    std::string out(buffer.data(), static_cast<std::size_t>(got));
    out.resize(std::strlen(out.c_str()));
    for (char& c : out)
        if (c == '\n' || c == '\r')
            c = ' ';
    return out;
}

int probeDsp(void* library) {
    auto entry = reinterpret_cast<OrvantaDspGetHeader>(dlsym(library, ORVANTA_DSP_ENTRY_NAME));
    if (!entry)
        return 3;
    const OrvantaDspHeader* header = entry();
    if (!header)
        return 4;
    std::string report = "L " + readText(header->description) + "\n";
    for (int index = 0; index < 8; ++index) {
        const OrvantaDspModule* module = header->getModule ? header->getModule(index) : nullptr;
        if (!module)
            break;
        report += "M " + readText(module->description) + "\n";
    }
    report += "end\n";
    std::fwrite(report.data(), 1, report.size(), stdout);
    return 0;
}

orvanta::vst::VstIntPtr hostAnswer(orvanta::vst::AEffect*, orvanta::vst::VstInt32 opcode,
                                   orvanta::vst::VstInt32, orvanta::vst::VstIntPtr, void*, float) {
    return opcode == orvanta::vst::audioMasterVersion ? 2400 : 0;
}

bool endsWithVst3(const std::string& path) {
    if (path.size() < 5)
        return false;
    std::string tail = path.substr(path.size() - 5);
    for (char& c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".vst3";
}

// The entry points in the order the host looks them up.
int probeVst(void* library, const std::string& path) {
    using orvanta::vst::VstEntryProc;
    void* symbol = dlsym(library, endsWithVst3(path) ? "GetPluginFactory" : "main");
    if (!symbol)
        symbol = dlsym(library, "VSTPluginMain");
    if (!symbol)
        return 3;
    const orvanta::vst::AEffect* effect = reinterpret_cast<VstEntryProc>(symbol)(&hostAnswer);
    if (!effect || effect->magic != orvanta::vst::kEffectMagic)
        return 4;
    std::fputs("vst\nend\n", stdout);
    return 0;
}

} // namespace

// DSP modules resolve the host's message entry against the program that loads them.
extern "C" __attribute__((visibility("default"))) intptr_t
orvanta_dsp_send_message(OrvantaDspWindow*, uint32_t, uintptr_t, intptr_t) {
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const std::string kind = argv[1];
    if (kind != "dsp" && kind != "vst")
        return 2;
    void* library = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return 2;
    const int code = kind == "dsp" ? probeDsp(library) : probeVst(library, argv[2]);
    std::fflush(stdout);
    // No destructors, no unloading: the library's own end is none of the player's business.
    std::_Exit(code);
}
