// Network streams from a server on 127.0.0.1 that the test runs: finite files with a length and
// seeking, endless streams with an unknown length, redirects, and every way a URL can be bad.
#include "AudioFixtures.h"
#include "TestHttpServer.h"

#include "engine/decode/DecodingChannels.h"
#include "engine/decode/HttpByteSource.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace orvanta::engine;
using namespace orvanta::test;

namespace {

class UrlStreams : public ::testing::Test {
protected:
    void SetUp() override {
        source = distinctFrames(30'001, 2);
        writeSound(dir.file("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, source);
        server.add("/a.wav", {TestHttpServer::Kind::Fixed, fileBytes(dir.file("a.wav")), "", 200});
        writeMp3(dir.file("t.mp3"), 44100, 2, sine(44100 + 99, 2, 44100, 1000.0));
        mp3 = fileBytes(dir.file("t.mp3"));
        server.add("/t.mp3", {TestHttpServer::Kind::Fixed, mp3, "", 200});
    }
    EngineOptions options;
    DecodingChannels channels{options};
    TempDir dir;
    TestHttpServer server;
    std::vector<std::int16_t> source;
    std::vector<std::uint8_t> mp3;
};

} // namespace

TEST_F(UrlStreams, FiniteFileHasItsLengthAndSeeks) {
    const Handle h = channels.createUrl(server.url("/a.wav"), 0, kPlayOnce);
    ASSERT_NE(h, 0u);
    ChannelInfo info;
    ASSERT_TRUE(channels.getInfo(h, info));
    EXPECT_EQ(info.fileName, server.url("/a.wav"));
    EXPECT_EQ(channels.length(h), source.size() * 2);
    EXPECT_EQ(readToEnd(channels, h), source);
    ASSERT_TRUE(channels.setPosition(h, 1000 * 4));
    EXPECT_EQ(readFrames(channels, h, 10, 2),
              std::vector<std::int16_t>(source.begin() + 2000, source.begin() + 2020));
}

// Decoders ask for whole blocks; a slow line delivers them in pieces, and none may be lost.
TEST_F(UrlStreams, FilesArrivingInSmallPiecesAreReadWhole) {
    server.add("/slow.wav", {TestHttpServer::Kind::Trickle, fileBytes(dir.file("a.wav")), "", 200});
    server.add("/slow.mp3", {TestHttpServer::Kind::Trickle, mp3, "", 200});
    const Handle wav = channels.createUrl(server.url("/slow.wav"), 0, kPlayOnce);
    ASSERT_NE(wav, 0u);
    EXPECT_EQ(readToEnd(channels, wav), source);
    const Handle mp3Handle = channels.createUrl(server.url("/slow.mp3"), 0, kPlayOnce);
    ASSERT_NE(mp3Handle, 0u);
    EXPECT_EQ(readToEnd(channels, mp3Handle).size(), (44100u + 99) * 2);
}

// A seek far beyond what a slow line has delivered starts a new download there (a range
// request) rather than waiting for the whole file; a seek back before it does the same. A
// server that cannot send ranges still gives the right sound, once its download gets there.
TEST_F(UrlStreams, FarSeeksOnASlowLineAskForTheRangeAtTheTarget) {
    const auto long_ = distinctFrames(44100 * 20, 2); // 3.5 MB
    writeSound(dir.file("long.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, long_);
    for (const bool ranges : {true, false}) {
        TestHttpServer::Route slow{TestHttpServer::Kind::Trickle, fileBytes(dir.file("long.wav")),
                                   "", 200};
        slow.pause = std::chrono::milliseconds(2); // under 1 MB/s: the file takes seconds
        slow.ranges = ranges;
        const std::string path = ranges ? "/long.wav" : "/no-ranges.wav";
        server.add(path, slow);
        const Handle h = channels.createUrl(server.url(path), 0, kPlayOnce);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(channels.length(h), long_.size() * 2);
        const std::size_t frames[] = {44100 * 17, 1000, 44100 * 9};
        for (const std::size_t frame : frames) {
            ASSERT_TRUE(channels.setPosition(h, frame * 4));
            const auto from = long_.begin() + static_cast<std::ptrdiff_t>(frame * 2);
            EXPECT_EQ(readFrames(channels, h, 10, 2), std::vector<std::int16_t>(from, from + 20))
                << path << " after a seek to frame " << frame;
        }
        // the very end needs nothing more from the server
        ASSERT_TRUE(channels.setPosition(h, long_.size() * 2));
        EXPECT_TRUE(readFrames(channels, h, 10, 2).empty()) << path;
        channels.free(h);
        if (ranges) {
            std::vector<std::uint64_t> expected;
            for (const std::size_t frame : frames)
                expected.push_back(44 + frame * 4); // a WAV header is 44 bytes
            EXPECT_EQ(server.rangesAsked(path), expected);
        }
    }
}

TEST_F(UrlStreams, Mp3OverHttpIsScannedToItsExactLength) {
    const Handle h = channels.createUrl(server.url("/t.mp3"), 0, kPlayOnce);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(channels.length(h), (44100u + 99) * 4);
    EXPECT_EQ(readToEnd(channels, h).size(), (44100u + 99) * 2);
}

TEST_F(UrlStreams, RedirectToAnotherHttpAddressIsFollowed) {
    server.add("/moved", {TestHttpServer::Kind::Redirect, {}, server.url("/a.wav"), 0});
    const Handle h = channels.createUrl(server.url("/moved"), 0, kPlayOnce);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(channels.length(h), source.size() * 2);
}

TEST_F(UrlStreams, EndlessStreamPlaysWithAnUnknownLengthAndOnlyForward) {
    server.add("/radio", {TestHttpServer::Kind::Endless, mp3, "", 200});
    const Handle decoder = channels.createUrl(server.url("/radio"), 0, flags::DecoderFlags);
    ASSERT_NE(decoder, 0u);
    EXPECT_EQ(channels.length(decoder), kUnknownLength);
    const Handle reverse = channels.createReverse(decoder, 2.0f, flags::StageFlags);
    const Handle tempo = channels.createTempo(reverse, flags::StageFlags);
    ASSERT_NE(tempo, 0u);
    EXPECT_FALSE(channels.setAttribute(reverse, Attribute::ReverseDirection, kDirectionReverse));
    EXPECT_TRUE(channels.setAttribute(reverse, Attribute::ReverseDirection, kDirectionForward));
    EXPECT_EQ(channels.length(tempo), kUnknownLength);
    // several times the body: the stream goes on past where a file would have ended
    const auto heard = readFrames(channels, tempo, 5 * 44100, 2);
    EXPECT_EQ(heard.size(), 5u * 44100 * 2);
    // the body repeats with the encoder's silence between copies, so only roughly the tone
    EXPECT_GT(*std::max_element(heard.begin(), heard.end()), 10'000);
    EXPECT_NEAR(measureFrequency(heard, 2, 44100), 1000.0, 150.0);
    EXPECT_TRUE(channels.free(tempo)); // stops the download while it is running
}

TEST_F(UrlStreams, BadAddressesFailCleanly) {
    server.add("/gone", {TestHttpServer::Kind::Status, {}, "", 404});
    server.add("/error", {TestHttpServer::Kind::Status, {}, "", 500});
    server.add("/to-file", {TestHttpServer::Kind::Redirect, {}, "file:///etc/passwd", 0});
    server.add("/to-gopher", {TestHttpServer::Kind::Redirect, {}, "gopher://127.0.0.1/", 0});
    server.add("/empty", {TestHttpServer::Kind::Fixed, {}, "", 200});
    server.add("/noise", {TestHttpServer::Kind::Fixed, randomBytes(50'000, 3), "", 200});
    const std::string closed =
        "http://127.0.0.1:" + std::to_string(TestHttpServer::closedPort()) + "/a.wav";
    const std::string bad[] = {
        server.url("/missing"),        server.url("/gone"),
        server.url("/error"),          server.url("/to-file"),
        server.url("/to-gopher"),      server.url("/empty"),
        server.url("/noise"),          closed,
        "file://" + dir.file("a.wav"), dir.file("a.wav"),
        "gopher://127.0.0.1/",         "",
    };
    for (const std::string& url : bad) {
        EXPECT_EQ(channels.createUrl(url, 0, flags::DecoderFlags), 0u) << url;
        EXPECT_EQ(channels.createModule(url, 0, 0, flags::ModuleFlags, 0), 0u) << url;
    }
}

TEST_F(UrlStreams, DeadServerTimesOutInsteadOfHanging) {
    server.add("/stall", {TestHttpServer::Kind::StallAfterHeaders, {}, "", 200});
    server.add("/half", {TestHttpServer::Kind::StallMidBody, mp3, "", 200});
    HttpOptions quick;
    quick.connectTimeout = std::chrono::milliseconds(500);
    quick.readTimeout = std::chrono::milliseconds(700);
    EXPECT_EQ(HttpByteSource::open(server.url("/stall"), 0, quick), nullptr);

    auto half = HttpByteSource::open(server.url("/half"), 0, quick);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->size(), static_cast<std::int64_t>(mp3.size() * 2));
    std::vector<std::uint8_t> buffer(mp3.size());
    std::int64_t total = 0;
    std::int64_t got = 0;
    while ((got = half->read(buffer.data(), buffer.size())) > 0)
        total += got;
    EXPECT_EQ(got, -1) << "a stalled body is an error, not an end";
    EXPECT_EQ(total, static_cast<std::int64_t>(mp3.size()));
}

// A server that never answers, or answers a byte at a time well inside the read time-out,
// cannot keep an open going beyond its one deadline.
TEST_F(UrlStreams, OpeningEndsAtOneDeadlineHoweverTheServerDrips) {
    server.add("/silent", {TestHttpServer::Kind::Silent, {}, "", 200});
    TestHttpServer::Route drip{TestHttpServer::Kind::Drip, mp3, "", 200};
    drip.pause = std::chrono::milliseconds(200);
    server.add("/drip", drip);
    HttpOptions http;
    http.connectTimeout = std::chrono::milliseconds(4000);
    http.readTimeout = std::chrono::milliseconds(4000);
    http.openTimeout = std::chrono::milliseconds(1200);
    for (const char* path : {"/silent", "/drip"}) {
        SCOPED_TRACE(path);
        const auto start = std::chrono::steady_clock::now();
        const auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
        if (auto input = HttpByteSource::open(server.url(path), 0, http)) {
            // what a decoder's probe does: read on until it has enough or the input fails
            std::vector<std::uint8_t> buffer(65536);
            std::int64_t got = 0;
            while (elapsed() < std::chrono::seconds(8) &&
                   (got = input->read(buffer.data(), buffer.size())) >= 0) {
            }
            EXPECT_EQ(got, -1);
        }
        EXPECT_LT(elapsed(), std::chrono::milliseconds(2500));
    }
}

// The engine's end breaks off an address another thread is still opening.
TEST_F(UrlStreams, TheEnginesEndBreaksOffAnOpenUnderWay) {
    server.add("/silent", {TestHttpServer::Kind::Silent, {}, "", 200});
    std::atomic<bool> returned{false};
    Handle opened = 1;
    std::thread opener([&] {
        opened = channels.createUrl(server.url("/silent"), 0, kPlayOnce);
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    channels.freeAll();
    while (!returned && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    opener.join();
    EXPECT_EQ(opened, 0u);
}

TEST(NetworkAddress, OnlyHttpHttpsAndFtpAreAccepted) {
    EXPECT_TRUE(isNetworkAddress("http://example.invalid/x.mp3"));
    EXPECT_TRUE(isNetworkAddress("HTTPS://example.invalid/x.mp3"));
    EXPECT_TRUE(isNetworkAddress("ftp://example.invalid/x.mp3"));
    EXPECT_FALSE(isNetworkAddress("file:///tmp/x.mp3"));
    EXPECT_FALSE(isNetworkAddress("httpx://example.invalid/"));
    EXPECT_FALSE(isNetworkAddress("/tmp/http://x"));
}
