// The web stream reader against real servers on loopback: Icecast fed by ffmpeg, nginx
// with the fixture files, its TLS servers and its redirect chains, and the scriptable
// fake server for what real servers rarely do.

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ovra_httpgetthread.h"
#include "platform/call_queue.h"
#include "reader_test_util.h"
#include "support/test_env.h"

namespace {

using namespace readertest;
using std::chrono::milliseconds;
using std::chrono::seconds;

// One reader writing into a pipe of its own, as a web input runs it.
struct RunningReader {
    // Declared before the reader so that it is destroyed after it: the reader is built with the
    // pipe's write end and must not outlive it.
    ReaderPipe pipe;
    std::unique_ptr<TThreadHttpGetter> reader;

    explicit RunningReader(const std::string& url, bool icyWanted = false,
                           bool nullBodyTarget = false) {
        reader =
            std::make_unique<TThreadHttpGetter>(url, nullBodyTarget ? nullptr : pipe.write.get());
        // Set before Start(), because from then on the reader runs beside this thread and may
        // already have made its choice.
        reader->IcyWanted = icyWanted;
        reader->Start();
    }
    // Tests may leave early through a failed ASSERT while a stream is still running. Stopping here
    // ends it in that case too, and a second stop after one made by the test itself is allowed.
    ~RunningReader() { reader->StopReading(); }
    RunningReader(const RunningReader&) = delete;
    RunningReader& operator=(const RunningReader&) = delete;

