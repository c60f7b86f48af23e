#include "core/EnginePlugins.h"

#include "platform/FileSearch.h"

namespace orvanta::core {

namespace {
#ifdef _WIN32
constexpr const char* kAddInPattern = "bass*.dll";
#else
constexpr const char* kAddInPattern = "bass*.so";
#endif
const std::string kBuiltInPatterns = "*.mp3;*.wav;*.ogg;*.mo3;*.xm;*.mod;*.s3m;*.it;*.mtm;*.aif";
} // namespace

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
    std::vector<engine::AddInFormat> formats;
    for (const std::filesystem::path& file : platform::findFiles(folder, kAddInPattern)) {
        const engine::Handle addIn = engine.pluginLoad(file.string());
        if (addIn == 0)
            continue;
        std::vector<engine::AddInFormat> added;
        if (engine.pluginGetInfo(addIn, added))
            formats.insert(formats.end(), added.begin(), added.end());
    }
    return BuildAudioFilter(formats);
}

} // namespace orvanta::core
