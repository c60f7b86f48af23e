#include "engine/decode/HttpByteSource.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace orvanta::engine {

namespace {

using Clock = std::chrono::steady_clock;

// An endless stream keeps this much behind the reader (decoders peek back a little) ...
constexpr std::size_t kKeepBehind = 512 * 1024;
// ... and the download waits while this much is waiting ahead of it.
constexpr std::size_t kMaxAhead = 4 * 1024 * 1024;
// A file larger than this is not kept whole; it plays as a stream that cannot seek.
constexpr std::int64_t kMaxCached = 1024LL * 1024 * 1024;
// A seek this far beyond what has arrived starts a new download at the target.
constexpr std::int64_t kJumpAhead = 256 * 1024;

constexpr const char* kProtocols = "http,https,ftp";

bool startsWithNoCase(const std::string& text, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    if (text.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

void ensureCurlReady() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

bool isNetworkAddress(const std::string& url) {
    return startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://") ||
           startsWithNoCase(url, "ftp://");
}

struct HttpByteSource::State {
    HttpOptions options;
    std::uint64_t offset = 0;
    CURL* curl = nullptr;
    std::thread worker;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint8_t> buffer;
    std::uint64_t bufferStart = 0; // absolute position of buffer[0]
    std::int64_t total = -1;       // bytes in the whole input, -1 unknown
    bool started = false;          // the first body bytes (and so the headers) arrived
    bool rangeIgnored = false;     // asked from an offset, the server sent the whole file
    bool keepWhole = false;
    bool done = false;
    bool failed = false;
    bool abort = false;
    std::uint64_t skip = 0; // bytes to drop when the server ignored the range request
    std::int64_t position = 0;
    Clock::time_point lastData = Clock::now();

    ~State() {
        {
            std::lock_guard lock(mutex);
            abort = true;
        }
        changed.notify_all();
        if (worker.joinable())
            worker.join();
        if (curl)
            curl_easy_cleanup(curl);
    }

    std::uint64_t end() const { return bufferStart + buffer.size(); }

    void begin() {
        // the headers are complete once the body starts
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (offset > 0 && code == 200) {
            skip = offset; // the whole file came: drop the part before the offset ourselves
            rangeIgnored = true;
            if (length >= 0)
                length = length > static_cast<curl_off_t>(offset)
                             ? length - static_cast<curl_off_t>(offset)
                             : 0;
        }
        total = length >= 0 ? static_cast<std::int64_t>(length) : -1;
        keepWhole = total >= 0 && total <= kMaxCached;
        if (keepWhole)
            buffer.reserve(static_cast<std::size_t>(total));
        started = true;
    }

    std::size_t onData(const char* data, std::size_t size) {
        std::unique_lock lock(mutex);
        if (abort)
            return 0;
        if (!started)
            begin();
        const std::size_t accepted = size;
        if (skip > 0) {
            const std::size_t dropped =
                static_cast<std::size_t>(std::min<std::uint64_t>(skip, size));
            skip -= dropped;
            data += dropped;
            size -= dropped;
        }
        if (!keepWhole) {
            // wait while the reader is far behind; this is no stall of the server
            changed.wait(lock, [&] {
                return abort || end() < static_cast<std::uint64_t>(position) + kMaxAhead;
            });
            if (abort)
                return 0;
            const auto keepFrom = static_cast<std::uint64_t>(
                std::max<std::int64_t>(0, position - static_cast<std::int64_t>(kKeepBehind)));
            if (keepFrom > bufferStart + kKeepBehind / 2) {
                const std::size_t drop = static_cast<std::size_t>(
                    std::min<std::uint64_t>(keepFrom - bufferStart, buffer.size()));
                buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(drop));
                bufferStart += drop;
            }
        }
        buffer.insert(buffer.end(), data, data + size);
        lastData = Clock::now();
        lock.unlock();
        changed.notify_all();
        return accepted;
    }

    bool stalled() {
        std::lock_guard lock(mutex);
        return abort || (options.cancel && options.cancel->load()) ||
               Clock::now() - lastData > options.readTimeout;
    }

    void run() {
        const CURLcode rc = curl_easy_perform(curl);
        std::lock_guard lock(mutex);
        done = true;
        failed = rc != CURLE_OK || (total >= 0 && end() < static_cast<std::uint64_t>(total));
        changed.notify_all();
    }
};

namespace {
std::size_t writeCallback(char* data, std::size_t size, std::size_t count, void* user) {
    return static_cast<HttpByteSource::State*>(user)->onData(data, size * count);
}
int progressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // libcurl calls this about once a second even while nothing arrives: the read time-out
    return static_cast<HttpByteSource::State*>(user)->stalled() ? 1 : 0;
}
} // namespace

namespace {
// Starts a download of `url` from byte `offset`; nullptr when nothing arrives (an error status,
// a refused connection, a forbidden redirect, an empty body, a time-out).
// With `needRange`, a server that ignores the range (sends the whole file) counts as nothing
// arriving: skipping to the offset would take as long as the first download.
std::unique_ptr<HttpByteSource::State> startDownload(const std::string& url, std::uint64_t offset,
                                                     const HttpOptions& options,
                                                     Clock::time_point until,
                                                     bool needRange = false) {
    ensureCurlReady();
    using State = HttpByteSource::State;
    auto state = std::make_unique<State>();
    state->options = options;
    state->offset = offset;
    state->curl = curl_easy_init();
    if (!state->curl)
        return nullptr;
    CURL* c = state->curl;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 8L);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connectTimeout.count()));
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Orvanta/0.1");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeCallback);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, state.get());
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progressCallback);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, state.get());
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    if (offset > 0)
        curl_easy_setopt(c, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(offset));

    State* s = state.get();
    state->lastData = Clock::now();
    state->worker = std::thread([s] { s->run(); });
    {
        std::unique_lock lock(s->mutex);
        const auto deadline =
            std::min(until, Clock::now() + options.connectTimeout + options.readTimeout);
        const bool ready = s->changed.wait_until(lock, deadline, [&] {
            return s->done || !s->buffer.empty() || (needRange && s->rangeIgnored);
        });
        // an error status, a refused connection, a forbidden redirect or an empty body
        if (!ready || s->buffer.empty() || (needRange && s->rangeIgnored))
            return nullptr; // the state's destructor stops the download
    }
    return state;
}
} // namespace