    // The reader closes the pipe shortly before it clears ReaderActive. Tests that have just read
    // the body to its end therefore still call this with a short timeout instead of reading the
    // flag directly.
    bool Ended(milliseconds timeout) {
        return WaitUntil([&] { return !reader->ReaderActive.load(); }, timeout);
    }
    // Detection can also end without a result, in which case the format stays Unknown and this
    // waits out its whole timeout before it returns false.
    bool FormatKnown(milliseconds timeout) {
        return WaitUntil([&] { return reader->DetectedFormat.load() != StreamFormat::Unknown; },
                         timeout);
    }
    // The whole body, when the reader ends the stream within the timeout.
    std::string Body(milliseconds timeout) {
        // A stream that does not end in time is recorded as a failure but does not leave the test:
        // the caller still gets whatever was read and goes on with its own checks.
        std::string body;
        EXPECT_TRUE(pipe.ReadToEnd(&body, timeout)) << "the stream did not end";
        return body;
    }
};

// Makes a JSON string for splicing into a server script. Only quotes and backslashes are escaped,
// which is enough for a file path: a"b becomes "a\"b". Control characters pass through as they
// are, and JSON does not allow those inside a string.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// Searching backwards from position 0 can match only at the very start, so this is a "starts with"
// test. Callers put a blank after the method, as in "GET ", so that the whole word has to match.
std::size_t CountOf(const std::vector<std::string>& requests, const std::string& prefix) {
    std::size_t count = 0;
    for (const std::string& request : requests) {
        count += request.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
}

// The line must stand between two CRLF pairs, so a part of a longer header does not count and the
// request line, which has none in front, cannot match. The comparison is case-sensitive.
bool HasHeaderLine(const std::string& request, const std::string& line) {
    return request.find("\r\n" + line + "\r\n") != std::string::npos;
}

// ---- Icecast -------------------------------------------------------------------------

TEST(ReaderIcecast, Mp3MountGetsItsIcyIntervalAndTheStreamWithItsBlocks) {
    LORVANE_REQUIRE_ENV("LORVANE_ICECAST_PORT");
    for (const std::string& url :
         {testenv::IcecastUrl("/tone.mp3"), testenv::IcecastTlsUrl("/tone.mp3")}) {
        SCOPED_TRACE(url);
        RunningReader run(url, true);
        // Icecast answers HEAD with 400: no header values, the format from the URL.
        ASSERT_TRUE(run.FormatKnown(seconds(6)));
        EXPECT_EQ(run.reader->DetectedFormat.load(), StreamFormat::Mp3);
        EXPECT_EQ(run.reader->ContentTypeHeader(), "");
        EXPECT_EQ(run.reader->NameHeader(), "");
        std::string body;
        // 24576 bytes are three intervals. That covers the first metadata block at offset 8192
        // with its text, and some of the audio after it.
        ASSERT_TRUE(run.pipe.ReadAtLeast(&body, 3 * 8192, seconds(10)));
        EXPECT_EQ(run.reader->IcyMetaInt.load(), 8192);
        // The body is passed on unchanged: MPEG audio, then after 8192 bytes a metadata
        // block (a length byte in 16-byte units and, when there is a title, its text).
        EXPECT_NE(body.substr(0, 4096).find("\xFF\xFB"), std::string::npos);
        // The cast matters where char is signed: a length byte of 128 or more would otherwise turn
        // negative. A byte of 3 gives 48 bytes of text starting at 8193, and 0 is an empty block,
        // which is valid and has no title to compare.
        const auto blockLength = static_cast<unsigned char>(body[8192]) * 16u;
        if (blockLength > 0) {
            EXPECT_EQ(body.substr(8193, 12), "StreamTitle=");
        }
        // A live mount does not end by itself, so an inactive reader here would mean that it had
        // dropped the stream. StopReading() has to finish the run before it returns, which is why
        // the flag is read afterwards without waiting.
        EXPECT_TRUE(run.reader->ReaderActive.load());
        EXPECT_LT(TimeOf([&] { run.reader->StopReading(); }).count(), 1000);
        EXPECT_FALSE(run.reader->ReaderActive.load());
    }
}

TEST(ReaderIcecast, AacAndOpusMountsAskForNoMetadata) {
    LORVANE_REQUIRE_ENV("LORVANE_ICECAST_PORT");
    // The signatures are the sync bytes of an ADTS frame and the capture pattern of an Ogg page.
    // They show that the right kind of stream arrives, apart from what the reader detected.
    const struct {
        std::string mount;
        StreamFormat format;
        std::string signature;
    } mounts[] = {{"/tone.aac", StreamFormat::Aac, "\xFF\xF1"},
                  {"/tone.opus", StreamFormat::Opus, "OggS"}};
    for (const auto& m : mounts) {
        SCOPED_TRACE(m.mount);
        RunningReader run(testenv::IcecastUrl(m.mount), true);
        std::string body;
        ASSERT_TRUE(run.pipe.ReadAtLeast(&body, 20000, seconds(10)));
        EXPECT_EQ(run.reader->DetectedFormat.load(), m.format);
        EXPECT_EQ(run.reader->IcyMetaInt.load(), 0);
        EXPECT_NE(body.substr(0, 4096).find(m.signature), std::string::npos);
        // The Ogg stream has to begin with a page at offset 0. The AAC signature is only searched
        // for, so that stream may begin in the middle of a frame.
        if (m.format == StreamFormat::Opus) {
            EXPECT_EQ(body.substr(0, 4), "OggS"); // no metadata block anywhere in front
        }
    }
}

// ---- nginx: files, TLS, redirect chains ---------------------------------------------

TEST(ReaderNginx, StaticFilesArriveByteForByte) {
    LORVANE_REQUIRE_ENV("LORVANE_NGINX_PORT");
    // The expected types start with a blank because the reader keeps what follows the colon of the
    // header line. The entry with 17 redirects has an empty type: its format is still Mp3, but
    // that comes from the name in the URL.
    const struct {
        std::string url;
        std::string file;
        StreamFormat format;
        std::string contentType; // "" when the probe gets no answer it accepts
    } cases[] = {
        {testenv::NginxUrl("/files/tone440_10s.mp3"), "tone440_10s.mp3", StreamFormat::Mp3,
         " audio/mpeg"},
        {testenv::NginxUrl("/files/tone440_48k_10s.aac"), "tone440_48k_10s.aac", StreamFormat::Aac,
         " audio/aac"},
        {testenv::NginxUrl("/files/tone440_mono_10s.opus"), "tone440_mono_10s.opus",
         StreamFormat::Opus, " audio/ogg"},
        {testenv::NginxTlsUrl("/files/tone440_10s.mp3"), "tone440_10s.mp3", StreamFormat::Mp3,
         " audio/mpeg"},
        // Up to 16 redirects are followed, for the probe as for the GET.
        {testenv::NginxUrl("/redirect/16/files/tone440_10s.mp3"), "tone440_10s.mp3",
         StreamFormat::Mp3, " audio/mpeg"},
        {testenv::NginxTlsUrl("/redirect/16/files/tone440_48k_10s.aac"), "tone440_48k_10s.aac",
         StreamFormat::Aac, " audio/aac"},
        // A 17th redirect fails the probe (the format then comes from the URL); the GET
        // that hits the limit on a 302 goes once more to that response's Location.
        {testenv::NginxUrl("/redirect/17/files/tone440_10s.mp3"), "tone440_10s.mp3",
         StreamFormat::Mp3, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        RunningReader run(c.url, true);
        // Reading to the end comes first, since the header values and the format are final by
        // then. ICY is asked for in each case, so the interval of 0 checked below comes from the
        // server's answer and not from a reader that did not want one.
        const std::string body = run.Body(seconds(20));
        // Compared inside EXPECT_TRUE so that a mismatch reports only the size and does not print
        // two binary files.
        EXPECT_TRUE(body == FileText(testenv::FixturePath(c.file)))
            << "got " << body.size() << " bytes";
        EXPECT_TRUE(run.Ended(seconds(2)));
        EXPECT_EQ(run.reader->DetectedFormat.load(), c.format);
        EXPECT_EQ(run.reader->ContentTypeHeader(), c.contentType);
        EXPECT_EQ(run.reader->IcyMetaInt.load(), 0); // nginx sends no icy-metaint
    }
}

TEST(ReaderNginx, UntrustedOrMismatchedCertificateFailsTheRequests) {
    LORVANE_REQUIRE_ENV("LORVANE_NGINX_UNTRUSTED_TLS_PORT");
    // The two URLs fail for different reasons: the first server's certificate is not trusted,
    // while the second server is the one other tests use with success, reached under an address
    // that its certificate does not name.
    const std::string urls[] = {
        "https://localhost:" + testenv::Env("LORVANE_NGINX_UNTRUSTED_TLS_PORT") +
            "/files/tone440_10s.mp3",
        // The certificate names localhost and 127.0.0.1, not 127.0.0.2.
        "https://127.0.0.2:" + testenv::Env("LORVANE_NGINX_TLS_PORT") + "/files/tone440_10s.mp3",
    };
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        RunningReader run(url, true);
        EXPECT_TRUE(run.Body(seconds(10)).empty());
        EXPECT_TRUE(run.Ended(seconds(2)));
        EXPECT_EQ(run.reader->DetectedFormat.load(),
                  StreamFormat::Mp3); // from the URL: the probe failed
        EXPECT_EQ(run.reader->ContentTypeHeader(), "");
    }
}

// ---- The fake server: header values, formats, odd answers ---------------------------

TEST(ReaderFakeServer, ProbeHeaderValuesAreKeptAsReceivedInLowerCase) {
    // The "head" part gives the HEAD request an answer of its own, so the values checked below can
    // only come from the probe. Its lines differ on purpose in the letter case of the names, in
    // the blanks after the colon, and in a genre that is sent twice.
    testenv::FakeHttpServer server(R"({
      "/station": {
        "headers": [["Content-Type", "audio/aacp"]],
        "body_hex": "fff15080002ffc0001020304",
        "head": {"headers": [
          "Server: fake",
          ["Content-Type", "Audio/AACP"],
          "icy-name:Lorvane MP3 Test",
          "icy-genre:  Jazz & Blues ",
          "ICY-URL: HTTP://Station.Example.invalid/Home",
          "icy-description: A Description",
          "Ice-Audio-Info: ice-samplerate=44100;ice-bitrate=128;ice-channels=2",
          "icy-genre: second genre line"]}}})");
    ASSERT_NE(server.Port(), 0);
    RunningReader run(server.Url("/station"), true);
    const std::string body = run.Body(seconds(10));
    // The explicit length of 12 is needed because the body holds zero bytes; without it the
    // expected string would end after four bytes.
    EXPECT_EQ(body, std::string("\xff\xf1\x50\x80\x00\x2f\xfc\x00\x01\x02\x03\x04", 12));
    EXPECT_TRUE(run.Ended(seconds(2)));
    TThreadHttpGetter& reader = *run.reader;
    EXPECT_EQ(reader.DetectedFormat.load(), StreamFormat::Aac); // the type decides before the name
    EXPECT_EQ(reader.ContentTypeHeader(), " audio/aacp");
    // There is no blank after the colon of this header, so none appears here, while the genre
    // keeps its two in front and one behind. The genre also shows that the first of two equal
    // headers wins. Lower case applies to the whole value, even to the path in the URL header.
    EXPECT_EQ(reader.NameHeader(), "lorvane mp3 test");
    EXPECT_EQ(reader.GenreHeader(), "  jazz & blues ");
    EXPECT_EQ(reader.UrlHeader(), " http://station.example.invalid/home");
    EXPECT_EQ(reader.DescriptionHeader(), " a description");
    EXPECT_EQ(reader.AudioInfoHeader(), " ice-samplerate=44100;ice-bitrate=128;ice-channels=2");
    EXPECT_EQ(reader.IcyMetaInt.load(), 0);
    const auto requests = server.Requests();
    // Must be an ASSERT: the lines below index both entries. The order is part of the check, as
    // the probe has to come before the GET.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].rfind("HEAD /station ", 0), 0u);
    EXPECT_EQ(requests[1].rfind("GET /station ", 0), 0u);
    // AAC: no ICY metadata is asked for even though it is wanted.
    EXPECT_EQ(requests[1].find("icy-metadata"), std::string::npos);
}

TEST(ReaderFakeServer, FormatFromTypeNameAndUrl) {
    testenv::FakeHttpServer server(R"({
      "/mpeg":    {"headers": [["Content-Type", "audio/mpeg"]]},
      "/aacp":    {"headers": [["Content-Type", "audio/aacp"]]},
      "/ogg":     {"headers": [["Content-Type", "application/ogg"]]},
      "/mpegurl": {"headers": [["Content-Type", "audio/x-mpegurl"]]},
      "/both":    {"headers": [["Content-Type", "audio/aac; profile=mpeg-4"]]},
      "/named":   {"headers": [["Content-Type", "audio/mp3"], ["icy-name", "Best MP3 Hits"]]},
      "/typed":   {"headers": [["Content-Type", "audio/mp3"]]},
      "/x.aac":   {"headers": [["Content-Type", "text/plain"]]},
      "/refused.aac": {"head": {"status_line": "HTTP/1.1 405 Method Not Allowed"}},
      "/REFUSED.MP3": {"head": {"status_line": "HTTP/1.1 405 Method Not Allowed"}},
      "/bare.mp3": {"head": {"status_line": "HTTP/1.1 200 OK", "headers": []}},
      "/icy.opus": {"status_line": "ICY 200 OK", "headers": [["Content-Type", "audio/mpeg"]]},
      "/server-error.mp3": {"head": {"status_line": "HTTP/1.1 500 Internal Server Error",
                                     "headers": [["Content-Type", "audio/aac"]]}}})");
    ASSERT_NE(server.Port(), 0);
    // "mpeg" in the type is tested before "aac", so audio/aac; profile=mpeg-4 gives Mp3, and
    // audio/x-mpegurl matches too. "mp3" in the type does not count: /typed ends as Opus, and
    // /named is Mp3 only through its icy-name. For /x.aac the type says nothing and the URL
    // decides. Refused answers leave the choice to the URL as well, so the audio/aac sent with the
    // 500 is ignored.
    const struct {
        std::string path;
        StreamFormat format;
    } cases[] = {
        {"/mpeg", StreamFormat::Mp3},
        {"/aacp", StreamFormat::Aac},
        {"/ogg", StreamFormat::Opus},
        {"/mpegurl", StreamFormat::Mp3},
        {"/both", StreamFormat::Mp3},
        {"/named", StreamFormat::Mp3},
        {"/typed", StreamFormat::Opus},
        {"/x.aac", StreamFormat::Aac},
        {"/refused.aac", StreamFormat::Aac},
        {"/REFUSED.MP3", StreamFormat::Opus},
        {"/bare.mp3", StreamFormat::Mp3},
        {"/icy.opus", StreamFormat::Opus},
        {"/server-error.mp3", StreamFormat::Mp3},
    };
    for (const auto& c : cases) {
        // No body target: the reader probes, detects and ends without a GET.
        RunningReader run(server.Url(c.path), true, true);
        EXPECT_TRUE(run.Ended(seconds(10))) << c.path;
        EXPECT_EQ(run.reader->DetectedFormat.load(), c.format) << c.path;
    }
    EXPECT_EQ(CountOf(server.Requests(), "GET "), 0u);
}

