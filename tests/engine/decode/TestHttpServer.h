#pragma once
// A small HTTP/1.0 server on 127.0.0.1 for the network-stream tests: fixed bodies (with
// Content-Length and byte ranges), endless bodies (no length, like internet radio), redirects,
// error statuses, a slow server that sends a fixed body in small pieces, and a server that answers
// and then stalls. One thread per connection.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvanta::test {

class TestHttpServer {
public:
    // Silent: takes the request and never answers. Drip: the headers of a large file, then one
    // byte of the body per `pause`.
    enum class Kind {
        Fixed,
        Trickle,
        Endless,
        Redirect,
        Status,
        StallAfterHeaders,
        StallMidBody,
        Silent,
        Drip
    };
    struct Route {
        Kind kind = Kind::Fixed;
        std::vector<std::uint8_t> body;
        std::string location;                 // Redirect
        int status = 200;                     // Status
        std::chrono::microseconds pause{300}; // Trickle, Drip: between two pieces
        bool ranges = true; // Fixed, Trickle: false ignores range requests (sends it all)
    };

    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    void add(const std::string& path, Route route);
    std::string url(const std::string& path) const;
    std::uint16_t port() const { return port_; }
    // The first bytes asked for by the range requests for `path`, in the order they came.
    std::vector<std::uint64_t> rangesAsked(const std::string& path);
    // A port on 127.0.0.1 on which nothing listens.
    static std::uint16_t closedPort();

private:
    void acceptLoop();
    void serve(int fd);

    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::map<std::string, Route> routes_;
    std::vector<std::pair<std::string, std::uint64_t>> ranges_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

} // namespace orvanta::test
