#pragma once
// Puts the calling thread into the lowest real-time class (round-robin, priority 1) where the
// system allows it: the sound server's own threads run real-time, and a device thread that
// competes with a compiler for the processor answers the server late and the sound drops out.
// Without the right (no RLIMIT_RTPRIO, no CAP_SYS_NICE) the thread stays as it was. Children
// started later do not inherit the class.
//
// Threading: affects only the calling thread; one system call, no allocation, no lock, so a
// device thread may call it.

namespace orvanta::engine::output {

// True when the thread now runs real-time.
bool RaiseToRealtime() noexcept;

} // namespace orvanta::engine::output
