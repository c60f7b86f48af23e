#pragma once
// A network input over libcurl: http, https and ftp only, redirects only to those. A download
// thread fills a buffer that read() takes from. A file of known length is kept as it arrives, so
// it can seek anywhere: near what has arrived, the read waits for the download to get there;
// further ahead (or back before a new download's start) the next read starts a new download at
// the target with a range request, and falls back to waiting when the server cannot do that.
// An endless stream (no length, internet radio) keeps a window around the read position and
// cannot seek beyond it, and the download waits while the reader is far behind.
//
// Time-outs: connecting, and every wait for data, end after the read time-out (10 s by default),
// so a dead server fails the call instead of hanging it. Opening has an overall deadline besides
// (15 s by default): the connection, the headers and every read until the owner calls opened()
// (the decoder's probe) fail once it has passed, so a server that sends a byte a second cannot
// keep an open going. A set `cancel` flag breaks off the download within about a second.
//
// Threading: read(), seek() and the queries are called by one thread at a time (the channel's
// reader); the download thread is internal. The destructor stops the download and waits for it.

#include "engine/decode/ByteSource.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace orvanta::engine {

struct HttpOptions {
    std::chrono::milliseconds connectTimeout{8000};
    std::chrono::milliseconds readTimeout{10000};
    std::chrono::milliseconds openTimeout{15000};
    std::shared_ptr<const std::atomic<bool>> cancel; // the engine's end
};

// True for the schemes the engine accepts (http, https, ftp), in any letter case.
bool isNetworkAddress(const std::string& url);

class HttpByteSource final : public ByteSource {
public:
    // nullptr for another scheme, a refused or timed-out connection, an HTTP error status (404),
    // a redirect to another scheme, or an empty body. `offset` skips that many bytes.
    static std::unique_ptr<HttpByteSource> open(const std::string& url, std::uint64_t offset,
                                                const HttpOptions& options = {});
    ~HttpByteSource() override;
    HttpByteSource(const HttpByteSource&) = delete;
    HttpByteSource& operator=(const HttpByteSource&) = delete;

    // The input is open: reads from now on wait per read time-out only (reader's thread).
    void opened() { openUntil_ = std::chrono::steady_clock::time_point::max(); }

    std::int64_t read(void* buffer, std::size_t size) override;
    std::int64_t seek(std::int64_t offset, int whence) override;
    std::int64_t tell() const override;
    std::int64_t size() const override;
    bool seekable() const override;

    struct State;

private:
    HttpByteSource(std::unique_ptr<State> state, std::string url, std::uint64_t offset,
                   const HttpOptions& options);
    // Replaces the download with one that starts at the seek target (reader's thread); false
    // when the target lies before what this download holds and no new one could start.
    bool takeJump();

    std::unique_ptr<State> state_;
    const std::string url_;
    const std::uint64_t offset_; // where in the resource position 0 is
    const HttpOptions options_;
    std::chrono::steady_clock::time_point openUntil_; // reads fail after it until opened()
    std::int64_t base_ = 0;                           // the position where state_'s download starts
    std::int64_t jump_ = -1;  // a seek target that waits for a new download, or -1
    bool rangesFail_ = false; // a range request failed: seeks ahead wait for the download
};

} // namespace orvanta::engine