TEST(ReaderFakeServer, ProbeWithHeadersButNoContentTypeEndsWithoutAGet) {
    testenv::FakeHttpServer server(R"({
      "/untyped.mp3": {"headers": [["icy-name", "Untyped"]], "body_text": "never sent"}})");
    ASSERT_NE(server.Port(), 0);
    RunningReader run(server.Url("/untyped.mp3"), true);
    EXPECT_TRUE(run.Body(seconds(10)).empty());
    EXPECT_TRUE(run.Ended(seconds(2)));
    // The .mp3 in the URL does not help here. An answer with headers but no type leaves the format
    // open and ends the run, whereas a refused probe, or one without headers, falls back to the
    // URL.
    EXPECT_EQ(run.reader->DetectedFormat.load(), StreamFormat::Unknown);
    EXPECT_EQ(run.reader->NameHeader(), " untyped");
    EXPECT_EQ(CountOf(server.Requests(), "HEAD "), 1u);
    EXPECT_EQ(CountOf(server.Requests(), "GET "), 0u);
}

// A reader without a body target (nothing to write into) probes, decides the format and
// ends: it never asks for the stream.
TEST(ReaderFakeServer, NullBodyTargetProbesAndNeverGets) {
    testenv::FakeHttpServer server(R"({
      "/station": {"headers": [["Content-Type", "audio/aacp"]], "body_text": "never sent"}})");
    ASSERT_NE(server.Port(), 0);
    RunningReader run(server.Url("/station"), true, true);
    EXPECT_TRUE(run.Ended(seconds(5)));
    EXPECT_EQ(run.reader->DetectedFormat.load(), StreamFormat::Aac);
    EXPECT_EQ(CountOf(server.Requests(), "HEAD "), 1u);
    EXPECT_EQ(CountOf(server.Requests(), "GET "), 0u);
}

