#pragma once
// The real test environment, as the test command sets it up: Icecast on loopback fed by
// ffmpeg, nginx as TLS proxy and redirect source, PulseAudio with capture sinks, and a
// scriptable loopback HTTP server for odd servers. Everything is on 127.0.0.0/8.
//
// A test that needs a part of the environment calls the Require... function first: it
// skips the test with a message when the part is missing, but fails it under CI (where
// the test command always provides it).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testenv {

// An environment variable, or "" when unset.
std::string Env(const char* name);
bool UnderCi();

// Skips (or, under CI, fails) the current test unless the variable is set. Use as
//   LORVANE_REQUIRE_ENV("LORVANE_ICECAST_PORT");
#define LORVANE_REQUIRE_ENV(name)                                                                  \
    do {                                                                                           \
        if (::testenv::Env(name).empty()) {                                                        \
            if (::testenv::UnderCi()) {                                                            \
                FAIL() << "test environment variable " << name << " is not set";                   \
            }                                                                                      \
            GTEST_SKIP() << "test environment variable " << name                                   \
                         << " is not set; run the tests through scripts/test.sh";                  \
        }                                                                                          \
    } while (false)

// Icecast (LORVANE_ICECAST_PORT etc.). The shared mounts are fed for the whole run:
//   /tone.mp3   440 Hz, 44100 Hz stereo MP3 128k, ICY interval 8192
//   /tone.aac   550 Hz, 44100 Hz stereo AAC (ADTS)
//   /tone.opus  660 Hz, 48000 Hz stereo Ogg Opus
//   /tone48.aac 770 Hz, 48000 Hz stereo AAC (ADTS)
//   /mono.opus  880 Hz, 48000 Hz mono Ogg Opus
// Each mount sends Ice-Name "Lorvane Test <mount>" (e.g. "Lorvane Test /tone.mp3"), Ice-Genre "Test
// Genre", Ice-URL "http://127.0.0.1/station", Ice-Description "Test Description", Ice-Audio-Info
// "ice-samplerate=...;ice-bitrate=...;ice-channels=...".
std::string IcecastUrl(const std::string& mount);    // http://127.0.0.1:PORT/mount
std::string IcecastTlsUrl(const std::string& mount); // https://localhost:TLSPORT/mount
// nginx (LORVANE_NGINX_PORT / LORVANE_NGINX_TLS_PORT):
//   http  /icecast/<mount>  proxied to Icecast (unbuffered)
//   http  /redirect/N/<path>  302 chain of N hops ending at /<path>
//   http  /files/<name>  the generated fixture files (LORVANE_FIXTURES_DIR)
//   http  /paced/<name>?rate=N  the same file sent at N bytes per second, as a station
//         sends its stream in real time; nginx closes the connection at its end
//   https the same on the TLS port, certificate trusted through SSL_CERT_FILE
//   https LORVANE_NGINX_UNTRUSTED_TLS_PORT: a certificate nobody trusts
std::string NginxUrl(const std::string& path);    // http://127.0.0.1:PORT/path
std::string NginxTlsUrl(const std::string& path); // https://localhost:TLSPORT/path
// Generated fixture files (LORVANE_FIXTURES_DIR), also served by nginx under /files/:
//   tone440_10s.mp3  10 s 440 Hz 44100 Hz stereo MP3
//   tone440_48k_10s.aac  10 s 440 Hz 48000 Hz stereo AAC (ADTS)
//   tone440_mono_10s.opus  10 s 440 Hz mono Ogg Opus
//   click120_30s.mp3  30 s click track at 120 BPM, 44100 Hz stereo
//   two_tones_6s.mp3  3 s 440 Hz, then 3 s 880 Hz, 44100 Hz stereo MP3 128k
//   two_tones_10s.opus  5 s 440 Hz, then 5 s 880 Hz, 48000 Hz stereo Ogg Opus 64k, 100 ms pages
std::string FixturePath(const std::string& name);

