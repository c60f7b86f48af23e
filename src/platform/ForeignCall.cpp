#include "platform/ForeignCall.h"

#include <csetjmp>
#include <csignal>
#include <exception>
#include <mutex>

#include <sys/mman.h>

namespace orvanta::platform {
namespace {

// SIGABRT too: a plug-in that calls abort() (or fails an assertion) ends only its call.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previous[sizeof(kSignals) / sizeof(kSignals[0])];

// The innermost guard of this thread, or null. Initial-exec TLS: reading it in a signal handler
// needs no allocation.
thread_local sigjmp_buf* tCurrent = nullptr;

void onFault(int signal, siginfo_t* info, void* uc) {
    if (sigjmp_buf* target = tCurrent)
        siglongjmp(*target, signal);
    // Not ours: hand the fault to whoever handled it before us (the default ends the program).
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        if (kSignals[i] != signal)
            continue;
        const struct sigaction& old = previous[i];
        if (old.sa_flags & SA_SIGINFO) {
            if (old.sa_sigaction)
                return old.sa_sigaction(signal, info, uc);
        } else if (old.sa_handler != SIG_IGN && old.sa_handler != SIG_DFL) {
            return old.sa_handler(signal);
        }
        // Default: returning re-executes a fault and ends us; an abort is raised again.
        sigaction(signal, &old, nullptr);
        if (signal == SIGABRT)
            raise(signal);
        return;
    }
}

void installHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = onFault;
        sigemptyset(&action.sa_mask);
        // SA_NODEFER: we leave the handler with siglongjmp, which restores the mask anyway
        // (sigsetjmp saves it), and a later fault in the same thread must still be caught.
        action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], &action, &previous[i]);
    });
}

// A stack overflow faults where no stack is left for the handler: each thread that enters a
// guard gets a stack of its own for signals, unless it has one already (the sanitizers give
// their threads one). Made once per thread, with mmap rather than the allocator, and given back
// when the thread ends.
class SignalStack {
public:
    void ensure() noexcept {
        if (ready_)
            return;
        ready_ = true;
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
            return;
        void* memory =
            mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return;
        stack_t mine{};
        mine.ss_sp = memory;
        mine.ss_size = kSize;
        if (sigaltstack(&mine, nullptr) != 0) {
            munmap(memory, kSize);
            return;
        }
        memory_ = memory;
    }
    ~SignalStack() {
        if (!memory_)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(memory_, kSize);
    }

private:
    static constexpr std::size_t kSize = 64 * 1024;
    bool ready_ = false;
    void* memory_ = nullptr;
};
thread_local SignalStack tSignalStack;

bool invokeCatching(void (*fn)(void*), void* context) noexcept {
    try {
        fn(context);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

bool GuardedInvoke(void (*fn)(void*), void* context) noexcept {
    installHandlers();
    tSignalStack.ensure();
    sigjmp_buf here;
    sigjmp_buf* const outer = tCurrent;
    // volatile: read after siglongjmp returns to this frame.
    volatile bool ok = false;
    if (sigsetjmp(here, 1) == 0) {
        tCurrent = &here;
        ok = invokeCatching(fn, context);
    }
    tCurrent = outer;
    return ok;
}

PluginFpEnvironment::PluginFpEnvironment() noexcept {
    std::fegetenv(&saved_);
    std::feclearexcept(FE_ALL_EXCEPT);
#if defined(__x86_64__) || defined(__i386__)
    // Every exception masked in both the SSE unit and the x87 unit.
    unsigned int mxcsr = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    mxcsr |= 0x1F80u;  // the six exception masks
    mxcsr &= ~0x6000u; // rounding control: to nearest
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
    unsigned short cw = 0;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    cw = static_cast<unsigned short>((cw | 0x3Fu) & ~0x0C00u);
    __asm__ volatile("fldcw %0" : : "m"(cw));
#else
    std::fesetround(FE_TONEAREST);
#endif
}

PluginFpEnvironment::~PluginFpEnvironment() {
    std::fesetenv(&saved_);
}

} // namespace orvanta::platform
