#pragma once
// Reading a whole file that only this program writes (state and preset files) without trusting
// what stands at its name: a FIFO would block the open or the read for ever, a device such as
// /dev/zero never ends, and a huge file would be taken into memory whole. Only a regular file of
// at most a given size is read.
//
// Threading: a plain function, safe from any thread.

#include <cstddef>
#include <filesystem>
#include <string>

namespace orvanta::platform {

enum class BoundedRead {
    Read,       // `bytes` holds the whole file
    Missing,    // nothing has the name
    NotRegular, // a folder, FIFO, socket or device
    TooLarge,   // larger than the limit (also when it grew past it while being read)
    Failed,     // the system refused (permissions, input/output error)
};

BoundedRead readRegularFile(const std::filesystem::path& file, std::size_t maxBytes,
                            std::string& bytes);

} // namespace orvanta::platform
