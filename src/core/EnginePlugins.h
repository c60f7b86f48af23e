#pragma once
// Loading the engine add-ins of the AddIns folders and building AudioFilter, the filter text of the
// file-open dialogs ("description|patterns|description|patterns...").
//
// Threading: UI thread, at start-up.

#include "engine/Engine.h"

#include <filesystem>
#include <string>
#include <vector>

namespace orvanta::core {

// The patterns of the files the engine opens by itself, "*.mp3;*.wav;..." (no trailing ';').
extern const std::string kBuiltInPatterns;

// The filter text for the formats the add-ins added (none: the fixed built-in filter).
std::string BuildAudioFilter(const std::vector<engine::AddInFormat>& addedFormats);

// Loads every "bass*.so" file of the folder in the order the file system lists them (files that
// do not load are skipped) and returns AudioFilter for what they added.
std::string LoadEnginePlugins(engine::Engine& engine, const std::filesystem::path& folder);

// The same for several folders in order: an add-in whose file name was already loaded from an
// earlier folder is not loaded again (the engine would try both for every file).
std::string LoadEnginePlugins(engine::Engine& engine,
                              const std::vector<std::filesystem::path>& folders);

} // namespace orvanta::core
