// Checks that the test environment is what the other tests take it to be: the shared
// Icecast mounts with their icy headers, nginx's routes and certificates, the fixture
// files, capture through PulseAudio, the fake server, the odd listeners and the tone
// analysis.

#include "support/file_bytes.h"
#include "support/test_env.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <curl/curl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <random>
#include <thread>
#include <unistd.h>

namespace {

using testenv::LoopbackGet;
using testenv::LoopbackResponse;

// Text without leading digits gives 0, which is no usable port, so the tests require the variable
// before they call this.
int EnvPort(const char* name) {
    return std::atoi(testenv::Env(name).c_str());
}

// Makes interleaved 16-bit samples with the same tone on every channel. A part of a frame at the
// end is dropped. The fixed seed makes the noise the same in each run, so a noisy case does not
// pass one time and fail the next.
std::vector<std::int16_t> Sine(double frequency, double seconds, int rate, int channels,
                               double amplitude = 12000, double noise = 0) {
    std::mt19937 random(7);
    // A normal distribution needs a deviation above zero. For noise 0 it is built with 1 and then
    // not drawn from.
    std::normal_distribution<double> hiss(0, noise > 0 ? noise : 1);
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<std::int16_t> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const double v =
            amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate);
        for (int c = 0; c < channels; ++c) {
            // Drawn anew for each channel, so noisy channels differ from each other as two real
            // ones would.
            const double n = noise > 0 ? hiss(random) : 0;
            // The cast would wrap beyond 32767. The default peak of 12000 with noise of a few
            // hundred stays far below that; a caller with a larger amplitude has to leave room for
            // the noise.
            samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<std::int16_t>(std::lround(v + n));
        }
    }
    return samples;
}