TEST(ReaderFakeServer, HeadRefusedWith405StillGetsItsGet) {
    const std::string file = testenv::FixturePath("tone440_10s.mp3");
    // The HEAD and GET answers differ on purpose: the probe is turned away with 405, while the GET
    // gets the file and an interval. The path goes through Quoted() because it lands inside a JSON
    // string.
    testenv::FakeHttpServer server(R"({
      "/live.mp3": {"headers": [["Content-Type", "audio/mpeg"], ["icy-metaint", "16000"]],
                    "body_file": )" +
                                   Quoted(file) + R"(,
                    "head": {"status_line": "HTTP/1.1 405 Method Not Allowed",
                             "headers": [["Allow", "GET"]]}}})");
    ASSERT_NE(server.Port(), 0);
    if (testenv::Env("LORVANE_FIXTURES_DIR").empty()) {
        GTEST_SKIP() << "no fixture files (run through the test environment)";
    }
    RunningReader run(server.Url("/live.mp3"), true);
    // The server announces an interval but sends the plain file without metadata blocks. An exact
    // match therefore shows that the reader passes the bytes on and takes nothing out at the
    // announced offsets.
    EXPECT_TRUE(run.Body(seconds(20)) == FileText(file));
    EXPECT_TRUE(run.Ended(seconds(2)));
    EXPECT_EQ(run.reader->DetectedFormat.load(), StreamFormat::Mp3);
    EXPECT_EQ(run.reader->ContentTypeHeader(), ""); // the probe's answer was refused
    EXPECT_EQ(run.reader->IcyMetaInt.load(), 16000);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].rfind("HEAD ", 0), 0u);
    EXPECT_EQ(requests[1].rfind("GET ", 0), 0u);
    // The format came only from the URL here, and that is enough: an MP3 stream with ICY wanted
    // asks for metadata even though the probe failed.
    EXPECT_TRUE(HasHeaderLine(requests[1], "icy-metadata: 1")) << requests[1];
}

