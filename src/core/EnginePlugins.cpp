/*
 * Loads engine add-ins from a list of folders and builds the file dialog's filter text from the
 * formats they report. The single-folder form passes a one-item list to the other, which gathers
 * the formats and hands them to BuildAudioFilter. Folder order matters, since the first copy of a
 * file name that loads wins.
 */
#include "core/EnginePlugins.h"

#include "platform/FileSearch.h"

#include <set>

namespace orvanta::core {

namespace {
#ifdef _WIN32
constexpr const char* kAddInPattern = "bass*.dll";
#else
constexpr const char* kAddInPattern = "bass*.so";
#endif
} // namespace

// What the engine opens without any add-in: MPEG audio (libmpg123), the containers of libsndfile
// and the tracker modules of libopenmpt.
const std::string kBuiltInPatterns = "*.mp3;*.wav;*.w64;*.ogg;*.oga;*.opus;*.flac;*.aif;*.aiff;"
                                     "*.aifc;*.caf;*.au;*.snd;*.voc;*.mo3;*.xm;*.mod;*.s3m;*.it;"
                                     "*.mtm";

// A format named X with extensions "*.x" adds "*.x;" to the combined pattern and gets its own
// entry "|X(*.x)|*.x". The entries keep the order in which the formats were given.
std::string BuildAudioFilter(const std::vector<engine::AddInFormat>& addedFormats) {
    std::string exts, entries;
    for (const engine::AddInFormat& format : addedFormats) {
        exts += format.extensions + ";";
        entries += "|" + format.name + "(" + format.extensions + ")" + "|" + format.extensions;
    }
    if (!exts.empty())
        return "所支持的音频文件(" + kBuiltInPatterns + ";" + exts + ")|" + kBuiltInPatterns + ";" +
               exts + entries + "|所有文件(*.*)|*.*";
    return "所支持的音频文件(" + kBuiltInPatterns + ")|" + kBuiltInPatterns + "|所有文件(*.*)|*.*";
}

std::string LoadEnginePlugins(engine::Engine& engine, const std::filesystem::path& folder) {
    return LoadEnginePlugins(engine, std::vector<std::filesystem::path>{folder});
}

std::string LoadEnginePlugins(engine::Engine& engine,
                              const std::vector<std::filesystem::path>& folders) {
    std::vector<engine::AddInFormat> formats;
    std::set<std::filesystem::path> loaded;
    for (const std::filesystem::path& folder : folders)
        for (const std::filesystem::path& file : platform::findFiles(folder, kAddInPattern)) {
            if (loaded.count(file.filename()))
                continue;
            const engine::Handle addIn = engine.pluginLoad(file.string());
            // A file that fails to load is not recorded, so a copy with the same name in a later
            // folder still gets its turn.
            if (addIn == 0)
                continue;
            loaded.insert(file.filename());
            std::vector<engine::AddInFormat> added;
            // An add-in that gives no format information stays loaded but adds nothing to the
            // filter.
            if (engine.pluginGetInfo(addIn, added))
                formats.insert(formats.end(), added.begin(), added.end());
        }
    return BuildAudioFilter(formats);
}

} // namespace orvanta::core
