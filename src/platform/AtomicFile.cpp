/*
 * Writes the text to a temporary file beside the target and renames it over the target, removing
 * the temporary file when opening, writing or renaming fails.
 */
#include "platform/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace orvanta::platform {
namespace fs = std::filesystem;

bool writeFileAtomically(const fs::path& file, std::string_view text, std::string& error) {
    fs::path temp = file;
    // A name in the same folder keeps the rename within one directory: "a.ini" goes through
    // "a.ini.tmp".
    temp += ".tmp";
    auto fail = [&](std::string reason) {
        error = std::move(reason);
        std::error_code ec;
        fs::remove(temp, ec);
        return false;
    };
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return fail(std::strerror(errno));
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Pushes the buffered bytes out now, so that a full disk shows in the check below; the
        // stream's destructor would drop the error.
        out.flush();
        if (!out)
            return fail(std::strerror(errno));
    }
#ifndef _WIN32
    // The data must be on the disk before the rename makes it the file.
    if (int fd = ::open(temp.c_str(), O_RDONLY); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#endif
    std::error_code ec;
    fs::rename(temp, file, ec);
    if (ec)
        return fail(ec.message());
    return true;
}

} // namespace orvanta::platform