TEST(ReaderFakeServer, IcyIntervalComesFromTheLastResponse) {
    testenv::FakeHttpServer server(R"({
      "/plain.mp3":  {"headers": [["Content-Type", "audio/mpeg"], ["icy-metaint", "16000"]],
                      "body_text": "mp3"},
      "/nonumber.mp3": {"headers": [["Content-Type", "audio/mpeg"], ["icy-metaint", "lots"]],
                        "body_text": "mp3"},
      "/chain.mp3":  {"redirect_chain": 3, "redirect_style": "relative",
                      "headers": [["Content-Type", "audio/mpeg"], ["icy-metaint", "4096"]],
                      "body_text": "mp3"},
      "/moved.mp3":  {"status_line": "HTTP/1.1 302 Found",
                      "headers": [["Location", "/nometa.mp3"], ["icy-metaint", "999"],
                                  ["Content-Length", "0"]]},
      "/nometa.mp3": {"headers": [["Content-Type", "audio/mpeg"]], "body_text": "mp3"}})");
    ASSERT_NE(server.Port(), 0);
    // /moved.mp3 is the telling case: the redirect itself carries 999, but the final answer has no
    // interval, so the result is 0 and not the value of an earlier response. /plain.mp3 stays at 0
    // without ICY although the server sends 16000, and "lots" is no number and counts as 0.
    const struct {
        std::string path;
        bool icyWanted;
        std::int64_t metaInt;
    } cases[] = {
        {"/plain.mp3", true, 16000}, {"/plain.mp3", false, 0}, {"/nonumber.mp3", true, 0},
        {"/chain.mp3", true, 4096},  {"/moved.mp3", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + (c.icyWanted ? " with ICY" : " without ICY"));
        // One server handles all the cases and its request list keeps growing. This marks where
        // the current case begins, so the loop below does not judge requests made with another ICY
        // setting.
        const std::size_t before = server.Requests().size();
        RunningReader run(server.Url(c.path), c.icyWanted);
        EXPECT_EQ(run.Body(seconds(10)), "mp3");
        EXPECT_EQ(run.reader->DetectedFormat.load(), StreamFormat::Mp3);
        EXPECT_EQ(run.reader->IcyMetaInt.load(), c.metaInt);
        const auto requests = server.Requests();
        // A redirected case makes several GETs, and the wish for metadata has to be on each of
        // them, not just on the first. HEAD requests must not carry it in either setting.
        for (std::size_t i = before; i < requests.size(); ++i) {
            if (requests[i].rfind("GET ", 0) == 0) {
                EXPECT_EQ(HasHeaderLine(requests[i], "icy-metadata: 1"), c.icyWanted);
            } else {
                EXPECT_EQ(requests[i].find("icy-metadata"), std::string::npos);
            }
        }
    }
}

TEST(ReaderFakeServer, PositiveIntervalIsAnnouncedOnTheMainThread) {
    testenv::FakeHttpServer server(R"({
      "/live.mp3": {"headers": [["Content-Type", "audio/mpeg"], ["icy-metaint", "8192"]],
                    "body_text": "mp3"}})");
    ASSERT_NE(server.Port(), 0);
    ReaderPipe pipe;
    TThreadHttpGetter reader(server.Url("/live.mp3"), pipe.write.get());
    std::atomic<int> calls{0};
    std::atomic<std::int64_t> seen{0};
    // The thread running the test acts as the main thread: it runs the queued calls below, so the
    // callback has to see this id.
    const auto mainThread = std::this_thread::get_id();
    std::atomic<bool> onMainThread{false};
    // Must be set before Start(). The callback reads the interval from the sender, which shows
    // that the reader stores the value before it announces it.
    reader.OnIcyInterval = [&](TThreadHttpGetter& sender) {
        seen = sender.IcyMetaInt.load();
        onMainThread = std::this_thread::get_id() == mainThread;
        ++calls;
    };
    reader.IcyWanted = true;
    reader.Start();
    // The reader waits for this thread to run its call before it reads the body.
    RunQueuedMainThreadCalls(10000);
    std::string body;
    EXPECT_TRUE(pipe.ReadToEnd(&body, seconds(10)));
    EXPECT_EQ(body, "mp3");
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(seen.load(), 8192);
    EXPECT_TRUE(onMainThread.load());
    // The callback captures locals that were declared after the reader and so are destroyed before
    // it. Stopping here makes sure that the run is over while they still exist.
    reader.StopReading();
}

TEST(ReaderFakeServer, IcyStatusLineIsRefusedWithoutWritingAByte) {
    testenv::FakeHttpServer server(R"({
      "/icy.mp3": {"status_line": "ICY 200 OK",
                   "headers": [["Content-Type", "audio/mpeg"], ["icy-metaint", "8192"]],
                   "body_text": "this must never reach the pipe"}})");
    ASSERT_NE(server.Port(), 0);
    RunningReader run(server.Url("/icy.mp3"), true);
    EXPECT_TRUE(run.Body(seconds(10)).empty());
    EXPECT_TRUE(run.Ended(seconds(2)));
    EXPECT_EQ(run.reader->DetectedFormat.load(), StreamFormat::Mp3); // from the URL
    EXPECT_EQ(run.reader->ContentTypeHeader(), "");
    EXPECT_EQ(run.reader->IcyMetaInt.load(), 0);
    // Exactly one GET was made, so the status line is refused on the stream request itself and not
    // only on the probe. The empty body above shows that this happens before anything is written.
    EXPECT_EQ(CountOf(server.Requests(), "GET "), 1u);
}

