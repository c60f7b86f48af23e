/*
 * Collects version texts from seven audio and network libraries and turns a packed 32-bit version
 * number into dotted text. Small helpers even out how the libraries answer: a name prefix to cut
 * off, a string to free, a struct, or a compile-time constant. Nothing is cached.
 */
#include "engine/LibraryVersions.h"

#include <RtAudio.h>
#include <SoundTouch.h>
#include <curl/curl.h>
#include <libopenmpt/libopenmpt.h>
#include <mpg123.h>
#include <samplerate.h>
#include <sndfile.h>

#include <cstdint>
#include <cstring>

namespace orvanta::engine {

namespace {

// "libsndfile-1.2.0" -> "1.2.0"
std::string afterDash(const char* text) {
    // Searching from the right skips dashes inside a name, so "foo-bar-1.2" gives "1.2". Text
    // without a dash comes back whole.
    const char* dash = text ? std::strrchr(text, '-') : nullptr;
    return dash ? std::string(dash + 1) : std::string(text ? text : "");
}

std::string openmptVersion() {
    const char* text = openmpt_get_string("library_version");
    std::string out = text ? text : "";
    // The library allocates this text, so it is copied first and then released through the
    // library's own function.
    openmpt_free_string(text);
    return out;
}

std::string curlVersion() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info && info->version ? info->version : "";
}

// This libmpg123 has no run-time version query; its interface level is what the build used.
std::string mpg123Version() {
    return "API " + std::to_string(MPG123_API_VERSION);
}

} // namespace

std::vector<std::pair<std::string, std::string>> LibraryVersions() {
    return {
        {"libmpg123", mpg123Version()},
        {"libsndfile", afterDash(sf_version_string())},
        {"libopenmpt", openmptVersion()},
        {"libcurl", curlVersion()},
        {"SoundTouch", soundtouch::SoundTouch::getVersionString()},
        {"libsamplerate", afterDash(src_get_version())},
        {"RtAudio", RtAudio::getVersion()},
    };
}

std::string EngineVersionText(std::uint32_t version) {
    return std::to_string(version >> 24) + "." + std::to_string((version >> 16) & 0xFF) + "." +
           std::to_string((version >> 8) & 0xFF) + "." + std::to_string(version & 0xFF);
}

} // namespace orvanta::engine
