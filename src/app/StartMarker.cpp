#include "app/StartMarker.h"

#include <fstream>
#include <system_error>

namespace orvanta::app {

StartMarker::StartMarker(std::filesystem::path home) : file_(std::move(home) / kFileName) {
    std::error_code error;
    // Whatever stands at the name counts (it is never read): a folder or FIFO there too.
    previousUnfinished_ = std::filesystem::exists(std::filesystem::symlink_status(file_, error));
    if (!previousUnfinished_)
        std::ofstream(file_) << "starting\n";
}

void StartMarker::finished() {
    std::error_code error;
    std::filesystem::remove(file_, error);
}

} // namespace orvanta::app