TEST(ReaderFakeServer, ErrorAnswersOddHeadersAndOtherProtocolsPutNothingIntoThePipe) {
    // A server that answers anything on any protocol, as a target of redirects to other
    // protocols: through dict:// it would send its answer back.
    testenv::FakeHttpServer other(R"({"*": {"body_text": "reached through another protocol"}})");
    ASSERT_NE(other.Port(), 0);
    const std::string dictUrl = "dict://127.0.0.1:" + std::to_string(other.Port()) + "/d:x";
    // The last entry differs from the others: its HEAD succeeds, and its GET is a 302 with only a
    // Content-Location. The client does not follow that itself, so it reaches the reader's own
    // second request, which has to refuse the other protocol too.
    testenv::FakeHttpServer server(R"({
      "/missing.mp3": {"status_line": "HTTP/1.1 404 Not Found",
                       "headers": [["Content-Type", "text/html"]],
                       "body_text": "<html>not found</html>"},
      "/nocolon.mp3": {"headers": ["a line without a colon", ["Content-Type", "audio/mpeg"]],
                       "body_text": "mp3"},
      "/huge.mp3":    {"headers": [["Content-Type", "audio/mpeg"],
                                   {"name": "X-Huge", "value": "a", "repeat": 300000}],
                       "body_text": "mp3"},
      "/local.mp3":   {"status_line": "HTTP/1.1 302 Found",
                       "headers": [["Location", "file:///etc/passwd"], ["Content-Length", "0"]]},
      "/dict.mp3":    {"status_line": "HTTP/1.1 302 Found",
                       "headers": [["Location", ")" +
                                   dictUrl + R"("], ["Content-Length", "0"]]},
      "/dict-fallback.mp3": {"status_line": "HTTP/1.1 302 Found",
                       "headers": [["Content-Location", ")" +
                                   dictUrl + R"("],
                                   ["Content-Length", "0"]],
                       "head": {"headers": [["Content-Type", "audio/mpeg"]]}}})");
    ASSERT_NE(server.Port(), 0);
    for (const char* path : {"/missing.mp3", "/nocolon.mp3", "/huge.mp3", "/local.mp3", "/dict.mp3",
                             "/dict-fallback.mp3"}) {
        SCOPED_TRACE(path);
        RunningReader run(server.Url(path), true);
        EXPECT_TRUE(run.Body(seconds(10)).empty());
        EXPECT_TRUE(run.Ended(seconds(2)));
        // The paths all end in .mp3, so the format is the same whether the probe was accepted or
        // refused. The test is about the empty pipe.
        EXPECT_EQ(run.reader->DetectedFormat.load(), StreamFormat::Mp3);
    }
    EXPECT_TRUE(other.Requests().empty());
}

TEST(ReaderFakeServer, LineEndingsOfBareLineFeedsAreRead) {
    // Inside the raw string \n stays two characters, and the JSON parser turns it into the line
    // feed. Both the probe and the GET get such answers, so the name checks the header parsing and
    // the body checks the stream.
    testenv::FakeHttpServer server(R"({
      "/lf": {"line_ending": "\n", "headers": [["Content-Type", "audio/aac"],
              ["icy-name", "Line Feeds"]], "body_text": "aac"}})");
    ASSERT_NE(server.Port(), 0);
    RunningReader run(server.Url("/lf"));
    EXPECT_EQ(run.Body(seconds(10)), "aac");
    EXPECT_EQ(run.reader->DetectedFormat.load(), StreamFormat::Aac);
    EXPECT_EQ(run.reader->NameHeader(), " line feeds");
}

TEST(ReaderFakeServer, RedirectLimitAndTheFallbackTo302Locations) {
    // The chains differ in their status. One that runs over the limit on a 301 or 307 ends with an
    // empty body, while one on a 302 gets one more request. With /over17.mp3, 16 redirects are
    // followed, the 17th answer is a 302, and the request to its Location brings the body.
    testenv::FakeHttpServer server(R"({
      "/ok16.mp3":   {"redirect_chain": 16, "redirect_status": "HTTP/1.1 301 Moved Permanently",
                      "headers": [["Content-Type", "audio/mpeg"]], "body_text": "sixteen"},
      "/fail17.mp3": {"redirect_chain": 17, "redirect_status": "HTTP/1.1 301 Moved Permanently",
                      "headers": [["Content-Type", "audio/mpeg"]], "body_text": "never"},
      "/fail17.aac": {"redirect_chain": 17, "redirect_status": "HTTP/1.1 307 Temporary Redirect",
                      "headers": [["Content-Type", "audio/aac"]], "body_text": "never"},
      "/over17.mp3": {"redirect_chain": 17, "headers": [["Content-Type", "audio/mpeg"]],
                      "body_text": "after the fallback"},
      "/content-location.mp3": {"status_line": "HTTP/1.1 302 Found",
                      "headers": [["Content-Location", "/target.mp3"], ["Content-Length", "0"]],
                      "head": {"headers": [["Content-Type", "audio/mpeg"]]}},
      "/target.mp3": {"headers": [["Content-Type", "audio/mpeg"]], "body_text": "target"}})");
    ASSERT_NE(server.Port(), 0);
    const struct {
        std::string path;
        std::string body;
    } cases[] = {
        {"/ok16.mp3", "sixteen"},
        {"/fail17.mp3", ""},
        {"/fail17.aac", ""},
        // A 17th 302 ends the GET; the reader then GETs that response's Location once.
        {"/over17.mp3", "after the fallback"},
        // A 302 without Location is not followed by the client; the fallback takes the
        // Content-Location (relative here, so resolved against the response's URL).
        {"/content-location.mp3", "target"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        RunningReader run(server.Url(c.path));
        EXPECT_EQ(run.Body(seconds(20)), c.body);
        EXPECT_TRUE(run.Ended(seconds(2)));
    }
}

