/*
 * Turns a `--render` command line into one finished sound file and an exit code. The words, the
 * range, the output type and the input file are checked before the engine starts, so a mistyped
 * command ends quickly. The saved effect settings, with a pinned song's values put over them, then
 * go with the range into one request. A render job carries it out on the silent engine, and its
 * result decides between 0 and 1.
 */
#include "app/RenderCommand.h"

#include "core/EffectSettingsFile.h"
#include "core/EnginePlugins.h"
#include "core/SongMemory.h"
#include "core/SongPractice.h"
#include "engine/AudioEngine.h"
#include "export/RenderJob.h"
#include "platform/HomeFolder.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace orvanta::app {

namespace {

int usage(const char* why) {
    std::fprintf(stderr,
                 "orvanta: %s\n用法: orvanta --render 输入文件 输出文件 [--from 秒] [--to 秒]\n",
                 why);
    return 2;
}

// The whole word must be a number: `end == text` catches an empty or non-numeric word, `*end`
// catches a tail as in "12s". "inf", "nan" and an overflowing "1e999" fail the finite test.
// Negative values are refused, which leaves them free to mean that no end is set in the range.
std::optional<double> seconds(const char* text) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

} // namespace

int runRenderCommand(int argc, char** argv) {
    int at = 1;
    while (at < argc && std::string(argv[at]) != "--render") {
        if (std::string(argv[at]) == "--")
            return -1; // names only after this
        ++at;
    }
    if (at >= argc)
        return -1;
    std::vector<std::string> names;
    core::RenderRange range;
    // Options and names may come in any order. A repeated option replaces the earlier value, and
    // any other word counts as a name, even one that starts with a dash.
    for (int i = at + 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--from" || word == "--to") {
            if (i + 1 >= argc)
                return usage((word + " 后面缺少秒数").c_str());
            const std::optional<double> value = seconds(argv[++i]);
            if (!value)
                return usage((word + " 的秒数无效: " + argv[i]).c_str());
            (word == "--from" ? range.from : range.to) = *value;
        } else {
            names.push_back(word);
        }
    }
    if (names.size() != 2)
        return usage("需要一个输入文件和一个输出文件");
    // A negative end means none was given, so only a set one is compared; `--from 30 --to 30` is
    // refused as an empty range.
    if (range.to >= 0 && range.to <= range.from)
        return usage("--to 必须大于 --from");
    if (!exporting::SoundFileKindFor(names[1])) {
        std::fprintf(stderr, "orvanta: 不支持的文件类型: %s (可用 .wav .flac .ogg .opus .mp3)\n",
                     names[1].c_str());
        return 1;
    }
    if (!std::filesystem::is_regular_file(names[0])) {
        std::fprintf(stderr, "orvanta: 找不到输入文件: %s\n", names[0].c_str());
        return 1;
    }

    const std::filesystem::path home = platform::homeFolder();
    core::SettingsFile settings(home / "Orvanta.ini");
    engine::AudioEngine audio;
    // No sound is played: the null device keeps the engine from touching a sound card.
    if (!audio.init(engine::kNullDevice, 44100)) {
        std::fprintf(stderr, "orvanta: 音频引擎无法启动\n");
        return 1;
    }
    std::vector<std::filesystem::path> addInFolders;
    for (const std::filesystem::path& folder : platform::programFilesFolders(home))
        addInFolders.push_back(folder / "AddIns");
    core::LoadEnginePlugins(audio, addInFolders);

    exporting::RenderRequest request;
    // Made absolute because this text is also the key for the song memory lookup below.
    request.source = std::filesystem::absolute(names[0]).string();
    request.target = std::filesystem::absolute(names[1]).string();
    request.effects = core::ReadEffectSettings(settings);
    // A song pinned to its own tempo and pitch renders as it plays.
    {
        core::SongMemory memory(
            QString::fromStdString((home / core::SongMemory::fileName().toStdString()).string()));
        if (!memory.notice().isEmpty())
            std::fprintf(stderr, "orvanta: %s\n", memory.notice().toLocal8Bit().constData());
        const core::SongRecord known = memory.find(QString::fromStdString(request.source));
        // Comes after the effect settings are read, since it works on them. An unpinned song keeps
        // the request's default rate.
        if (known.pinned)
            request.playRateFactor = core::PutPinnedValues(*known.pinned, request.effects);
    }
    request.range = range;
    exporting::RenderJob job(audio, request);
    const bool terminal = isatty(STDERR_FILENO) == 1;
    int shown = -1;
    const bool ok = job.run([&](double done) {
        // Cut down, not rounded: 0.999 shows 99%. Redrawing only on a change keeps frequent calls
        // from flooding the terminal.
        const int percent = static_cast<int>(done * 100);
        if (terminal && percent != shown) {
            shown = percent;
            std::fprintf(stderr, "\r导出中 %3d%%", percent);
        }
    });
    // Ends the progress line, so that an error message starts on a line of its own.
    if (terminal && shown >= 0)
        std::fprintf(stderr, "\n");
    audio.free();
    if (!ok) {
        std::fprintf(stderr, "orvanta: %s\n", job.error().c_str());
        return 1;
    }
    return 0;
}

} // namespace orvanta::app
