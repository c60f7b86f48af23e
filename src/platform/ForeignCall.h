#pragma once
// Calls into foreign code (VST plug-ins, DSP modules) through one guard: a processor fault inside
// the call (SIGSEGV, SIGBUS, SIGFPE, SIGILL, also from a stack overflow), an abort() (SIGABRT) or
// a C++ exception escaping it becomes a failed call instead of the end of the program. A faulting
// plug-in may leave its own state broken, so callers switch it off after a failure; the guard only
// keeps the player alive.
//
// Also the floating-point environment plug-ins expect: every exception masked, round to nearest.
//
// Threading: any thread, nestable. The guard allocates nothing, takes no lock and makes no system
// call on the normal path, so the audio path may use it; only a thread's first guarded call maps
// the thread's signal stack (a few system calls, once). Faults outside any guard keep their
// usual meaning (the previous handler runs, normally ending the program).

#include <cfenv>
#include <type_traits>
#include <utility>

namespace orvanta::platform {

// Runs fn(context); false when it faulted or threw.
bool GuardedInvoke(void (*fn)(void*), void* context) noexcept;

// Runs f(); false when it faulted or threw. f should return nothing; capture results by reference.
template <typename F> bool GuardedCall(F&& f) noexcept {
    auto thunk = [](void* p) { (*static_cast<std::remove_reference_t<F>*>(p))(); };
    return GuardedInvoke(thunk, const_cast<void*>(static_cast<const void*>(&f)));
}

// Sets the environment plug-ins run in (all floating-point exceptions masked, round to nearest)
// for its lifetime and restores the caller's afterwards.
class PluginFpEnvironment {
public:
    PluginFpEnvironment() noexcept;
    ~PluginFpEnvironment();
    PluginFpEnvironment(const PluginFpEnvironment&) = delete;
    PluginFpEnvironment& operator=(const PluginFpEnvironment&) = delete;

private:
    std::fenv_t saved_;
};

} // namespace orvanta::platform
