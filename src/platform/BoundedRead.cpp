/*
 * Opens a file without blocking, checks type and size on the open descriptor rather than by name,
 * so both describe the very file that is read, then reads to its end or to one byte past the
 * limit.
 */
#include "platform/BoundedRead.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanta::platform {

namespace {
// Closes the descriptor on every return path; copying is deleted because two owners would close
// the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};
} // namespace

BoundedRead readRegularFile(const std::filesystem::path& file, std::size_t maxBytes,
                            std::string& bytes) {
    bytes.clear();
    // Without waiting: opening a FIFO for reading would otherwise block until a writer comes.
    const Descriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return errno == ENOENT ? BoundedRead::Missing : BoundedRead::Failed;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return BoundedRead::Failed;
    if (!S_ISREG(st.st_mode))
        return BoundedRead::NotRegular;
    if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > maxBytes)
        return BoundedRead::TooLarge;
    // The size may change under us: one byte more than the limit is asked for, to notice.
    bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            bytes.clear();
            return BoundedRead::Failed;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
        // A full buffer means the file may have grown. With a limit of 100 and a size of 60, the
        // buffer starts at 61 bytes and grows to 101, not 122; filling that proves the file too
        // large.
        if (got == bytes.size() && got <= maxBytes)
            bytes.resize(std::min(maxBytes + 1, bytes.size() * 2));
    }
    if (got > maxBytes) {
        bytes.clear();
        return BoundedRead::TooLarge;
    }
    bytes.resize(got);
    return BoundedRead::Read;
}

} // namespace orvanta::platform
