#pragma once
// Looking at a plug-in library before this process maps it: a library's load-time constructors
// run at dlopen, outside any guard, and one that calls exit, aborts, faults or never returns
// would take the player with it at every start. The probe program (orvanta-probe, beside the
// player) loads the library in a short-lived process of its own and writes what it offers to a
// pipe; an overrun of the deadline kills it. Only a library the probe reports on is then loaded
// here, where its constructors have already been seen to return.
//
// Files that are not regular (a FIFO, a device, a folder) are refused at once: dlopen would block
// on a FIFO for ever, and not even the probe is started for them.
//
// While no probe program is set (test programs that load their own fixtures) the check is off
// and every regular file counts as offered with an empty report.
//
// Threading: probe() may run on any thread; the settings are written once at start (UI thread).

#include <chrono>
#include <filesystem>
#include <string>

namespace orvanta::platform {

struct ProbeReport {
    enum class Outcome {
        Offered,    // the probe loaded it and wrote its whole report (ending in "end")
        Missing,    // nothing has the name
        NotRegular, // a FIFO, device or folder: refused without a probe
        Refused,    // the probe ended without a report (no entry point, wrong magic, exit)
        Crashed,    // the probe died of a signal (a fault, abort())
        TimedOut,   // it did not end within the deadline and was killed
        NoProbe,    // the probe program could not be started
    };
    Outcome outcome = Outcome::NoProbe;
    std::string text; // what the probe wrote (its report lines), at most kMaxReportBytes

    bool offered() const { return outcome == Outcome::Offered; }
};

class LibraryProbe {
public:
    static constexpr std::size_t kMaxReportBytes = 64 * 1024;
    static constexpr std::chrono::milliseconds kDefaultDeadline{5000};

    // The probe program; empty turns the check off.
    static void setProgram(const std::filesystem::path& program);
    static const std::filesystem::path& program();
    static void setDeadline(std::chrono::milliseconds deadline);

    // kind: "dsp" or "vst", the probe's first argument.
    static ProbeReport probe(const std::string& kind, const std::filesystem::path& library);
};

} // namespace orvanta::platform
