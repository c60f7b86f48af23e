// Saves a file to WAVE the way the player does: the progress window's export with its message
// pump after every block, on the real engine. Timed by export-compare.sh against `mpg123 -w`.
// Usage: bench_export <source> <target.wav>; prints seconds=<wall time of the export>.
#include "core/Playback.h"
#include "engine/AudioEngine.h"
#include "export/UnitEncWav.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace orvanta;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_export <source> <target.wav>\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    engine::AudioEngine audio;
    if (!audio.init(engine::kNullDevice, 44100))
        return 1;
    core::Playback playback(audio);
    exporting::TForm7 form(playback);
    form.show();
    QElapsedTimer clock;
    clock.start();
    const exporting::ConvertResult result = form.ConvertToWave({argv[1], false}, argv[2]);
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    std::printf("seconds=%.3f bytes=%llu ok=%d\n", seconds,
                static_cast<unsigned long long>(result.dataBytes), result.ok() ? 1 : 0);
    return result.outcome == exporting::ConvertResult::Outcome::Completed ? 0 : 1;
}
