// Bodies that are no audio, in each format: the add fails or play ends or goes on, but the
// player thread never hangs, nothing crashes, and Stop always ends play. Also the bytes a
// short Opus stream hands to opusfile.

#include <sstream>

#include "engine_env_fixture.h"

namespace {

using namespace enginetest;

std::string RandomHex(std::size_t bytes) {
    std::uint32_t state = 0x12345678u;
    std::ostringstream hex;
    hex << std::hex;
    for (std::size_t i = 0; i < bytes; ++i) {
        state = state * 1664525u + 1013904223u;
        const unsigned value = (state >> 24) & 0xFFu;
        hex << (value < 16 ? "0" : "") << value;
    }
    return hex.str();
}

struct BadBody {
    const char* name;
    const char* contentType;
    std::string (*bodyKeys)();
};

void PrintTo(const BadBody& c, std::ostream* os) {
    *os << c.name;
}

std::string HtmlPage() {
    return "\"body_text\": \"<!DOCTYPE html><html><head><title>Not found</title></head><body>"
           "<h1>Nothing here</h1></body></html>\", \"body_repeat\": 300";
}
std::string RandomBytes() {
    return "\"body_hex\": \"" + RandomHex(4096) + "\", \"body_repeat\": 64";
}
std::string EndlessRandomBytes() {
    return "\"body_hex\": \"" + RandomHex(4096) + "\", \"body_forever\": true, " +
           "\"rate_bytes_per_s\": 65536";
}

class BadInput : public EngineEnv, public ::testing::WithParamInterface<BadBody> {};

TEST_P(BadInput, EndsTheAddOrThePlayCleanly) {
    const BadBody& c = GetParam();
    testenv::FakeHttpServer server("{\"/stream\": {\"headers\": [[\"Content-Type\", \"" +
                                   std::string(c.contentType) + "\"]], " + c.bodyKeys() + "}}");
    Tovra_Player& player = MakePlayer();
    const auto adding = std::chrono::steady_clock::now();
    const bool added = AddInputAndDevice(player, server.Url("/stream"), kSampleFloat32);
    EXPECT_LT(std::chrono::steady_clock::now() - adding, 15s) << "the add must give up";
    if (!added) {
        EXPECT_TRUE(player.Inputs.empty() || !player.Inputs.back()->StreamData.Enabled);
    }
    player.Start(false, 0, false);
    std::this_thread::sleep_for(1500ms);
    player.Stop();
    EXPECT_TRUE(WaitUntil([&] { return LoopEnded(player); }, 8s)) << "the player thread hangs";
}

const BadBody kBadBodies[] = {
    {"Mp3Html", "audio/mpeg", &HtmlPage},
    {"Mp3Random", "audio/mpeg", &RandomBytes},
    {"Mp3EndlessRandom", "audio/mpeg", &EndlessRandomBytes},
    {"AacHtml", "audio/aac", &HtmlPage},
    {"AacRandom", "audio/aac", &RandomBytes},
    {"AacEndlessRandom", "audio/aac", &EndlessRandomBytes},
    {"OpusHtml", "application/ogg", &HtmlPage},
    {"OpusRandom", "application/ogg", &RandomBytes},
    {"OpusEndlessRandom", "application/ogg", &EndlessRandomBytes},
    {"HtmlAsHtml", "text/html", &HtmlPage},
};

INSTANTIATE_TEST_SUITE_P(Engine, BadInput, ::testing::ValuesIn(kBadBodies),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A live server that keeps sending bytes that never decode: the add's search for the first
// page or frame gives up, once more has arrived than any station sends before its audio (the
// Opus case, sent at full speed) or after its time limit (the MP3 case, sent at the stream's
// own rate, whose announced ICY interval of 1 byte makes mpg123 take the audio for metadata).
// The add fails and leaves nothing behind: its reader is stopped and the pipe closed.
TEST_F(EngineEnv, AnAddOnAStreamThatNeverDecodesGivesUpAndLeavesNothing) {
    const struct {
        const char* name;
        std::string route;
    } cases[] = {
        {"Opus headers, then garbage",
         "{\"/stream\": {\"headers\": [[\"Content-Type\", \"audio/ogg\"]], \"body_file\": \"" +
             testenv::FixturePath("two_tones_10s.opus") +
             "\", \"ogg_pages\": [0, 2], \"then\": [{\"body_hex\": \"" + RandomHex(4096) +
             "\", \"body_forever\": true}]}}"},
        {"MP3 announcing an ICY interval of 1",
         "{\"/stream\": {\"headers\": [[\"Content-Type\", \"audio/mpeg\"], [\"icy-metaint\", "
         "\"1\"]], \"body_file\": \"" +
             testenv::FixturePath("tone440_10s.mp3") +
             "\", \"body_forever\": true, \"rate_bytes_per_s\": 16000}}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::FakeHttpServer server(c.route);
        const int fds = testenv::OpenFdCount();
        const int threads = testenv::ThreadCount();
        Tovra_Player& player = MakePlayer();
        EXPECT_EQ(
            player.AddWebInput(server.Url("/stream").c_str(), -1, kSampleInt16, 16384, -1, true),
            -1);
        EXPECT_TRUE(player.Inputs.empty());
        EXPECT_EQ(testenv::OpenFdCount(), fds) << "the pipe or the reader's socket is left";
        EXPECT_TRUE(WaitUntil([&] { return testenv::ThreadCount() <= threads; }, 2s))
            << "the reader thread is left";
    }
}

// A damaged Ogg page (its checksum fails, so the page is lost) leaves a hole in the stream;
// opusfile decodes on after it, and so does play: the recording holds the whole stream but
// the lost pages, up to its second tone at the end.
TEST_F(EngineEnv, AnOpusStreamPlaysOnPastDamagedPages) {
    testenv::FakeHttpServer server(
        "{\"/damaged.opus\": {\"headers\": [[\"Content-Type\", \"audio/ogg\"]], "
        "\"body_file\": \"" +
        testenv::FixturePath("two_tones_10s.opus") + "\", \"damage_ogg_pages\": [30, 31, 70]}}");
    ScratchDir dir;
    const std::string path = dir.File("damaged.wav");
    Tovra_Player& player = MakePlayer();
    ASSERT_EQ(
        player.AddWebInput(server.Url("/damaged.opus").c_str(), -1, kSampleInt16, 16384, -1, false),
        0);
    ASSERT_EQ(player.AddWaveFileOutput(path.c_str(), 48000, 2, kSampleInt16, 16384, 0), 0);
    player.Start(false, 0, false);
    ASSERT_TRUE(WaitUntil([&] { return LoopEnded(player); }, 15s)) << "play did not end";

    const std::vector<std::int16_t> samples = WaveSamples(ReadFile(path));
    const double recorded = static_cast<double>(samples.size() / 2) / 48000;
    // Each lost page takes its 100 ms and what the decoder drops to resume after it.
    EXPECT_GT(recorded, 9.0) << "seconds recorded";
    EXPECT_LT(recorded, 10.0) << "seconds recorded: the damaged pages are not played";
    ASSERT_GT(recorded, 2.0);
    const auto lastSecond = static_cast<std::size_t>((recorded - 1.2) * 48000);
    EXPECT_NEAR(testenv::EstimateFrequency(samples, 2, 0, lastSecond, 48000, 48000), 880, 8.8);
}

// A stream shorter than the first bytes the Opus set-up reads: opusfile gets exactly what
// arrived (and opens it), not a block padded with zeros.
TEST_F(EngineEnv, OpusSetUpHandsOverExactlyTheBytesThatArrived) {
    testenv::FakeHttpServer server(
        "{\"/short.opus\": {\"headers\": [[\"Content-Type\", \"audio/ogg\"]], \"body_file\": \"" +
        testenv::FixturePath("tone440_mono_10s.opus") + "\", \"stall_after\": 20000}}");
    Tovra_Player& player = MakePlayer();
    // 4 × 8192 bytes are asked for; the transfer stalls after 20000 and the reader's time-out
    // ends it, which ends the reads.
    const std::int32_t input =
        player.AddWebInput(server.Url("/short.opus").c_str(), -1, kSampleInt16, 8192, -1, false);
    ASSERT_EQ(input, 0);
    const Tovra_Data& data = player.Inputs[0]->StreamData;
    EXPECT_EQ(data.FirstBytes.size(), 20000u);
    EXPECT_EQ(data.ChannelCount, 1);
    EXPECT_EQ(data.SourceRate, 48000.0);
}

} // namespace

namespace {

using namespace enginetest;

// Without the decoder libraries loaded no stream can be decoded: the add fails and leaves
// nothing, and calls no entry point that was never resolved.
TEST(WebInputWithoutDecoders, FailsAndLeavesNothing) {
    LORVANE_REQUIRE_ENV("LORVANE_ICECAST_PORT");
    for (const char* mount : {"/tone.mp3", "/tone.aac", "/tone.opus"}) {
        SCOPED_TRACE(mount);
        PlayerPtr player = NewPlayer();
        EXPECT_EQ(player->AddWebInput(testenv::IcecastUrl(mount).c_str(), -1, -1, 16384, -1, false),
                  -1);
        EXPECT_TRUE(player->Inputs.empty());
    }
}

} // namespace
