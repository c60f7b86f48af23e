#pragma once
// The versions of the libraries the engine is built on, as each library reports itself at run
// time (so an About box names what is really loaded, not what the build saw).
//
// Threading: any thread; each call asks the libraries afresh.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvanta::engine {

// Pairs of library name and version text, in the order decode, stretch, convert, output.
std::vector<std::pair<std::string, std::string>> LibraryVersions();

// "major.minor.revision.build" of an engine version number.
std::string EngineVersionText(std::uint32_t version);

} // namespace orvanta::engine
