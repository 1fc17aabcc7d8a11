// CheckStreamUrl against real servers on loopback. The codes for failures follow from
// the words in libcurl's error texts; the comments quote the texts that decide.

#include <gtest/gtest.h>

#include <string>

#include "ovra_httpgetthread.h"
#include "reader_test_util.h"
#include "support/test_env.h"

namespace {

using readertest::TimeOf;

struct CheckCase {
    std::string path;
    std::int32_t expected;
};

TEST(UrlCheck, AnswersOfTheFakeServer) {
    testenv::FakeHttpServer server(R"({
      "/200": {"status_line": "HTTP/1.1 200 OK"},
      "/204": {"status_line": "HTTP/1.1 204 No Content"},
      "/400": {"status_line": "HTTP/1.0 400 Bad Request", "body_text": "no HEAD here"},
      "/401": {"status_line": "HTTP/1.1 401 Unauthorized"},
      "/404": {"status_line": "HTTP/1.1 404 Not Found"},
      "/405": {"status_line": "HTTP/1.1 405 Method Not Allowed"},
      "/500": {"status_line": "HTTP/1.1 500 Internal Server Error"},
      "/302-no-location": {"status_line": "HTTP/1.1 302 Found"},
      "/five": {"redirect_chain": 5, "redirect_status": "HTTP/1.1 301 Moved Permanently"},
      "/six301": {"redirect_chain": 6, "redirect_status": "HTTP/1.1 301 Moved Permanently"},
      "/six302": {"redirect_chain": 6},
      "/six303": {"redirect_chain": 6, "redirect_status": "HTTP/1.1 303 See Other"},
      "/six307": {"redirect_chain": 6, "redirect_status": "HTTP/1.1 307 Temporary Redirect"},
      "/six308": {"redirect_chain": 6, "redirect_status": "HTTP/1.1 308 Permanent Redirect"},
      "/six300": {"redirect_chain": 6, "redirect_status": "HTTP/1.1 300 Multiple Choices"},
      "/five-then-404": {"redirect_chain": 5, "status_line": "HTTP/1.1 404 Not Found"},
      "/icy": {"status_line": "ICY 200 OK", "headers": [["icy-name", "old server"]]},
      "/nocolon": {"headers": ["no colon in this line"]}})");
    ASSERT_NE(server.Port(), 0);
    const CheckCase cases[] = {
        {"/200", 0},
        {"/204", 0},
        {"/400", 0}, // a server that refuses HEAD with 400 still counts as answering
        {"/401", 401},
        {"/404", 404},
        {"/405", 405},
        {"/500", 500},
        {"/302-no-location", 0},
        {"/five", 0},
        // A 6th redirect fails with that redirect's status.
        {"/six301", 301},
        {"/six302", 302},
        {"/six303", 303},
        {"/six307", 307},
        {"/six308", 308},
        // Another 3xx status: "Maximum (5) redirects followed" has the word.
        {"/six300", 4},
        {"/five-then-404", 404},
        // "Received HTTP/0.9 when not allowed" / "Header without colon": no word of the rules.
        {"/icy", 5},
        {"/nocolon", 5},
    };
    for (const CheckCase& c : cases) {
        EXPECT_EQ(CheckStreamUrl(server.Url(c.path)), c.expected) << c.path;
    }
    // Upper-case schemes pass the scheme test.
    EXPECT_EQ(CheckStreamUrl("HTTP://127.0.0.1:" + std::to_string(server.Port()) + "/200"), 0);
}

