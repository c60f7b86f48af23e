#include "engine/output/ThreadPriority.h"

#include <sched.h>

namespace orvanta::engine::output {

bool RaiseToRealtime() noexcept {
    sched_param parameters{};
    parameters.sched_priority = 1; // below the server's threads, above everything time-shared
    // On Linux 0 names the calling thread, not the whole process.
    return sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &parameters) == 0;
}

} // namespace orvanta::engine::output