// A source of its own for one test: ffmpeg feeding a new Icecast mount for `seconds`
// (0 = until destroyed), so that a test can end a stream or change its title alone.
class IcecastSource {
public:
    enum class Format { Mp3, Aac, Opus };
    IcecastSource(const std::string& mount, Format format, double frequency, int seconds,
                  int sampleRate = 44100, int channels = 2);
    ~IcecastSource(); // ends ffmpeg
    IcecastSource(const IcecastSource&) = delete;
    IcecastSource& operator=(const IcecastSource&) = delete;
    // Waits until Icecast lists the mount (false after the timeout).
    bool WaitUntilLive(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::string Url() const;
    // Ends the feed: Icecast then closes its listeners.
    void Stop();

private:
    std::string mount_;
    int pid_ = -1;
};

// Sets the ICY title of an MP3 or AAC mount through Icecast's admin interface.
bool SetIcecastTitle(const std::string& mount, const std::string& title);

// A scriptable HTTP server of the tests' own (tests/fixtures/fake_http_server.py) on an
// ephemeral loopback port. Routes are given as JSON, see that script for the keys:
//   {"/path": {"status_line": "HTTP/1.1 200 OK", "headers": [["Content-Type","audio/mpeg"]],
//              "head": {...same keys for HEAD...}, "body_file": "...", "body_hex": "...",
//              "body_repeat": n, "stall_after": bytes, "close_after": bytes,
//              "delay_ms": n, "rate_bytes_per_s": n}}
// and more: "body_text", "body_forever", "content_length", "line_ending", "icy_metaint" with
// "icy_blocks", and "redirect_chain": n with "redirect_status", "redirect_header"
// ("Location", "Content-Location", "both"), "redirect_style" and "redirect_target". A body
// can be cut ("body_bytes": n; "ogg_pages": [first, end] of an Ogg file), have Ogg pages
// damaged ("damage_ogg_pages": [n, ...]) and be followed by further bodies with paces of
// their own ("then": [{"body_hex": "...", "body_forever": true, "rate_bytes_per_s": 3}]).
// A server that cannot start fails the test (ADD_FAILURE) and has Port() 0.
class FakeHttpServer {
public:
    explicit FakeHttpServer(const std::string& routesJson);
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;
    int Port() const { return port_; }
    std::string Url(const std::string& path) const; // http://127.0.0.1:PORT/path
    // The request lines and headers the server has received, one entry per request
    // ("GET /x HTTP/1.1\r\nHost: ...\r\n..."), read from its log.
    std::vector<std::string> Requests() const;

private:
    int pid_ = -1;
    int port_ = 0;
    std::string logPath_;
};

// A loopback listener whose connection attempts hang: its backlog is full and it never
// accepts, so SYNs are dropped.
class HangingListener {
public:
    HangingListener();
    ~HangingListener();
    int Port() const { return port_; }

private:
    int listenFd_ = -1;
    std::vector<int> fillers_;
    int port_ = 0;
};

// A loopback port with nothing listening (connections are refused).
int RefusedPort();

// A PulseAudio pipe sink of this test's own. While it lives, PULSE_SINK names it, so
// audio that PortAudio plays through ALSA's "pulse"/"default" device lands here.
// Captured audio is s16le stereo 44100 Hz, paced in real time; silence while idle.
class CaptureSink {
public:
    CaptureSink();
    ~CaptureSink();
    CaptureSink(const CaptureSink&) = delete;
    CaptureSink& operator=(const CaptureSink&) = delete;
    bool Ok() const { return moduleIndex_ >= 0; }
    // Interleaved stereo samples captured so far (a copy).
    std::vector<std::int16_t> Samples() const;
    void Clear();
    static constexpr int kRate = 44100;

private:
    struct Impl;
    Impl* impl_ = nullptr;
    int moduleIndex_ = -1;
};

// Tone analysis of interleaved stereo s16 (or any channel count) samples.
// Frequency of the dominant tone of one channel over [start, start+count) frames
// (zero-crossing count refined by interpolation); 0 when silent.
double EstimateFrequency(const std::vector<std::int16_t>& interleaved, int channels, int channel,
                         std::size_t startFrame, std::size_t frameCount, int sampleRate);
// Index of the first frame whose absolute sample exceeds threshold, or -1.
std::int64_t FirstNonSilentFrame(const std::vector<std::int16_t>& interleaved, int channels,
                                 int threshold = 500);
// Number of frames of the longest silent run (all channels below threshold) within
// [startFrame, end).
std::size_t LongestSilence(const std::vector<std::int16_t>& interleaved, int channels,
                           std::size_t startFrame, int threshold = 500);

// A plain HTTP/1.0 GET over a socket of its own to 127.0.0.1:port (no libcurl, no
// redirects): sends the request line, Host and the extra header lines ("Name: value"),
// then reads until maxBodyBytes of body have arrived, the peer closes or the timeout
// passes. The body is as received (a chunked one is not decoded).
struct LoopbackResponse {
    std::string error;      // empty when a status line and headers arrived
    std::string statusLine; // "HTTP/1.0 200 OK", "ICY 200 OK", ...
    std::vector<std::pair<std::string, std::string>> headers; // in order, as sent
    std::string body;
    bool peerClosed = false; // the server closed the connection
    // The first value of a header (name compared without case), "" when missing.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};
LoopbackResponse LoopbackGet(int port, const std::string& pathAndQuery,
                             const std::vector<std::string>& headerLines = {},
                             std::size_t maxBodyBytes = std::numeric_limits<std::size_t>::max(),
                             std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Runs a program found in PATH with an argument vector (no shell), stdin from /dev/null,
// and waits for it. Returns its exit status, or -1 when it could not start or died of a
// signal; its standard output goes to *output when given (else to /dev/null).
int RunProcess(const std::vector<std::string>& argv, std::string* output = nullptr);

// Open file descriptors and threads of this process (from /proc/self).
int OpenFdCount();
int ThreadCount();

// The folder of the running test executable (the build tree's top, where lib/ is).
std::string ExecutableDir();

} // namespace testenv