TEST(UrlCheck, RealServersAndTls) {
    LORVANE_REQUIRE_ENV("LORVANE_NGINX_PORT");
    LORVANE_REQUIRE_ENV("LORVANE_ICECAST_PORT");
    const std::string tlsPort = testenv::Env("LORVANE_NGINX_TLS_PORT");
    const std::string untrustedPort = testenv::Env("LORVANE_NGINX_UNTRUSTED_TLS_PORT");
    const struct {
        std::string url;
        std::int32_t expected;
    } cases[] = {
        {testenv::IcecastUrl("/tone.mp3"), 0}, // Icecast answers HEAD with 400
        {testenv::IcecastTlsUrl("/tone.opus"), 0},
        {testenv::IcecastUrl("/no-such-mount.mp3"), 0}, // also 400: HEAD is never served
        {testenv::NginxUrl("/files/tone440_10s.mp3"), 0},
        {testenv::NginxUrl("/files/missing.mp3"), 404},
        {testenv::NginxUrl("/redirect/5/files/tone440_10s.mp3"), 0},
        {testenv::NginxUrl("/redirect/6/files/tone440_10s.mp3"), 302},
        {testenv::NginxTlsUrl("/files/tone440_10s.mp3"), 0},
        // "SSL certificate problem: self-signed certificate"
        {"https://localhost:" + untrustedPort + "/files/tone440_10s.mp3", 5},
        // "SSL: no alternative certificate subject name matches target host name '127.0.0.2'"
        {"https://127.0.0.2:" + tlsPort + "/files/tone440_10s.mp3", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckStreamUrl(c.url), c.expected) << c.url;
    }
}

TEST(UrlCheck, ConnectionFailures) {
    testenv::HangingListener hanging;
    ASSERT_NE(hanging.Port(), 0);
    // "Could not resolve host: aaa...a.station.invalid". A label longer than DNS allows
    // (63 bytes) fails in the resolver before any query is built, so no packet goes to the
    // machine's name server, which lies outside loopback.
    EXPECT_EQ(CheckStreamUrl("http://" + std::string(64, 'a') + ".station.invalid/live.mp3"), 3);
    // "Failed to connect to 127.0.0.1 port N after 0 ms: Couldn't connect to server"
    EXPECT_EQ(CheckStreamUrl("http://127.0.0.1:" + std::to_string(testenv::RefusedPort()) + "/"),
              5);
    // "Failed to connect to 127.0.0.1 port N after 5001 ms: Timeout was reached"
    std::int32_t code = -1;
    const auto took = TimeOf(
        [&] { code = CheckStreamUrl("http://127.0.0.1:" + std::to_string(hanging.Port()) + "/"); });
    EXPECT_EQ(code, 2);
    EXPECT_GE(took.count(), 4000);
    EXPECT_LT(took.count(), 15000);
}

TEST(UrlCheck, AnswerThatNeverComesEndsAfterTheIoTimeout) {
    testenv::FakeHttpServer server(R"({"/slow": {"head": {"delay_ms": 20000}}})");
    ASSERT_NE(server.Port(), 0);
    // "Operation too slow. Less than 1 bytes/sec transferred the last 5 seconds"
    std::int32_t code = -1;
    const auto took = TimeOf([&] { code = CheckStreamUrl(server.Url("/slow")); });
    EXPECT_EQ(code, 5);
    EXPECT_LT(took.count(), 15000);
}

TEST(UrlCheck, HeaderLinesWithoutEndCountAsATimeOutWithinTheDeadline) {
    // A status line, then 100 header lines a second and never the blank line that ends them.
    testenv::FakeHttpServer server(R"({"/endless": {"head": {
        "status_line": "HTTP/1.1 200 OK\r\n", "line_ending": "",
        "body_text": "X-Filler: 1234567\r\n", "body_forever": true,
        "rate_bytes_per_s": 1900}}})");
    ASSERT_NE(server.Port(), 0);
    std::int32_t code = -1;
    const auto took = TimeOf([&] { code = CheckStreamUrl(server.Url("/endless")); });
    EXPECT_EQ(code, 2);
    // About 10 s; without a deadline the lines go on until libcurl's header limit (minutes).
    EXPECT_GE(took.count(), 9000);
    EXPECT_LT(took.count(), 15000);
}

} // namespace
