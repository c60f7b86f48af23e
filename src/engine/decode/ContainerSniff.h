#pragma once
// Recognises the first bytes of containers that are certainly not MPEG audio, so that the
// permissive MPEG decoder does not claim an M4A, a WMA or a module whose data happens to hold a
// frame-sync pattern (those belong to libsndfile, the module loader or an add-in).
//
// Threading: pure functions.

#include <cstddef>
#include <cstdint>

namespace orvanta::engine {

bool isOtherContainer(const unsigned char* head, std::size_t size);

} // namespace orvanta::engine
