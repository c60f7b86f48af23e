#pragma once
// Random-access byte input that the decoders read their container from: a window of a local
// file, a block of memory, or a network stream. The decoders' I/O callbacks (libmpg123's reader,
// libsndfile's virtual I/O, an add-in's I/O record) all go through this one shape, so every
// decoder can read every kind of input.
//
// Threading: one object is used by one thread at a time (the thread holding its channel's
// lock). read() may block: on a network stream, until data arrives or the read time-out ends.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace orvanta::engine {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Bytes read into `buffer`, 0 at the end, -1 on an error (a broken connection, a time-out).
    // Fewer than asked does not mean the end: a network stream hands out what has arrived.
    virtual std::int64_t read(void* buffer, std::size_t size) = 0;
    // Moves to `offset` from the origin (SEEK_SET, SEEK_CUR, SEEK_END); the new position, or -1
    // when the input cannot go there (an endless stream, a place past the end).
    virtual std::int64_t seek(std::int64_t offset, int whence) = 0;
    virtual std::int64_t tell() const = 0;
    // Total bytes, or -1 when unknown (an endless stream).
    virtual std::int64_t size() const = 0;
    virtual bool seekable() const = 0;
    // The first bytes without moving, for recognising a container. Fewer near the end.
    std::size_t peek(void* buffer, std::size_t size);
};

// A window [offset, offset + length) of a local file; length 0 means to the end of the file.
class FileByteSource final : public ByteSource {
public:
    // nullptr when the path is missing, unreadable, a directory, or the window lies outside.
    static std::unique_ptr<FileByteSource> open(const std::string& path, std::uint64_t offset,
                                                std::uint64_t length);
    ~FileByteSource() override;
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    std::int64_t read(void* buffer, std::size_t size) override;
    std::int64_t seek(std::int64_t offset, int whence) override;
    std::int64_t tell() const override { return position_; }
    std::int64_t size() const override { return length_; }
    bool seekable() const override { return true; }

private:
    FileByteSource(std::FILE* file, std::int64_t offset, std::int64_t length)
        : file_(file), offset_(offset), length_(length) {}
    std::FILE* file_;
    std::int64_t offset_;
    std::int64_t length_;
    std::int64_t position_ = 0;
    bool positioned_ = false; // the FILE's own position matches position_
};

// Bytes held in memory (the fuzz targets and modules read from here).
class MemoryByteSource final : public ByteSource {
public:
    explicit MemoryByteSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::int64_t read(void* buffer, std::size_t size) override;
    std::int64_t seek(std::int64_t offset, int whence) override;
    std::int64_t tell() const override { return position_; }
    std::int64_t size() const override { return static_cast<std::int64_t>(bytes_.size()); }
    bool seekable() const override { return true; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::int64_t position_ = 0;
};

// Reads the whole input (up to `limit` bytes) into memory; false when it is larger or fails.
bool readAll(ByteSource& source, std::vector<std::uint8_t>& out, std::size_t limit);

} // namespace orvanta::engine
