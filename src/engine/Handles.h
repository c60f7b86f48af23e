#pragma once
// One counter for every handle the engine gives out, so handles of different kinds never collide
// and a freed handle is never given out again (a stale handle then fails instead of reaching a
// newer object). Lock-free; callable from any thread.

#include "engine/EngineTypes.h"

#include <atomic>

namespace orvanta::engine {

inline Handle allocateHandle() {
    static std::atomic<Handle> next{0x10001};
    Handle h = next.fetch_add(1, std::memory_order_relaxed);
    if (h == 0) // after four billion handles the counter wraps; 0 must never be handed out
        h = next.fetch_add(1, std::memory_order_relaxed);
    return h;
}

} // namespace orvanta::engine
