#pragma once
// Loading the engine add-ins of the AddIns folder and building AudioFilter, the filter text of the
// file-open dialogs ("description|patterns|description|patterns...").
//
// Threading: UI thread, at start-up.

#include "engine/Engine.h"

#include <filesystem>
#include <string>
#include <vector>

namespace orvanta::core {

// The filter text for the formats the add-ins added (none: the fixed built-in filter).
std::string BuildAudioFilter(const std::vector<engine::AddInFormat>& addedFormats);

// Loads every "bass*.so" file of the folder in the order the file system lists them (files that
// do not load are skipped) and returns AudioFilter for what they added.
std::string LoadEnginePlugins(engine::Engine& engine, const std::filesystem::path& folder);

} // namespace orvanta::core