TEST(ReaderFakeServer, StalledBodyEndsTheReaderAfterTheIoTimeout) {
    // Ten bytes repeated 100 times make the 1000 bytes after which the server goes silent without
    // closing. Only the reader's own time-out can end this run.
    testenv::FakeHttpServer server(R"({
      "/stall.mp3": {"headers": [["Content-Type", "audio/mpeg"]],
                     "body_hex": "00112233445566778899", "body_repeat": 100,
                     "stall_after": 1000}})");
    ASSERT_NE(server.Port(), 0);
    RunningReader run(server.Url("/stall.mp3"));
    std::string body;
    ASSERT_TRUE(run.pipe.ReadAtLeast(&body, 1000, seconds(5)));
    std::this_thread::sleep_for(seconds(2));
    EXPECT_TRUE(run.reader->ReaderActive.load()) << "ended before the time-out";
    // Reading goes on into the same string, so the size below counts the whole run: 1000 means
    // that nothing was lost or added when the time-out struck.
    EXPECT_TRUE(run.pipe.ReadToEnd(&body, seconds(15)));
    EXPECT_EQ(body.size(), 1000u);
    // The pipe is closed just before the run marks itself ended.
    EXPECT_TRUE(run.Ended(seconds(2)));
}

TEST(ReaderFakeServer, ServerClosingTheStreamEndsTheReader) {
    testenv::FakeHttpServer server(R"({
      "/short.aac": {"headers": [["Content-Type", "audio/aac"]],
                     "body_hex": "0123456789abcdef", "body_forever": true,
                     "close_after": 50000}})");
    ASSERT_NE(server.Port(), 0);
    RunningReader run(server.Url("/short.aac"));
    // 50000 bytes are 6250 repeats of the 8-byte pattern. Everything received before the server
    // closed has to reach the pipe, with the stream ending right after it.
    EXPECT_EQ(run.Body(seconds(10)).size(), 50000u);
    EXPECT_TRUE(run.Ended(seconds(2)));
}

// ---- StopReading ---------------------------------------------------------------------

TEST(ReaderStop, EndsAConnectOrAProbeThatHangs) {
    testenv::HangingListener hanging;
    testenv::FakeHttpServer server(R"({
      "/slow.mp3": {"head": {"delay_ms": 30000}, "headers": [["Content-Type", "audio/mpeg"]]}})");
    ASSERT_NE(hanging.Port(), 0);
    ASSERT_NE(server.Port(), 0);
    // Three places to hang: a plain connection that gets no answer, a TLS connection in the same
    // state, and a probe whose answer is 30 seconds away. A stop that waited for the network would
    // miss the limit of one second in each of them.
    for (const std::string& url : {"http://127.0.0.1:" + std::to_string(hanging.Port()) + "/x.mp3",
                                   "https://127.0.0.1:" + std::to_string(hanging.Port()) + "/x.mp3",
                                   server.Url("/slow.mp3")}) {
        SCOPED_TRACE(url);
        RunningReader run(url);
        // Gives the reader time to get into the hanging call. The check after it makes sure that
        // the stop is measured on a running reader and not on one that had already failed.
        std::this_thread::sleep_for(milliseconds(500));
        EXPECT_TRUE(run.reader->ReaderActive.load());
        EXPECT_LT(TimeOf([&] { run.reader->StopReading(); }).count(), 1000);
        EXPECT_FALSE(run.reader->ReaderActive.load());
        EXPECT_LT(TimeOf([&] { run.reader->StopReading(); }).count(), 100);
        EXPECT_TRUE(run.Body(milliseconds(500)).empty());
    }
    // The third URL reaches this server with its HEAD only. A stop during the probe has to end the
    // run and not let it go on to the GET.
    EXPECT_EQ(CountOf(server.Requests(), "GET "), 0u);
}

