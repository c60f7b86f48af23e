/*
 * Serves canned HTTP answers over loopback from inside the test process. The constructor opens the
 * listening socket and starts an accepting thread, which hands each connection to a thread of its
 * own; that thread reads one request, looks up its path and acts out the route's kind. Routes, the
 * log of range starts and the list of connection threads are shared under one mutex. An atomic
 * stop flag, set by the destructor before it joins the threads, is what the waiting loops watch.
 */
#include "TestHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace orvanta::test {

namespace {

bool sendAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        // send may take only part of the buffer, so the loop moves on by what was taken.
        // MSG_NOSIGNAL turns a client's hang-up into an error return; without it SIGPIPE could end
        // the whole test process.
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool sendText(int fd, const std::string& text) {
    return sendAll(fd, text.data(), text.size());
}

} // namespace

TestHttpServer::TestHttpServer() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one.
    addr.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 16) != 0)
        throw std::runtime_error("test server cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, because the thread needs a listening socket. Clients that connect before it
    // runs wait in the listen backlog.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

TestHttpServer::~TestHttpServer() {
    // The order matters: the flag lets the loops end, and the acceptor is joined first because it
    // alone appends to connections_. The walk over that vector then needs no lock, and holding one
    // could deadlock with a connection still looking up its route.
    stop_ = true;
    acceptor_.join();
    for (auto& t : connections_)
        t.join();
    ::close(listenFd_);
}

void TestHttpServer::add(const std::string& path, Route route) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
}

std::vector<std::uint64_t> TestHttpServer::rangesAsked(const std::string& path) {
    std::lock_guard lock(mutex_);
    std::vector<std::uint64_t> from;
    for (const auto& [asked, start] : ranges_) {
        if (asked == path)
            from.push_back(start);
    }
    return from;
}

std::string TestHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::uint16_t TestHttpServer::closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd); // bound but never listening, and now closed: connections are refused
    return ntohs(addr.sin_port);
}

void TestHttpServer::acceptLoop() {
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 50 ms limit bounds how long a stop goes unnoticed; a plain accept could block
        // forever.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0)
            continue;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, fd] {
            serve(fd);
            ::close(fd);
        });
    }
}

void TestHttpServer::serve(int fd) {
    std::string request;
    char chunk[1024];
    // Headers may arrive split anywhere, so the whole text so far is searched for the blank line
    // that ends them.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        pollfd p{fd, POLLIN, 0};
        if (stop_ || ::poll(&p, 1, 50) < 0)
            return;
        if (!(p.revents & POLLIN))
            continue;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return;
        request.append(chunk, static_cast<std::size_t>(n));
    }
    // "GET /a.wav HTTP/1.0" has spaces at 3 and 10, so the path is the 6 characters from 4.
    const std::size_t sp1 = request.find(' ');
    const std::size_t sp2 = request.find(' ', sp1 + 1);
    const std::string path = request.substr(sp1 + 1, sp2 - sp1 - 1);
    std::uint64_t rangeFrom = 0;
    bool ranged = false;
    if (const std::size_t r = request.find("Range: bytes="); r != std::string::npos) {
        // stoull stops at the dash: "Range: bytes=4044-" gives 4044. An end given after the dash
        // is ignored.
        rangeFrom = std::stoull(request.substr(r + 13));
        ranged = true;
    }
    Route route;
    {
        std::lock_guard lock(mutex_);
        auto it = routes_.find(path);
        if (it == routes_.end()) {
            sendText(fd, "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
            return;
        }
        // Copied so that a long answer runs without the lock and a later add() cannot change it
        // midway.
        route = it->second;
        // A route that refuses ranges answers as if none was asked for, and the request is not
        // logged.
        ranged = ranged && route.ranges;
        if (ranged)
            ranges_.emplace_back(path, rangeFrom);
    }
    // Returning would close the socket, and the client would see an end instead of a stall.
    auto idleUntilStopped = [&] {
        while (!stop_)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    switch (route.kind) {
    case Kind::Status:
        sendText(fd, "HTTP/1.0 " + std::to_string(route.status) +
                         " Status\r\nContent-Length: 5\r\n\r\nerror");
        return;
    case Kind::Redirect:
        sendText(fd, "HTTP/1.0 302 Found\r\nLocation: " + route.location +
                         "\r\nContent-Length: 0\r\n\r\n");
        return;
    case Kind::StallAfterHeaders:
        sendText(fd, "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n");
        idleUntilStopped();
        return;
    case Kind::Silent:
        idleUntilStopped();
        return;
    case Kind::Drip: {
        if (!sendText(fd, "HTTP/1.0 200 OK\r\nContent-Length: 10000000\r\n\r\n"))
            return;
        for (std::size_t at = 0; !stop_; ++at) {
            const std::uint8_t byte = route.body.empty() ? 0 : route.body[at % route.body.size()];
            if (!sendAll(fd, &byte, 1))
                return;
            // Waits in 20 ms slices to notice a stop, so the pause is rounded up: 200 ms takes ten
            // slices, 300 microseconds still one.
            for (auto waited = std::chrono::microseconds(0); waited < route.pause && !stop_;
                 waited += std::chrono::milliseconds(20))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return;
    }
    case Kind::StallMidBody:
        // Promises twice what is sent, so the client is left waiting for the second half.
        sendText(fd, "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(route.body.size() * 2) +
                         "\r\n\r\n");
        sendAll(fd, route.body.data(), route.body.size());
        idleUntilStopped();
        return;
    case Kind::Endless: {
        // With no Content-Length the client cannot know the size; the body repeats until a send
        // fails or the server stops.
        sendText(fd, "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
        while (!stop_ && sendAll(fd, route.body.data(), route.body.size())) {
        }
        return;
    }
    case Kind::Fixed:
    case Kind::Trickle: {
        // A start past the end is clamped, leaving size 0 and no Content-Range, as there is no
        // last byte to name. For 100 bytes from 40 the header reads "bytes 40-99/100" with length
        // 60.
        const std::uint64_t from =
            ranged ? std::min<std::uint64_t>(rangeFrom, route.body.size()) : 0;
        const std::uint64_t size = route.body.size() - from;
        std::string head = ranged ? "HTTP/1.0 206 Partial Content\r\n" : "HTTP/1.0 200 OK\r\n";
        if (ranged && size > 0)
            head += "Content-Range: bytes " + std::to_string(from) + "-" +
                    std::to_string(route.body.size() - 1) + "/" +
                    std::to_string(route.body.size()) + "\r\n";
        head += "Content-Length: " + std::to_string(size) + "\r\n\r\n";
        if (!sendText(fd, head))
            return;
        if (route.kind == Kind::Fixed) {
            sendAll(fd, route.body.data() + from, size);
            return;
        }
        // a slow line: odd-sized pieces, so reads rarely end where the decoder's blocks do
        constexpr std::size_t kPiece = 1777;
        // The last piece is cut to fit: 4000 bytes go out as 1777, 1777 and 446.
        for (std::uint64_t at = from; at < route.body.size() && !stop_; at += kPiece) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, route.body.size() - at));
            if (!sendAll(fd, route.body.data() + at, n))
                return;
            std::this_thread::sleep_for(route.pause);
        }
        return;
    }
    }
}

} // namespace orvanta::test
