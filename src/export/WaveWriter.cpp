#include "export/WaveWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanta::exporting {

namespace {

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    put32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
    put32(out, static_cast<std::uint32_t>(v >> 32));
}
void putId(std::vector<std::uint8_t>& out, const char (&id)[5]) {
    out.insert(out.end(), id, id + 4);
}

// The sizes in the header: a value the 32-bit field cannot hold is written as 0xFFFFFFFF, which
// RF64 readers take as "see ds64".
std::uint32_t field32(std::uint64_t v) {
    return v > kRiffSizeLimit ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

} // namespace

WaveForm FormFor(std::uint64_t dataBytes, std::uint64_t riffLimit) {
    return kRiffHeaderBytes - 8 + dataBytes > riffLimit ? WaveForm::Rf64 : WaveForm::Riff;
}

std::vector<std::uint8_t> WaveHeader(const WaveFormat& format, WaveForm form,
                                     std::uint64_t dataBytes, bool placeholder) {
    std::vector<std::uint8_t> out;
    out.reserve(kRf64HeaderBytes);
    const std::uint64_t riffSize = HeaderBytes(form) - 8 + dataBytes;
    if (form == WaveForm::Riff) {
        putId(out, "RIFF");
        put32(out, placeholder ? 0 : field32(riffSize));
        putId(out, "WAVE");
    } else {
        putId(out, "RF64");
        put32(out, 0xFFFFFFFFu);
        putId(out, "WAVE");
        putId(out, "ds64");
        put32(out, 28);
        put64(out, placeholder ? 0 : riffSize);
        put64(out, placeholder ? 0 : dataBytes);
        const std::uint16_t align = std::max<std::uint16_t>(1, format.blockAlign());
        put64(out, placeholder ? 0 : dataBytes / align); // sample frames
        put32(out, 0);                                   // no table entries
    }
    putId(out, "fmt ");
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, format.channels);
    put32(out, format.sampleRate);
    put32(out, format.byteRate());
    put16(out, format.blockAlign());
    put16(out, format.bitsPerSample);
    putId(out, "data");
    put32(out, placeholder ? 0 : (form == WaveForm::Riff ? field32(dataBytes) : 0xFFFFFFFFu));
    return out;
}

std::string WaveTargetName(const std::string& chosen) {
    static constexpr char kExt[] = ".wav";
    constexpr std::size_t n = sizeof(kExt) - 1;
    if (chosen.size() >= n && std::equal(chosen.end() - n, chosen.end(), kExt, [](char a, char b) {
            return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
        }))
        return chosen;
    return chosen + kExt;
}

WaveWriter::WaveWriter(std::filesystem::path path, const WaveFormat& format,
                       std::uint64_t expectedDataBytes, std::uint64_t riffLimit)
    : path_(std::move(path)), format_(format), riffLimit_(riffLimit),
      form_(FormFor(expectedDataBytes, riffLimit)) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path_, ignored))
        throw WaveFileError("create " + path_.string(), EISDIR);
    // A name of our own beside the target, so the file system (and its free space) is the same
    // and the final rename cannot fail for want of room.
    for (int n = 0; fd_ < 0; ++n) {
        work_ = path_;
        work_ += n == 0 ? std::string(".part") : ".part" + std::to_string(n);
        fd_ = ::open(work_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && (errno != EEXIST || n == 99)) {
            const int error = errno;
            throw WaveFileError("create " + path_.string(), error);
        }
    }
    try {
        // The placeholder goes out at once, so the file is a (still empty) WAVE file from the
        // start; it also heads the first piece, which keeps every later piece aligned.
        pending_ = WaveHeader(format_, form_, 0, true);
        pending_.reserve(kWriteBytes);
        writeAt(0, pending_.data(), pending_.size());
    } catch (...) {
        discard(); // no destructor runs for a writer that was never made
        throw;
    }
}

WaveWriter::~WaveWriter() {
    if (!finished_)
        discard();
}

void WaveWriter::fail(const char* operation, int error) {
    throw WaveFileError(std::string(operation) + " " + path_.string(), error);
}

void WaveWriter::writeAt(std::uint64_t offset, const void* data, std::size_t bytes) {
    if (fd_ < 0)
        fail("write", EBADF);
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (bytes > 0) {
        const ssize_t n = ::pwrite(fd_, p, bytes, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("write", errno);
        }
        if (n == 0)
            fail("write", ENOSPC);
        p += n;
        offset += static_cast<std::uint64_t>(n);
        bytes -= static_cast<std::size_t>(n);
    }
}

void WaveWriter::append(const void* data, std::size_t bytes) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    dataBytes_ += bytes;
    while (bytes > 0) {
        const std::size_t n = std::min(bytes, kWriteBytes - pending_.size());
        pending_.insert(pending_.end(), p, p + n);
        p += n;
        bytes -= n;
        if (pending_.size() == kWriteBytes)
            flush();
    }
}

void WaveWriter::flush() {
    if (pending_.empty())
        return;
    writeAt(pendingAt_, pending_.data(), pending_.size());
    pendingAt_ += pending_.size();
    pending_.clear();
}

// Moves the samples from offset `from` to offset `to` in pieces, from the end when they move back
// in the file and from the start when they move forward, so no piece overwrites one not yet moved.
void WaveWriter::moveData(std::uint64_t from, std::uint64_t to) {
    std::vector<std::uint8_t> piece(1 << 20);
    const auto readAt = [&](std::uint64_t offset, std::size_t bytes) {
        std::size_t done = 0;
        while (done < bytes) {
            const ssize_t n =
                ::pread(fd_, piece.data() + done, bytes - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                fail("read", n < 0 ? errno : EIO);
            done += static_cast<std::size_t>(n);
        }
    };
    std::uint64_t left = dataBytes_;
    if (to > from) {
        while (left > 0) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
            left -= n;
            readAt(from + left, n);
            writeAt(to + left, piece.data(), n);
        }
    } else {
        for (std::uint64_t done = 0; done < left;) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(left - done, piece.size()));
            readAt(from + done, n);
            writeAt(to + done, piece.data(), n);
            done += n;
        }
        if (::ftruncate(fd_, static_cast<off_t>(to + dataBytes_)) != 0)
            fail("truncate", errno);
    }
}

void WaveWriter::finish() {
    // The file does not end on a padding byte: the samples are 16-bit, so the data is even.
    flush();
    const WaveForm needed = FormFor(dataBytes_, riffLimit_);
    if (needed != form_) {
        moveData(HeaderBytes(form_), HeaderBytes(needed));
        form_ = needed;
    }
    const std::vector<std::uint8_t> header = WaveHeader(format_, form_, dataBytes_);
    writeAt(0, header.data(), header.size());
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        fail("close", errno); // the destructor removes the work file
    if (::rename(work_.c_str(), path_.c_str()) != 0)
        fail("rename", errno);
    finished_ = true;
}

void WaveWriter::discard() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    std::error_code ignored;
    std::filesystem::remove(work_, ignored);
    finished_ = true;
}

} // namespace orvanta::exporting