// Decodes a file with ffmpeg into s16le stereo 44100 Hz.
std::vector<std::int16_t> DecodeWithFfmpeg(const std::string& path) {
    std::string raw;
    // The final dash sends the samples to standard output, which is collected in raw. The option
    // -nostdin keeps ffmpeg from reading the test's own input, and the log level keeps its banner
    // out of the test log.
    const int status = testenv::RunProcess({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", path,
                                            "-f", "s16le", "-ac", "2", "-ar", "44100", "-"},
                                           &raw);
    // A fatal assertion cannot be used in a function that returns a value, so the caller goes on
    // with whatever was decoded and its length check fails as well.
    EXPECT_EQ(status, 0) << "ffmpeg could not decode " << path;
    // An odd last byte is dropped. The bytes are copied as they are, which relies on a
    // little-endian machine. Since the output is stereo even for mono files, callers divide the
    // size by 2 to get frames.
    std::vector<std::int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

// The text of the first ICY metadata block of an answer whose body starts at the audio.
std::string FirstIcyBlock(const std::string& body, std::size_t metaint) {
    // The length byte sits at index metaint, so a body of exactly metaint bytes does not hold it
    // yet.
    if (body.size() <= metaint) {
        return "";
    }
    // The length byte counts units of 16 bytes: 3 means 48 bytes, 255 the largest block of 4080,
    // and 0 an empty one. Without the unsigned cast, values above 127 would turn negative.
    const std::size_t length = static_cast<unsigned char>(body[metaint]) * 16u;
    // substr stops at the end of the body, so a block that was cut short gives the text that did
    // arrive.
    std::string block = body.substr(metaint + 1, length);
    // Blocks are filled up with zero bytes to a multiple of 16; the text ends at the first of
    // them, or at the block's end when it fills the block exactly.
    return block.substr(0, block.find('\0'));
}

// ---------------------------------------------------------------------------------------
// Icecast's shared mounts

struct SharedMount {
    // The path must begin with a slash: it is sent as the request target, and the test's name is
    // made by skipping its first character.
    const char* mount;
    const char* contentType;
    const char* audioInfo;
    bool icyInterval; // MP3 and AAC mounts interleave ICY blocks; Ogg mounts do not
};

void PrintTo(const SharedMount& m, std::ostream* os) {
    *os << m.mount;
}

class SharedMountTest : public testing::TestWithParam<SharedMount> {};

TEST_P(SharedMountTest, AnswersWithItsIcyHeaders) {
    LORVANE_REQUIRE_ENV("LORVANE_ICECAST_PORT");
    const SharedMount& m = GetParam();
    // The stream has no end, so the read is limited. 4096 bytes stay below the interval of 8192,
    // so no metadata block is mixed into what is read.
    const LoopbackResponse answer =
        LoopbackGet(EnvPort("LORVANE_ICECAST_PORT"), m.mount, {"Icy-MetaData: 1"}, 4096);
    // Fatal, because the status and headers below say nothing useful when the request itself
    // failed.
    ASSERT_EQ(answer.error, "");
    EXPECT_EQ(answer.statusLine, "HTTP/1.0 200 OK");
    EXPECT_EQ(answer.Header("Content-Type"), m.contentType);
    EXPECT_EQ(answer.Header("icy-name"), std::string("Lorvane Test ") + m.mount);
    EXPECT_EQ(answer.Header("icy-genre"), "Test Genre");
    EXPECT_EQ(answer.Header("icy-url"), "http://127.0.0.1/station");
    EXPECT_EQ(answer.Header("icy-description"), "Test Description");
    EXPECT_EQ(answer.Header("ice-audio-info"), m.audioInfo);
    // An absent header reads as an empty string, which is what the Ogg mounts must give even
    // though the request asked for metadata.
    EXPECT_EQ(answer.Header("icy-metaint"), m.icyInterval ? "8192" : "");
    EXPECT_EQ(answer.body.size(), 4096u) << "the stream's burst did not arrive";
}

INSTANTIATE_TEST_SUITE_P(
    Environment, SharedMountTest,
    testing::Values(SharedMount{"/tone.mp3", "audio/mpeg",
                                "ice-samplerate=44100;ice-bitrate=128;ice-channels=2", true},
                    SharedMount{"/tone.aac", "audio/aac",
                                "ice-samplerate=44100;ice-bitrate=96;ice-channels=2", true},
                    SharedMount{"/tone.opus", "audio/ogg",
                                "ice-samplerate=48000;ice-bitrate=64;ice-channels=2", false},
                    SharedMount{"/tone48.aac", "audio/aac",
                                "ice-samplerate=48000;ice-bitrate=96;ice-channels=2", true},
                    SharedMount{"/mono.opus", "audio/ogg",
                                "ice-samplerate=48000;ice-bitrate=32;ice-channels=1", false}),
    [](const testing::TestParamInfo<SharedMount>& param) {
        // Skips the slash and replaces what a test name may not hold: "/tone48.aac" becomes
        // "tone48_aac".
        std::string name = param.param.mount + 1;
        for (char& c : name) {
            // isalnum is undefined for negative values, which a plain char can have.
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

TEST(Environment, IcecastAnswersHeadWithBadRequest) {
    LORVANE_REQUIRE_ENV("LORVANE_ICECAST_PORT");
    // Players that probe with HEAD must cope with this answer of a real server.
    std::string out;
    // The option -I makes curl send HEAD. curl still exits with 0 on a 400 answer, so the exit
    // code shows that the server was reached and the status line is checked apart from it.
    ASSERT_EQ(testenv::RunProcess({"curl", "-s", "-I", testenv::IcecastUrl("/tone.mp3")}, &out), 0);
    EXPECT_EQ(out.substr(0, out.find('\r')), "HTTP/1.0 400 Bad Request");
}

TEST(Environment, OwnSourceGoesLiveCarriesItsTitleAndEndsItsListeners) {
    LORVANE_REQUIRE_ENV("LORVANE_ICECAST_PORT");
    // The process id gives each run its own mount, so setting a title or stopping the source does
    // not touch another run's stream.
    const std::string mount = "/environment-" + std::to_string(getpid()) + ".mp3";
    testenv::IcecastSource source(mount, testenv::IcecastSource::Format::Mp3, 1000, 0);
    ASSERT_TRUE(source.WaitUntilLive());
    EXPECT_EQ(source.Url(), testenv::IcecastUrl(mount));
    // The source must be live first, as a title can be set on a running mount alone. The title
    // holds double quotes and a two-byte UTF-8 character, to show that both arrive unchanged.
    ASSERT_TRUE(testenv::SetIcecastTitle(mount, "Artist - Title \"quoted\" \xC3\xA4"));

    // Enough for the first block whatever its length: 8192 bytes of audio, the length byte and at
    // most 255 * 16 = 4080 bytes of text, 12273 in all.
    const LoopbackResponse answer = LoopbackGet(EnvPort("LORVANE_ICECAST_PORT"), mount,
                                                {"Icy-MetaData: 1"}, 8192 + 1 + 255 * 16);
    ASSERT_EQ(answer.error, "");
    EXPECT_EQ(answer.Header("icy-metaint"), "8192") << "tests' own mounts get the interval too";
    EXPECT_EQ(FirstIcyBlock(answer.body, 8192),
              "StreamTitle='Artist - Title \"quoted\" \xC3\xA4';");

    // A listener that stays connected is closed by Icecast when the source stops.
    std::thread stopper([&] {
        // The pause lets the listener below connect and receive data first. The stop has to come
        // from a second thread because the test's own thread is blocked in the read.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        source.Stop();
    });
    // Without a byte limit, the read ends when the server closes the connection or after ten
    // seconds.
    const LoopbackResponse listener =
        LoopbackGet(EnvPort("LORVANE_ICECAST_PORT"), mount, {},
                    std::numeric_limits<std::size_t>::max(), std::chrono::seconds(10));
    // Joined before the checks: a thread still joinable when it is destroyed would end the whole
    // process.
    stopper.join();
    EXPECT_EQ(listener.error, "");
    // This is the check that counts. A read that runs into its time limit reports no error either,
    // so the empty error string alone would not show that the server hung up.
    EXPECT_TRUE(listener.peerClosed);
}

// ---------------------------------------------------------------------------------------
// nginx

TEST(Environment, NginxProxiesIcecastAndRedirectsAndServesFiles) {
    LORVANE_REQUIRE_ENV("LORVANE_NGINX_PORT");
    const int port = EnvPort("LORVANE_NGINX_PORT");

    // Icecast's own status line says HTTP/1.0. HTTP/1.1 here shows that nginx answered, while the
    // icy headers show that it passed Icecast's answer on.
    const LoopbackResponse proxied =
        LoopbackGet(port, "/icecast/tone.mp3", {"Icy-MetaData: 1"}, 1024);
    ASSERT_EQ(proxied.error, "");
    EXPECT_EQ(proxied.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(proxied.Header("icy-metaint"), "8192");
    EXPECT_EQ(proxied.Header("icy-name"), "Lorvane Test /tone.mp3");

    // LoopbackGet does not follow redirects, so each hop can be looked at alone. The number in the
    // path counts down, 3 to 2, and at 1 the target is the file itself. The locations are absolute
    // URLs.
    const LoopbackResponse hop = LoopbackGet(port, "/redirect/3/files/tone440_10s.mp3");
    EXPECT_EQ(hop.statusLine, "HTTP/1.1 302 Moved Temporarily");
    EXPECT_EQ(hop.Header("Location"), testenv::NginxUrl("/redirect/2/files/tone440_10s.mp3"));
    const LoopbackResponse lastHop = LoopbackGet(port, "/redirect/1/files/tone440_10s.mp3");
    EXPECT_EQ(lastHop.Header("Location"), testenv::NginxUrl("/files/tone440_10s.mp3"));

    const struct {
        const char* name;
        const char* type;
    } files[] = {{"tone440_10s.mp3", "audio/mpeg"},
                 {"tone440_48k_10s.aac", "audio/aac"},
                 {"tone440_mono_10s.opus", "audio/ogg"},
                 {"click120_30s.mp3", "audio/mpeg"}};
    for (const auto& file : files) {
        // The status and headers are what is checked, so 16 bytes of the body are enough.
        const LoopbackResponse answer =
            LoopbackGet(port, std::string("/files/") + file.name, {}, 16);
        EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK") << file.name;
        EXPECT_EQ(answer.Header("Content-Type"), file.type) << file.name;
    }

    // A paced file comes whole (at a fast rate here) and the connection then ends.
    const std::string mp3 = testenv::FixturePath("two_tones_6s.mp3");
    // Read from disk to compare with what nginx sends, byte by byte.
    const std::vector<std::uint8_t> bytes = testenv::ReadFile(mp3);
    const std::string whole(bytes.begin(), bytes.end());
    const LoopbackResponse paced = LoopbackGet(port, "/paced/two_tones_6s.mp3?rate=1000000");
    EXPECT_EQ(paced.Header("Content-Type"), "audio/mpeg");
    // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes and not two whole MP3
    // files.
    EXPECT_TRUE(paced.body == whole) << paced.body.size() << " bytes of " << whole.size();
    EXPECT_TRUE(paced.peerClosed);
}

// Lets unique_ptr free the handle on return; it is not called for a null handle.
struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// Fetches url with peer and host verification on and SSL_CERT_FILE as the CA file, the
// way the player does.
CURLcode FetchVerified(const std::string& url, long* status = nullptr) {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    // libcurl copies option strings, so the temporary strings given here and in the next call may
    // be gone by the time the transfer runs.
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    // Peer and host verification are not set here because libcurl has them on by default. This
    // option replaces its default CA file, so the test's own authority is accepted.
    curl_easy_setopt(curl.get(), CURLOPT_CAINFO, testenv::Env("SSL_CERT_FILE").c_str());
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    // Must stay above the 20 redirects that the TLS test follows, or that fetch would fail with an
    // error about redirects.
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 30L);
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Limits the whole transfer, redirects included, so a stuck server cannot hang the test.
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 10000L);
    // The first 1024 bytes are enough to prove the connection. A server that honours the range
    // answers 206; one that ignores it answers 200 with everything.
    curl_easy_setopt(curl.get(), CURLOPT_RANGE, "0-1023");
    // Drops the body, which libcurl would otherwise write to standard output. Returning less than
    // size * count would abort the transfer as a write error. The plus sign turns the lambda into
    // a plain function pointer, which a variadic call needs.
    curl_easy_setopt(
        curl.get(), CURLOPT_WRITEFUNCTION,
        +[](char*, size_t size, size_t count, void*) noexcept -> size_t { return size * count; });
    const CURLcode result = curl_easy_perform(curl.get());
    // After redirects this is the status of the last answer, not that of the first hop.
    if (status != nullptr) {
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, status);
    }
    return result;
}

TEST(Environment, TlsPortsShowTrustedMismatchedAndUntrustedCertificates) {
    LORVANE_REQUIRE_ENV("LORVANE_NGINX_TLS_PORT");
    LORVANE_REQUIRE_ENV("SSL_CERT_FILE");
    const std::string tls = testenv::Env("LORVANE_NGINX_TLS_PORT");
    long status = 0;
    // Twenty redirects, then the file: the 206 comes from the last answer and shows that the range
    // survived all the hops.
    EXPECT_EQ(FetchVerified(testenv::NginxTlsUrl("/redirect/20/files/tone440_10s.mp3"), &status),
              CURLE_OK);
    EXPECT_EQ(status, 206);
    // The status page is sent whole despite the range, hence 200 and not 206.
    EXPECT_EQ(FetchVerified(testenv::IcecastTlsUrl("/status-json.xsl"), &status), CURLE_OK);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(FetchVerified("https://127.0.0.1:" + tls + "/files/tone440_10s.mp3"), CURLE_OK)
        << "the certificate names 127.0.0.1 too";
    // This address is on loopback as well and the handshake does start, so the failure comes from
    // the certificate check and not from a connection that could not be made. No status is asked
    // for, since a failed handshake brings no HTTP answer.
    EXPECT_EQ(FetchVerified("https://127.0.0.2:" + tls + "/files/tone440_10s.mp3"),
              CURLE_PEER_FAILED_VERIFICATION)
        << "127.0.0.2 is not a name of the certificate";
    EXPECT_EQ(
        FetchVerified("https://localhost:" + testenv::Env("LORVANE_NGINX_UNTRUSTED_TLS_PORT") +
                      "/files/tone440_10s.mp3"),
        CURLE_PEER_FAILED_VERIFICATION);
}

TEST(Environment, ProbeAddressesStayOnLoopbackAndAnswer) {
    LORVANE_REQUIRE_ENV("LORVANE_PROBE_ADDRESSES");
    const std::string probes = testenv::Env("LORVANE_PROBE_ADDRESSES");
    // Searching backwards from position 0 can match at the very start alone, so this tests for a
    // prefix.
    ASSERT_EQ(probes.rfind("127.", 0), 0u) << probes;
    const std::size_t colon = probes.find(':');
    ASSERT_NE(colon, std::string::npos);
    // atoi stops at the first character that is not a digit, so the port after the first colon is
    // the one tried, whatever follows it.
    const LoopbackResponse answer = LoopbackGet(std::atoi(probes.c_str() + colon + 1), "/");
    EXPECT_EQ(answer.error, "");
}

// ---------------------------------------------------------------------------------------
// Fixture files

struct ToneFixture {
    // The length is the one expected after decoding. It is compared with a tolerance, because
    // lossy codecs may add a little padding at the ends.
    const char* name;
    double seconds;
};

void PrintTo(const ToneFixture& f, std::ostream* os) {
    *os << f.name;
}

class ToneFixtureTest : public testing::TestWithParam<ToneFixture> {};

TEST_P(ToneFixtureTest, DecodesToItsTone) {
    LORVANE_REQUIRE_ENV("LORVANE_FIXTURES_DIR");
    const std::vector<std::int16_t> pcm = DecodeWithFfmpeg(testenv::FixturePath(GetParam().name));
    // The samples are stereo at 44100 Hz: 882000 values are 441000 frames, or 10 seconds.
    const double seconds = static_cast<double>(pcm.size() / 2) / 44100;
    EXPECT_NEAR(seconds, GetParam().seconds, 0.1);
    for (int channel = 0; channel < 2; ++channel) {
        // Measures one second, starting one second in, clear of the codec's start. 2.2 Hz is half
        // a percent of 440. The mono file is measured on both channels too, because ffmpeg has
        // spread it over two.
        EXPECT_NEAR(testenv::EstimateFrequency(pcm, 2, channel, 44100, 44100, 44100), 440, 2.2);
    }
}

INSTANTIATE_TEST_SUITE_P(Environment, ToneFixtureTest,
                         testing::Values(ToneFixture{"tone440_10s.mp3", 10},
                                         ToneFixture{"tone440_48k_10s.aac", 10},
                                         ToneFixture{"tone440_mono_10s.opus", 10}),
                         [](const testing::TestParamInfo<ToneFixture>& param) {
                             // File names contain dots, which test names may not:
                             // "tone440_10s.mp3" becomes "tone440_10s_mp3".
                             std::string name = param.param.name;
                             for (char& c : name) {
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

// The tone changes to 880 Hz half-way through, so that a recording's end can be told apart.
TEST(Environment, TwoToneFixturesChangeTheirToneHalfWay) {
    LORVANE_REQUIRE_ENV("LORVANE_FIXTURES_DIR");
    for (const ToneFixture& f :
         {ToneFixture{"two_tones_6s.mp3", 6}, ToneFixture{"two_tones_10s.opus", 10}}) {
        SCOPED_TRACE(f.name);
        const std::vector<std::int16_t> pcm = DecodeWithFfmpeg(testenv::FixturePath(f.name));
        EXPECT_NEAR(static_cast<double>(pcm.size() / 2) / 44100, f.seconds, 0.1);
        // The frame at which the tone changes: 3 * 44100 = 132300 for the six-second file.
        const auto half = static_cast<std::size_t>(f.seconds / 2 * 44100);
        // Keeps 4410 frames, a tenth of a second, away from both ends of the half. For the
        // six-second file it covers frames 4410 to 127890, so the change at 132300 cannot blur the
        // estimate.
        EXPECT_NEAR(testenv::EstimateFrequency(pcm, 2, 0, 4410, half - 8820, 44100), 440, 2.2);
        // The same margins in the second half, frames 136710 to 260190 of 264600. It reads the
        // right channel where the first half read the left, and 4.4 Hz is again half a percent.
        EXPECT_NEAR(testenv::EstimateFrequency(pcm, 2, 1, half + 4410, half - 8820, 44100), 880,
                    4.4);
    }
}

TEST(Environment, ClickTrackBeatsEveryHalfSecond) {
    LORVANE_REQUIRE_ENV("LORVANE_FIXTURES_DIR");
    const std::vector<std::int16_t> pcm =
        DecodeWithFfmpeg(testenv::FixturePath("click120_30s.mp3"));
    // More than 29 seconds of stereo; a shorter decode could not hold the number of beats asked
    // for below.
    ASSERT_GT(pcm.size(), 29u * 44100 * 2);
    // The onset of every click, found as the first loud frame after a long silence.
    std::vector<std::size_t> onsets;
    // Starts above the limit of 10000, so that a click on the very first frame counts as an onset.
    std::size_t quiet = 22050;
    for (std::size_t frame = 0; frame < pcm.size() / 2; ++frame) {
        const bool loud = std::abs(pcm[frame * 2]) > 2000 || std::abs(pcm[frame * 2 + 1]) > 2000;
        // A click's waveform passes through zero many times, so quiet frames inside it must not
        // start a new one. 10000 frames, about 0.23 s, are longer than those dips and shorter than
        // the half second between beats.
        if (loud && quiet > 10000) {
            onsets.push_back(frame);
        }
        // Every loud frame sets the count back, so the silence is measured from the end of a click
        // and not from its onset.
        quiet = loud ? 0 : quiet + 1;
    }
    // Thirty seconds with a click each half second make 60; one may be missing at an edge of the
    // file.
    ASSERT_GE(onsets.size(), 59u);
    ASSERT_LE(onsets.size(), 60u);
    for (std::size_t i = 1; i < onsets.size(); ++i) {
        // Distances are compared, not positions, so a constant delay from the codec does not
        // matter. The 50 frames allowed are a little over a millisecond.
        EXPECT_NEAR(static_cast<double>(onsets[i] - onsets[i - 1]), 22050, 50) << "beat " << i;
    }
}

// ---------------------------------------------------------------------------------------
// Capture through PulseAudio

TEST(Environment, CaptureSinkRecordsWhatIsPlayedThroughPulseSink) {
    LORVANE_REQUIRE_ENV("XDG_RUNTIME_DIR");
    // Created before anything is played, so the recording is already running when the tone
    // arrives.
    testenv::CaptureSink sink;
    ASSERT_TRUE(sink.Ok());
    // paplay is given no device below. It plays to the sink this variable names; without it the
    // tone would go to the default sink and the capture would stay silent.
    ASSERT_NE(testenv::Env("PULSE_SINK"), "");

    const std::string path = ::testing::TempDir() + "capture-tone-" + std::to_string(getpid());
    {
        // Written in a block of its own so that the stream is flushed and closed before paplay
        // opens the file.
        const std::vector<std::int16_t> tone = Sine(1000, 1.0, 44100, 2);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(tone.data()),
                  static_cast<std::streamsize>(tone.size() * 2));
    }
    // The file is bare samples without a header, so the format, rate and channels have to be given
    // and must match those of the tone.
    const int status = testenv::RunProcess(
        {"paplay", "--raw", "--format=s16le", "--rate=44100", "--channels=2", path});
    // Removed before the exit code is checked, so that a failure does not leave the file behind.
    unlink(path.c_str());
    ASSERT_EQ(status, 0);

    // paplay returns once the sink has taken the tone; the pipe sink hands it on in real time.
    std::vector<std::int16_t> captured;
    for (int i = 0; i < 40; ++i) {
        captured = sink.Samples();
        const std::int64_t start = testenv::FirstNonSilentFrame(captured, 2);
        // Waits for the onset, the 44100 frames of the tone and 4410 more, so that there is some
        // silence after the tone to measure. The loop gives up after 40 rounds, about 4 seconds.
        if (start >= 0 && captured.size() / 2 > static_cast<std::size_t>(start) + 44100 + 4410) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Looked up again because the loop may have run out of rounds without finding any sound.
    const std::int64_t start = testenv::FirstNonSilentFrame(captured, 2);
    ASSERT_GE(start, 0) << "nothing but silence arrived";
    const auto from = static_cast<std::size_t>(start);
    EXPECT_NEAR(testenv::EstimateFrequency(captured, 2, 0, from, 44100, 44100), 1000, 5);
    EXPECT_NEAR(testenv::EstimateFrequency(captured, 2, 1, from, 44100, 44100), 1000, 5);
    // The tone lasts one second and is followed by silence, without gaps inside.
    EXPECT_LT(
        testenv::LongestSilence(std::vector<std::int16_t>(captured.begin() + start * 2,
                                                          captured.begin() + (start + 40000) * 2),
                                2, 0),
        20u);
    // Starts 100 frames after the tone should have ended, in case its end is a little late. Of the
    // 4410 frames waited for, about 4300 are left, well over the 2000 asked for.
    EXPECT_GT(testenv::LongestSilence(captured, 2, from + 44100 + 100), 2000u);

    sink.Clear();
    // Not compared with zero, since the sink goes on recording after Clear. 44100 values are half
    // a second of stereo, while before it more than a second was held.
    EXPECT_LT(sink.Samples().size(), 44100u);
}

// ---------------------------------------------------------------------------------------
// The fake server and the odd listeners

TEST(Environment, FakeServerAnswersIcyAndStallsAsTold) {
    // Three routes: a two-byte pattern repeated up to 1000 bytes and then held open, a text
    // repeated up to 10 bytes and then closed, and a chain of two redirects that names its target
    // in another header than Location.
    testenv::FakeHttpServer server(R"({
        "/icy": {"status_line": "ICY 200 OK",
                 "headers": [["icy-metaint", "16"], "a line without colon"],
                 "body_hex": "00ff", "body_forever": true, "stall_after": 1000},
        "/short": {"headers": [["Content-Type", "audio/mpeg"]], "body_text": "abc",
                   "body_forever": true, "close_after": 10},
        "/moved": {"redirect_chain": 2, "redirect_style": "relative",
                   "redirect_header": "Content-Location", "redirect_target": "/short"}
    })");
    ASSERT_GT(server.Port(), 0);

    const auto began = std::chrono::steady_clock::now();
    // No byte limit: the server stalls, so the read lasts until its 1500 ms are over.
    const LoopbackResponse icy =
        LoopbackGet(server.Port(), "/icy", {"Icy-MetaData: 1"},
                    std::numeric_limits<std::size_t>::max(), std::chrono::milliseconds(1500));
    // Shows that the client really waited for more data. The 100 ms of slack allow for how the
    // time limit is measured.
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1400));
    ASSERT_EQ(icy.error, "");
    EXPECT_EQ(icy.statusLine, "ICY 200 OK");
    EXPECT_EQ(icy.Header("icy-metaint"), "16");
    EXPECT_TRUE(icy.HasHeader("a line without colon"));
    // The pattern repeated 500 times, cut exactly where the stall begins.
    EXPECT_EQ(icy.body.size(), 1000u);
    EXPECT_FALSE(icy.peerClosed) << "a stalled connection stays open";

    const LoopbackResponse shortBody = LoopbackGet(server.Port(), "/short");
    // Three whole copies of "abc" and one more letter make the 10 bytes after which the server
    // closes.
    EXPECT_EQ(shortBody.body, "abcabcabca");
    EXPECT_TRUE(shortBody.peerClosed);

    // Hop 1 is the last of the chain's two redirects, so it names the final target and not another
    // hop.
    const LoopbackResponse moved = LoopbackGet(server.Port(), "/moved?hop=1");
    EXPECT_EQ(moved.statusLine, "HTTP/1.1 302 Found");
    EXPECT_EQ(moved.Header("Content-Location"), "/short");
    EXPECT_FALSE(moved.HasHeader("Location"));

    // The server keeps requests in the order they came, so the indexes below follow the three
    // calls above.
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // The whole head is compared, so a header added to or lost from the request would show. The
    // stored text ends after the last header line, without the empty line that closes the head.
    EXPECT_EQ(requests[0], "GET /icy HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                               "\r\nIcy-MetaData: 1\r\n");
    EXPECT_EQ(requests[2].substr(0, requests[2].find('\r')), "GET /moved?hop=1 HTTP/1.0");
}

// Ogg surgery and chained bodies: the first pages of a file, one of them damaged, then a
// cut second body, then a third sent without end (until the client has read enough).
TEST(Environment, FakeServerCutsDamagesAndChainsBodies) {
    LORVANE_REQUIRE_ENV("LORVANE_FIXTURES_DIR");
    // The path is spliced in between two raw strings; the pages 0 to 2 of this file are served and
    // page 2 is damaged.
    const std::string opus = testenv::FixturePath("two_tones_10s.opus");
    testenv::FakeHttpServer server(R"({"/chained": {"body_file": ")" + opus +
                                   R"(", "ogg_pages": [0, 3], "damage_ogg_pages": [2],
        "then": [{"body_text": "abcdef", "body_bytes": 4},
                 {"body_hex": "ff", "body_forever": true, "rate_bytes_per_s": 2000}]}})");
    ASSERT_GT(server.Port(), 0);
    const std::vector<std::uint8_t> bytes = testenv::ReadFile(opus);
    const std::string file(bytes.begin(), bytes.end());
    // The first three pages of the file: every page begins with "OggS".
    std::size_t pagesEnd = 0;
    // The search starts one byte after the last match, so the page at offset 0 is skipped and
    // three rounds end at the start of the fourth page, which is the end of the third.
    for (int page = 0; page < 3; ++page) {
        pagesEnd = file.find("OggS", pagesEnd + 1);
    }
    ASSERT_NE(pagesEnd, std::string::npos);

    // The limit is what ends this read, since the third body has no end: the pages, the 4 bytes of
    // the second body and 100 bytes of the third, which take about 0.05 s at 2000 bytes a second.
    const LoopbackResponse answer = LoopbackGet(server.Port(), "/chained", {}, pagesEnd + 4 + 100);
    ASSERT_EQ(answer.body.size(), pagesEnd + 4 + 100);
    const std::string pages = answer.body.substr(0, pagesEnd);
    std::size_t changed = 0;
    // Searching backwards from just before the end of the pages finds the start of the third one.
    const std::size_t thirdPage = file.rfind("OggS", pagesEnd - 1);
    for (std::size_t i = 0; i < pagesEnd; ++i) {
        // Counts the differing bytes, while the next check makes sure that none lies before or on
        // the first byte of the third page. Together they pin the damage to that page and to a
        // single byte.
        changed += pages[i] != file[i] ? 1 : 0;
        EXPECT_TRUE(pages[i] == file[i] || i > thirdPage) << "byte " << i << " of an intact page";
    }
    EXPECT_EQ(changed, 1u) << "one byte of the third page";
    // The second body's limit of 4 bytes cuts "abcdef", and the next body follows it directly,
    // with nothing in between.
    EXPECT_EQ(answer.body.substr(pagesEnd, 4), "abcd");
    EXPECT_EQ(answer.body.substr(pagesEnd + 4), std::string(100, '\xff'));
}