TEST(ReaderStop, EndsAReceivingReaderAndNothingArrivesAfterwards) {
    testenv::FakeHttpServer server(R"({
      "/live.mp3": {"headers": [["Content-Type", "audio/mpeg"]],
                    "body_hex": "fffb9064", "body_forever": true,
                    "rate_bytes_per_s": 64000}})");
    ASSERT_NE(server.Port(), 0);
    RunningReader run(server.Url("/live.mp3"));
    std::string body;
    // At 64000 bytes a second this takes about a quarter of a second, and the stream has no end,
    // so the stop below meets a reader in the middle of receiving.
    ASSERT_TRUE(run.pipe.ReadAtLeast(&body, 16000, seconds(10)));
    EXPECT_LT(TimeOf([&] { run.reader->StopReading(); }).count(), 1000);
    EXPECT_FALSE(run.reader->ReaderActive.load());
    // The write end is closed: the rest of the pipe drains to the end at once, and
    // there is no byte more after that.
    const std::size_t pending = run.pipe.Pending();
    const std::size_t before = body.size();
    EXPECT_TRUE(run.pipe.ReadToEnd(&body, milliseconds(500)));
    EXPECT_EQ(body.size(), before + pending);
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_TRUE(run.pipe.ReadToEnd(&body, milliseconds(200)));
    EXPECT_EQ(body.size(), before + pending);
    EXPECT_LT(TimeOf([&] { run.reader->StopReading(); }).count(), 100);
}

TEST(ReaderStop, EndsAWriteBlockedOnAFullPipe) {
    // Two hex digits make one byte, so 8192 letters are 4096 bytes of 0xaa. The uniform content
    // lets the check at the end compare the whole body with one repeated character.
    const std::string hexBlock(8192, 'a'); // 4096 bytes a piece, sent as fast as they go
    testenv::FakeHttpServer server(R"({
      "/fast.aac": {"headers": [["Content-Type", "audio/aac"]],
                    "body_hex": ")" +
                                   hexBlock + R"(", "body_forever": true}})");
    ASSERT_NE(server.Port(), 0);
    RunningReader run(server.Url("/fast.aac"));
    // Nobody reads: the pipe fills and the reader's write waits for room.
    const int capacity = fcntl(run.pipe.read->Fd(), F_GETPIPE_SZ);
    ASSERT_GT(capacity, 4096);
    // Being within 4096 bytes of the capacity counts as full. With a pipe of 65536 bytes the wait
    // ends at 61440. An exact match could fail, since a pipe may refuse a write while a little
    // room is left.
    ASSERT_TRUE(
        WaitUntil([&] { return run.pipe.Pending() + 4096 >= std::size_t(capacity); }, seconds(10)));
    // The fill level does not show whether the reader has stopped writing. The pause lets it run
    // into the blocked write before the level is taken as the reference for the stop.
    std::this_thread::sleep_for(milliseconds(300));
    ASSERT_TRUE(run.reader->ReaderActive.load());
    const std::size_t atStop = run.pipe.Pending();
    EXPECT_LT(TimeOf([&] { run.reader->StopReading(); }).count(), 1000);
    EXPECT_FALSE(run.reader->ReaderActive.load());
    std::string body;
    EXPECT_TRUE(run.pipe.ReadToEnd(&body, seconds(2)));
    // The pending write must be given up and not finished: reading makes room in the pipe again,
    // and bytes arriving after the stop would push the size above atStop.
    EXPECT_EQ(body.size(), atStop);
    EXPECT_EQ(body, std::string(atStop, '\xaa'));
}

TEST(ReaderStop, TwoThreadsMayStopTheSameReader) {
    testenv::FakeHttpServer server(R"({
      "/live.mp3": {"headers": [["Content-Type", "audio/mpeg"]],
                    "body_hex": "fffb9064", "body_forever": true, "rate_bytes_per_s": 32000}})");
    ASSERT_NE(server.Port(), 0);
    RunningReader run(server.Url("/live.mp3"));
    std::string body;
    ASSERT_TRUE(run.pipe.ReadAtLeast(&body, 4000, seconds(10)));
    std::atomic<long> slowest{0};
    std::vector<std::thread> stoppers;
    for (int i = 0; i < 2; ++i) {
        stoppers.emplace_back([&] {
            const long ms = TimeOf([&] { run.reader->StopReading(); }).count();
            // Keeps the larger of the two times without a lock. A failed exchange reloads seen, so
            // the loop tries again only while its own time is still the larger: with 30 stored, a
            // thread that took 12 leaves at once. The weak form may fail without cause, which the
            // loop absorbs.
            long seen = slowest.load();
            while (ms > seen && !slowest.compare_exchange_weak(seen, ms)) {
            }
        });
    }
    for (auto& stopper : stoppers) {
        stopper.join();
    }
    // Read only after both joins, so both times are in. The limit applies to the slower caller:
    // the one that finds a stop already under way must not be held up either.
    EXPECT_LT(slowest.load(), 1000);
    EXPECT_FALSE(run.reader->ReaderActive.load());
}

TEST(ReaderStop, ReaderThatEndedStopsAtOnce) {
    testenv::FakeHttpServer server(R"({
      "/short.mp3": {"headers": [["Content-Type", "audio/mpeg"]], "body_text": "short"}})");
    ASSERT_NE(server.Port(), 0);
    RunningReader run(server.Url("/short.mp3"));
    EXPECT_EQ(run.Body(seconds(10)), "short");
    ASSERT_TRUE(run.Ended(seconds(2)));
    // The run is already over, so there is nothing to interrupt, and the limit is a tenth of the
    // one used for running readers.
    EXPECT_LT(TimeOf([&] { run.reader->StopReading(); }).count(), 100);
    // Everything stays readable after the run.
    EXPECT_EQ(run.reader->ContentTypeHeader(), " audio/mpeg");
    EXPECT_EQ(run.reader->DetectedFormat.load(), StreamFormat::Mp3);
}

} // namespace