std::unique_ptr<HttpByteSource> HttpByteSource::open(const std::string& url, std::uint64_t offset,
                                                     const HttpOptions& options) {
    if (!isNetworkAddress(url) || url.find('\0') != std::string::npos ||
        (options.cancel && options.cancel->load()))
        return nullptr;
    const auto until = Clock::now() + options.openTimeout;
    auto state = startDownload(url, offset, options, until);
    if (!state)
        return nullptr;
    auto source =
        std::unique_ptr<HttpByteSource>(new HttpByteSource(std::move(state), url, offset, options));
    source->openUntil_ = until;
    return source;
}

HttpByteSource::HttpByteSource(std::unique_ptr<State> state, std::string url, std::uint64_t offset,
                               const HttpOptions& options)
    : state_(std::move(state)), url_(std::move(url)), offset_(offset), options_(options),
      openUntil_(Clock::time_point::max()) {}
HttpByteSource::~HttpByteSource() = default;

bool HttpByteSource::takeJump() {
    const std::int64_t target = jump_;
    jump_ = -1;
    std::int64_t total = -1;
    {
        std::lock_guard lock(state_->mutex);
        total = state_->total;
    }
    // A new download from the target (a range request). It must be the rest of the same file;
    // when it cannot start, the old download goes on and the read waits for it.
    if (auto fresh = startDownload(url_, offset_ + static_cast<std::uint64_t>(target), options_,
                                   openUntil_, true)) {
        std::lock_guard lock(fresh->mutex);
        if (fresh->keepWhole && total >= 0 && base_ + total - target == fresh->total) {
            fresh->position = 0;
            base_ = target;
            state_.swap(fresh);
            return true;
        }
    } else if (target >= base_) {
        // (most likely a server without ranges: later seeks wait for the download)
        rangesFail_ = true;
    }
    if (target < base_) {
        jump_ = target; // not held here: the next read asks again
        return false;
    }
    std::lock_guard lock(state_->mutex);
    state_->position = target - base_;
    return true;
}