TEST(Environment, HangingListenerHangsAndRefusedPortRefuses) {
    testenv::HangingListener hanging;
    ASSERT_GT(hanging.Port(), 0);
    // The 700 ms run out while connecting, not while waiting for an answer, and the error text
    // tells the two apart.
    const LoopbackResponse hung =
        LoopbackGet(hanging.Port(), "/", {}, 1, std::chrono::milliseconds(700));
    EXPECT_EQ(hung.error, "connect timed out");

    const int refused = testenv::RefusedPort();
    ASSERT_GT(refused, 0);
    const auto began = std::chrono::steady_clock::now();
    // A refused connection must give a different error from a hanging one, and at once: the
    // one-second bound would catch a port that silently drops connections.
    EXPECT_EQ(LoopbackGet(refused, "/").error, "connect failed");
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
}

// ---------------------------------------------------------------------------------------
// Tone analysis and process counters

TEST(Environment, EstimateFrequencyIsWithinHalfAPercentOnOneSecond) {
    // The cases cover low and high tones, mono and stereo, three sample rates and some noise. 50
    // Hz gives few periods in the second; 12000 Hz has fewer than four samples to a period.
    const struct {
        double frequency;
        int rate;
        int channels;
        double noise;
    } cases[] = {{440, 44100, 2, 0},   {550, 44100, 2, 300}, {660, 48000, 2, 0},
                 {880, 48000, 1, 300}, {50, 44100, 1, 0},    {12000, 44100, 2, 0},
                 {1000, 22050, 2, 200}};
    for (const auto& c : cases) {
        const std::vector<std::int16_t> tone =
            Sine(c.frequency, 1.0, c.rate, c.channels, 12000, c.noise);
        for (int channel = 0; channel < c.channels; ++channel) {
            const double found = testenv::EstimateFrequency(
                tone, c.channels, channel, 0, static_cast<std::size_t>(c.rate), c.rate);
            // The tolerance grows with the tone: 0.25 Hz at 50 Hz, 60 Hz at 12000 Hz.
            EXPECT_NEAR(found, c.frequency, c.frequency * 0.005)
                << c.frequency << " Hz at " << c.rate << " Hz, noise " << c.noise;
        }
    }
    // Without a tone to measure the estimate is 0. The same holds for channel 2 of stereo samples,
    // which count from 0, and for a start at frame 50000 when there are 44100.
    const std::vector<std::int16_t> silence(44100 * 2, 0);
    EXPECT_EQ(testenv::EstimateFrequency(silence, 2, 0, 0, 44100, 44100), 0);
    EXPECT_EQ(testenv::EstimateFrequency(silence, 2, 2, 0, 44100, 44100), 0) << "no such channel";
    EXPECT_EQ(testenv::EstimateFrequency(silence, 2, 0, 50000, 44100, 44100), 0) << "past the end";
}

