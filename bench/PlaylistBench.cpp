// Large playlists: loading and saving 100 000 entries, and 10 000 files dropped on the window.
#include "core/Player.h"
#include "core/SettingsFile.h"
#include "playlist/PlaylistFile.h"
#include "playlist/UnitList.h"

#include "engine/AudioEngine.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using namespace orvanta;

namespace {
// Twelve tracks to a folder, numbered from 1: entry 25 becomes track 2 in folder 2. The names are
// only text; no such files are created here.
std::vector<std::string> manyPaths(int n) {
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        paths.push_back("/home/user/音乐/专辑 " + std::to_string(i / 12) + "/" +
                        std::to_string(i % 12 + 1) + " - 曲目名称.mp3");
    return paths;
}

// One folder shared by the benchmarks and kept between runs, so a file left by one is still there
// for the next.
fs::path benchHome() {
    fs::path home = fs::temp_directory_path() / "orvanta-playlist-bench";
    fs::create_directories(home);
    return home;
}
} // namespace

static void BM_SavePlaylistFile(benchmark::State& state) {
    const auto paths = manyPaths(static_cast<int>(state.range(0)));
    const fs::path file = benchHome() / "save.m3u";
    for (auto _ : state)
        playlist::WritePlaylistFile(file, paths);
}
BENCHMARK(BM_SavePlaylistFile)->Arg(100000)->Unit(benchmark::kMillisecond);

static void BM_LoadPlaylistWindow(benchmark::State& state) {
    // the whole start-up of the window: reading the file and numbering every entry
    const fs::path home = benchHome();
    // Must be on disk before the first window is built, since its constructor is what reads it.
    playlist::WritePlaylistFile(home / "PlayList.m3u", manyPaths(static_cast<int>(state.range(0))));
    engine::AudioEngine audio;
    core::Playback playback(audio);
    core::Player player(playback);
    core::SettingsFile settings(home / "Orvanta.ini");
    for (auto _ : state) {
        // Held by pointer so that the window can be destroyed at a chosen point, inside the pause,
        // and not at the end of the timed pass.
        auto list =
            std::make_unique<playlist::TFormList>(player, settings, home, [](const QString&) {});
        benchmark::DoNotOptimize(list->RowCount());
        state.PauseTiming(); // the save at exit is measured on its own
        list.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadPlaylistWindow)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_DropFilesOnWindow(benchmark::State& state) {
    const fs::path home = benchHome();
    // Takes away the list the loading benchmark may have left in the same folder, so that the
    // first window does not start with its entries.
    fs::remove(home / "PlayList.m3u");
    const auto paths = manyPaths(static_cast<int>(state.range(0)));
    engine::AudioEngine audio;
    core::Playback playback(audio);
    core::Player player(playback);
    core::SettingsFile settings(home / "Orvanta.ini");
    // Here the window's construction and destruction are timed along with the drop.
    for (auto _ : state) {
        playlist::TFormList list(player, settings, home, [](const QString&) {});
        list.DropFiles(paths);
        benchmark::DoNotOptimize(list.RowCount());
        list.mudeladdClick();
    }
}
BENCHMARK(BM_DropFilesOnWindow)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Qt picks its platform when the application object is built, so this has to be set first; the
    // benchmark then needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Widgets need a living application object, so it is made before the benchmarks run and
    // outlasts them.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
