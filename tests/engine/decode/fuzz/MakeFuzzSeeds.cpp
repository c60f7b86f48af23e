// Writes small valid files of every decoder's formats for the fuzz targets to start from.
#include "../AudioFixtures.h"

#include <sndfile.h>

#include <filesystem>
#include <string>

using namespace orvanta::test;

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const std::string dir = argv[1];
    std::filesystem::create_directories(dir + "/mp3");
    std::filesystem::create_directories(dir + "/sndfile");
    std::filesystem::create_directories(dir + "/module");
    std::filesystem::create_directories(dir + "/probe");
    const auto tone = sine(4000, 2, 22050, 440.0);
    writeMp3(dir + "/mp3/tone.mp3", 22050, 2, tone);
    writeSound(dir + "/sndfile/tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 2, tone);
    writeSound(dir + "/sndfile/tone8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 22050, 1,
               sine(2000, 1, 22050, 440.0));
    writeSound(dir + "/sndfile/tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 2, tone);
    writeSound(dir + "/sndfile/tone.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 22050, 2, tone);
    writeSound(dir + "/sndfile/tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, 2, tone);
    writeTinyModule(dir + "/module/tiny.mod");
    // the probes start from both sides of the line they draw: MPEG audio in its usual shapes, and
    // modules whose sample data holds frame syncs
    writeMp3(dir + "/probe/tone.mp3", 22050, 2, tone);
    writeMp3(dir + "/probe/free.mp3", 22050, 1, sine(3000, 1, 22050, 440.0), {160, false, true});
    std::vector<std::uint8_t> syncs(2000, 100);
    const std::uint8_t header[] = {0xFF, 0xFB, 0x90, 0x64};
    for (std::size_t at = 0; at + 4 <= syncs.size(); at += 417)
        std::copy(std::begin(header), std::end(header), syncs.begin() + static_cast<long>(at));
    writeBytes(dir + "/probe/syncs.mod", tinyModule(syncs));
    writeBytes(dir + "/probe/old.mod", tinyModule(syncs, true));
    return 0;
}