TEST(Environment, SilenceMeasuresFindOnsetAndLongestGap) {
    std::vector<std::int16_t> samples(1000 * 2, 0);
    // Samples are interleaved, so frame f has its left value at f * 2 and its right one at f * 2 +
    // 1. One loud channel is enough to make a frame loud.
    samples[300 * 2 + 1] = 600; // first loud frame, right channel only
    samples[310 * 2] = -400;    // below the default threshold
    // Negative on purpose: loudness goes by the distance from zero, not by the sign.
    samples[700 * 2] = -30000;  // a second loud frame
    EXPECT_EQ(testenv::FirstNonSilentFrame(samples, 2), 300);
    // Even a threshold of 10 finds nothing sooner, as the frames before 300 are exactly zero.
    EXPECT_EQ(testenv::FirstNonSilentFrame(samples, 2, 10), 300);
    // 499 still counts as silent at the default threshold, and -1 reports that no frame was loud.
    EXPECT_EQ(testenv::FirstNonSilentFrame(std::vector<std::int16_t>(100, 499), 2), -1);
    EXPECT_EQ(testenv::LongestSilence(samples, 2, 0), 399u);      // frames 301..699
    EXPECT_EQ(testenv::LongestSilence(samples, 2, 0, 300), 389u); // 310 is loud now: 311..699
    // From frame 701 to the last one, 999: a silence that runs to the end of the samples counts
    // too.
    EXPECT_EQ(testenv::LongestSilence(samples, 2, 701), 299u);
}

TEST(Environment, CountsFdsAndThreadsOfThisProcess) {
    const int fds = testenv::OpenFdCount();
    ASSERT_GT(fds, 0);
    // Duplicating a descriptor opens exactly one more; closing it must bring the count back.
    const int extra = dup(0);
    EXPECT_EQ(testenv::OpenFdCount(), fds + 1);
    close(extra);
    EXPECT_EQ(testenv::OpenFdCount(), fds);

    const int threads = testenv::ThreadCount();
    // The worker counts while it is running itself, so it has to see one thread more than before.
    std::thread worker([&] { EXPECT_EQ(testenv::ThreadCount(), threads + 1); });
    // Joined before the next count, so that the worker is no longer among the threads.
    worker.join();
    EXPECT_EQ(testenv::ThreadCount(), threads);

    // Finding this test's own program there proves that the folder is the right one; other tests
    // load libraries from paths built on it.
    EXPECT_EQ(access((testenv::ExecutableDir() + "/environment_test").c_str(), X_OK), 0);
}

} // namespace
