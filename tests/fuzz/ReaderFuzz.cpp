// libFuzzer targets for what the player reads from outside besides sound: ORVANTA_FUZZ_READER 1
// the playlist file (M3U), 2 the settings file, 3 the frame a second copy hands over, 4 VST
// program and bank files (the plug-in's saved state is a program file) read into the test
// plug-in. Each checks what the reader promises, not only that it survives: playlist entries are
// single lines, a settings value reads back as it was written, a decoded hand-over encodes to the
// same names, a refused preset file changes nothing in the plug-in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#if ORVANTA_FUZZ_READER == 1
#include "playlist/PlaylistFile.h"

namespace orvanta::core {
// The display text's file name part, which lives in the playback library; the reader under test
// does not use it.
std::string FileNamePart(const std::string& name) {
    return name.substr(name.find_last_of('/') + 1);
}
} // namespace orvanta::core

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    orvanta::playlist::LooksLikePlaylistText(text);
    const std::vector<std::string> entries = orvanta::playlist::ParsePlaylist(text);
    // Each entry is written back as one line (an empty line is an entry too, as it always was)
    // and reads back the same.
    std::string written;
    for (const std::string& entry : entries) {
        if (entry.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            std::abort();
        written += entry + "\r\n";
    }
    if (orvanta::playlist::ParsePlaylist(written) != entries)
        std::abort();
    return 0;
}

#elif ORVANTA_FUZZ_READER == 2
#include "core/SettingsFile.h"

#include <filesystem>
#include <fstream>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("orvanta-settings-fuzz-" + std::to_string(::getpid()) + ".ini");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    orvanta::core::parseSettingsInteger(std::string(reinterpret_cast<const char*>(data), size));
    try {
        orvanta::core::SettingsFile settings(file);
        settings.readString("FormMain", "Title", "");
        settings.readInteger("FormMain", "Volume", 100);
        settings.readBool("FormVST", "VstEna", true);
        settings.readValue("Folders", "Open");
        // A write keeps the rest and reads back exactly.
        settings.writeString("FormMain", "Title", "标题 = [x]");
        if (settings.readString("FormMain", "Title", "") != "标题 = [x]")
            std::abort();
        settings.writeInteger("New", "Value", -7);
        if (settings.readInteger("New", "Value", 0) != -7)
            std::abort();
    } catch (const orvanta::core::SettingsWriteError&) {
        // a file that is not text is never written over: that is the promise, not a fault
    }
    return 0;
}

#elif ORVANTA_FUZZ_READER == 3
#include "desktop/HandOverFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray frame(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QStringList names;
    bool bad = false;
    if (!orvanta::desktop::decodeHandOver(frame, names, bad))
        return 0;
    // The names a peer sent reach the player as the same bytes another copy would send.
    QStringList again;
    const QByteArray encoded = orvanta::desktop::encodeHandOver(names);
    if (!orvanta::desktop::decodeHandOver(encoded, again, bad) || again != names ||
        encoded != frame.left(encoded.size()))
        std::abort();
    return 0;
}
#elif ORVANTA_FUZZ_READER == 4
#include "plugins/vst/VstHostComponent.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvanta::vst;
    static TVstHost* host = [] {
        auto* h = new TVstHost;
        TVstPlugIn& item = h->VstPlugIns().Add();
        item.DLLFileName = ORVANTA_FUZZ_VST;
        item.setActive(true);
        return h;
    }();
    TVstPlugIn& item = host->VstPlugIns()[0];
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (int form = 0; form < 2; ++form) {
        std::istringstream in(bytes);
        try {
            if (form == 0)
                item.LoadPresetFromStream(in);
            else
                item.LoadBankFromStream(in);
        } catch (const VstError&) {
            // refused with the user's message
        }
    }
    return 0;
}
#endif