std::int64_t HttpByteSource::read(void* buffer, std::size_t size) {
    if (openUntil_ != Clock::time_point::max() && Clock::now() >= openUntil_)
        return -1; // still opening, and out of time
    if (jump_ >= 0 && !takeJump())
        return -1; // before what this download holds, and no new one could start
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    if (size == 0)
        return 0;
    const auto pos = static_cast<std::uint64_t>(s.position);
    if (s.total >= 0 && pos >= static_cast<std::uint64_t>(s.total))
        return 0; // at the end, whether or not the download has got there
    if (pos < s.bufferStart)
        return -1; // dropped from the window of an endless stream
    auto available = [&] { return s.end() > pos || s.done || s.abort; };
    while (!available()) {
        // wait in slices so that a download that keeps trickling does not time the reader out,
        // but not beyond the open's deadline
        const std::uint64_t before = s.end();
        const auto until = std::min(openUntil_, Clock::now() + s.options.readTimeout);
        const bool arrived = s.changed.wait_until(lock, until, available);
        if (!arrived && (s.end() == before || Clock::now() >= openUntil_))
            return -1;
    }
    if (s.end() <= pos) {
        if (s.failed)
            return -1;
        return 0;
    }
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, s.end() - pos));
    std::memcpy(buffer, s.buffer.data() + (pos - s.bufferStart), n);
    s.position += static_cast<std::int64_t>(n);
    lock.unlock();
    s.changed.notify_all(); // the download may be waiting for the reader to catch up
    return static_cast<std::int64_t>(n);
}

std::int64_t HttpByteSource::seek(std::int64_t offset, int whence) {
    State& s = *state_;
    std::lock_guard lock(s.mutex);
    const std::int64_t total = s.total >= 0 ? base_ + s.total : -1;
    const std::int64_t now = jump_ >= 0 ? jump_ : base_ + s.position;
    std::int64_t target = 0;
    if (whence == SEEK_SET)
        target = offset;
    else if (whence == SEEK_CUR)
        target = now + offset;
    else if (whence == SEEK_END && total >= 0)
        target = total + offset;
    else
        return -1;
    if (target < 0 || (total >= 0 && target > total))
        return -1;
    const auto end = static_cast<std::int64_t>(s.end());
    if (!s.keepWhole) {
        if (target < base_ + static_cast<std::int64_t>(s.bufferStart) ||
            target > base_ + end + static_cast<std::int64_t>(kMaxAhead))
            return -1;
    } else if (target < base_ || (!rangesFail_ && target < total &&
                                  target > base_ + end + static_cast<std::int64_t>(kJumpAhead))) {
        // Far from what has arrived: the next read starts a download there instead of waiting
        // for this one to get there (or, before it, for a file that is no longer held).
        jump_ = target;
        return target;
    }
    jump_ = -1;
    s.position = target - base_;
    return target;
}

std::int64_t HttpByteSource::tell() const {
    std::lock_guard lock(state_->mutex);
    return jump_ >= 0 ? jump_ : base_ + state_->position;
}

std::int64_t HttpByteSource::size() const {
    std::lock_guard lock(state_->mutex);
    return state_->total >= 0 ? base_ + state_->total : -1;
}

bool HttpByteSource::seekable() const {
    std::lock_guard lock(state_->mutex);
    return state_->keepWhole;
}

} // namespace orvanta::engine
