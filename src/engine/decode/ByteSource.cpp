/*
 * Implements byte input from a window of a local file and from a memory block, plus peek() and
 * readAll(), which work on any ByteSource. Both inputs keep a logical position, and resolveSeek()
 * turns the three seek origins into a target that each then checks against its own length. The
 * file input counts from the start of its window and puts off the real file seek until the next
 * read.
 */
#include "engine/decode/ByteSource.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace orvanta::engine {

namespace {
// The new absolute position for a seek, or -1 when it is before the start.
std::int64_t resolveSeek(std::int64_t current, std::int64_t end, std::int64_t offset, int whence) {
    std::int64_t base = 0;
    switch (whence) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = current;
        break;
    case SEEK_END:
        // A negative end stands for an unknown length, which leaves no origin to count from.
        if (end < 0)
            return -1;
        base = end;
        break;
    default:
        return -1;
    }
    // With an end of 1000, SEEK_END and -128 give 872; SEEK_CUR at 10 with -20 falls before the
    // start and gives -1. The upper bound is left to the caller.
    const std::int64_t target = base + offset;
    return target < 0 ? -1 : target;
}
} // namespace

std::size_t ByteSource::peek(void* buffer, std::size_t size) {
    const std::int64_t here = tell();
    const std::int64_t got = read(buffer, size);
    // The position is restored even when the read failed. If the source cannot go back, the result
    // is 0, whatever was read.
    if (seek(here, SEEK_SET) != here)
        return 0;
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

std::unique_ptr<FileByteSource> FileByteSource::open(const std::string& path, std::uint64_t offset,
                                                     std::uint64_t length) {
    struct stat st {};
    // fopen() succeeds on a directory on Linux; only regular files are audio
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    if (offset > fileSize)
        return nullptr;
    const std::uint64_t available = fileSize - offset;
    // A window reaching past the file is shortened: in a file of 1000 bytes, offset 900 and length
    // 500 leave 100. An offset equal to the file size gives an empty window.
    const std::uint64_t windowLength = length == 0 ? available : std::min(length, available);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return nullptr;
    return std::unique_ptr<FileByteSource>(new FileByteSource(
        file, static_cast<std::int64_t>(offset), static_cast<std::int64_t>(windowLength)));
}

FileByteSource::~FileByteSource() {
    std::fclose(file_);
}

std::int64_t FileByteSource::read(void* buffer, std::size_t size) {
    if (position_ >= length_ || size == 0)
        return 0;
    if (!positioned_) {
        if (::fseeko(file_, static_cast<off_t>(offset_ + position_), SEEK_SET) != 0)
            return -1;
        positioned_ = true;
    }
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(size), length_ - position_));
    const std::size_t got = std::fread(buffer, 1, want, file_);
    // A short count without an error is passed on as it is. After an error the position of the
    // FILE is indeterminate, so clearing positioned_ makes the next read seek again; position_ has
    // not moved.
    if (got < want && std::ferror(file_)) {
        std::clearerr(file_);
        positioned_ = false;
        return -1;
    }
    position_ += static_cast<std::int64_t>(got);
    return static_cast<std::int64_t>(got);
}

std::int64_t FileByteSource::seek(std::int64_t offset, int whence) {
    const std::int64_t target = resolveSeek(position_, length_, offset, whence);
    if (target < 0 || target > length_)
        return -1;
    // Seeking to the current place leaves positioned_ alone, so the next read can go on from the
    // buffered data.
    if (target != position_) {
        position_ = target;
        positioned_ = false;
    }
    return position_;
}

std::int64_t MemoryByteSource::read(void* buffer, std::size_t size) {
    const auto total = static_cast<std::int64_t>(bytes_.size());
    if (position_ >= total)
        return 0;
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(size), total - position_));
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += static_cast<std::int64_t>(n);
    return static_cast<std::int64_t>(n);
}

std::int64_t MemoryByteSource::seek(std::int64_t offset, int whence) {
    const auto total = static_cast<std::int64_t>(bytes_.size());
    const std::int64_t target = resolveSeek(position_, total, offset, whence);
    // Standing exactly at the end is allowed; the next read then returns 0.
    if (target < 0 || target > total)
        return -1;
    position_ = target;
    return position_;
}

bool readAll(ByteSource& source, std::vector<std::uint8_t>& out, std::size_t limit) {
    out.clear();
    const std::int64_t known = source.size();
    // Refuses a known oversize before reading. An unknown size of -1 passes and is held to the
    // limit inside the loop.
    if (known > static_cast<std::int64_t>(limit))
        return false;
    if (known > 0)
        out.reserve(static_cast<std::size_t>(known));
    std::uint8_t chunk[64 * 1024];
    for (;;) {
        const std::int64_t got = source.read(chunk, sizeof chunk);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        // Tested before appending, so out never grows beyond the limit, while input of exactly
        // that size passes. On failure out keeps the bytes gathered so far.
        if (out.size() + static_cast<std::size_t>(got) > limit)
            return false;
        out.insert(out.end(), chunk, chunk + got);
    }
}

} // namespace orvanta::engine
