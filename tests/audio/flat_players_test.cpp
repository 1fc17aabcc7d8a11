// The procedural interface against the real environment: the take-over of a slot whose
// player is blocked, the ICY text of an Icecast mount and of streams without one, and the
// device-table copies.

#include <chrono>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "flat_test_util.h"
#include "loader/device_table.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using FlatPlayers = flattest::LoadedLibraries;

TEST_F(FlatPlayers, NewPlayerEndsABlockedPlayerAfterAboutTwoSeconds) {
    // An MP3 stream that stops sending after its first seconds but keeps the connection:
    // the player's loop blocks in a read of its pipe.
    testenv::FakeHttpServer server(R"({"/stall.mp3": {"headers": [["Content-Type", "audio/mpeg"]],
        "body_file": ")" + testenv::FixturePath("tone440_10s.mp3") +
                                   R"(", "stall_after": 48000}})");
    ASSERT_NE(server.Port(), 0);
    const auto ids = flattest::NewStreamPlayer(0, server.Url("/stall.mp3"), 0, false, false);
    ASSERT_EQ(ids.input, 0);
    FlatStart(0, 0);
    std::this_thread::sleep_for(500ms); // no device: it decodes what came at once, then waits
    ASSERT_FALSE(flattest::LoopEnded(0));
    ASSERT_EQ(RunningPlayerLoops.load(), 1);

    const auto began = Clock::now();
    ASSERT_TRUE(FlatNewPlayer(0));
    const auto took = Clock::now() - began;

    // It waited its 20 ms and 200 sleeps of 10 ms; then it stopped the old player's reader,
    // which ended its loop, and destroyed it before it gave the slot a new player.
    EXPECT_GE(took, 1900ms);
    EXPECT_EQ(RunningPlayerLoops.load(), 0) << "the old player's loop still runs";
    ASSERT_NE(PlayerSlots[0], nullptr);
    EXPECT_EQ(PlayerSlots[0]->PlayState.load(), PlayStateCode::NeverStarted)
        << "the slot does not hold a new player";
    EXPECT_TRUE(PlayerSlots[0]->Inputs.empty());
    EXPECT_TRUE(FlatSlotInUse(0));
}

// A server that keeps its connection alive with a byte now and then never lets the reader
// time out, so a stopped player's loop stays blocked in its read. Each take-over ends such a
// player: after three Start/Stop cycles and a last take-over the process holds no more
// descriptors and threads than before the first Start.
TEST_F(FlatPlayers, TakeOversFreeTheStoppedPlayersOfATricklingServer) {
    const std::string mp3 = testenv::FixturePath("tone440_10s.mp3");
    testenv::FakeHttpServer server(
        R"({"/trickle.mp3": {"headers": [["Content-Type", "audio/mpeg"]], "body_file": ")" + mp3 +
        R"(", "body_bytes": 48000, "then": [{"body_file": ")" + mp3 +
        R"(", "rate_bytes_per_s": 3}]}})");
    ASSERT_NE(server.Port(), 0);
    const int fds = testenv::OpenFdCount();
    const int threads = testenv::ThreadCount();
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        const auto ids = flattest::NewStreamPlayer(0, server.Url("/trickle.mp3"), 0, false, false);
        ASSERT_EQ(ids.input, 0);
        FlatStart(0, 0);
        std::this_thread::sleep_for(500ms); // what came at once is decoded: the loop waits
        FlatStop(0);
        ASSERT_FALSE(flattest::LoopEnded(0)) << "the loop should still wait in its read";
    }
    ASSERT_TRUE(FlatNewPlayer(0));
    EXPECT_EQ(RunningPlayerLoops.load(), 0) << "a stopped player's loop still runs";
    EXPECT_EQ(testenv::OpenFdCount(), fds);
    EXPECT_TRUE(flattest::WaitUntil([&] { return testenv::ThreadCount() <= threads; }, 2s))
        << testenv::ThreadCount() << " threads, " << threads << " before";
}

// A stream that ends by itself: the window tells it by the format, which is the stream's
// while the loop runs and -1 once the loop has ended; the stopped player stays in its slot.
TEST_F(FlatPlayers, WebFormatIsMinusOneOnceTheStreamHasEndedByItself) {
    // It closes its connection two seconds after the add has read its first frame.
    const std::string mp3 = testenv::FixturePath("tone440_10s.mp3");
    testenv::FakeHttpServer server(
        R"({"/short.mp3": {"headers": [["Content-Type", "audio/mpeg"]], "body_file": ")" + mp3 +
        R"(", "body_bytes": 16000, "then": [{"body_file": ")" + mp3 +
        R"(", "body_bytes": 32000, "rate_bytes_per_s": 16000}]}})");
    ASSERT_NE(server.Port(), 0);
    const auto ids = flattest::NewStreamPlayer(0, server.Url("/short.mp3"), 0, false, false);
    ASSERT_EQ(ids.input, 0);
    EXPECT_EQ(FlatGetWebFormat(0, 0), 0);
    FlatStart(0, 0);
    ASSERT_TRUE(flattest::WaitUntil([] { return flattest::LoopEnded(0); }, 15s));
    EXPECT_EQ(FlatGetWebFormat(0, 0), -1);
    EXPECT_TRUE(FlatSlotInUse(0));
}

// An MP3 answer that sends a byte a second after its headers never gives a first frame: the
// add gives up within the window's 8 s start watchdog, not after the general set-up bound.
TEST_F(FlatPlayers, AnMp3AnswerThatTricklesEndsTheAddWithinTheWindowsWatchdog) {
    testenv::FakeHttpServer server(
        R"({"/trickle.mp3": {"headers": [["Content-Type", "audio/mpeg"]], "body_file": ")" +
        testenv::FixturePath("tone440_10s.mp3") + R"(", "rate_bytes_per_s": 1}})");
    ASSERT_NE(server.Port(), 0);
    ASSERT_TRUE(FlatNewPlayer(0));
    const auto began = Clock::now();
    EXPECT_EQ(FlatAddWebInput(0, server.Url("/trickle.mp3").c_str(), -1, 0, 16384, -1, true), -1);
    EXPECT_LT(Clock::now() - began, 12s) << "the add froze its caller past the watchdog";
}

TEST_F(FlatPlayers, IcyTitleReachesGetIcyText) {
    const std::string mount = "/flat_icy_" + std::to_string(getpid()) + ".mp3";
    testenv::IcecastSource source(mount, testenv::IcecastSource::Format::Mp3, 440.0, 0);
    ASSERT_TRUE(source.WaitUntilLive());
    ASSERT_TRUE(testenv::SetIcecastTitle(mount, "First Title"));

    const auto ids = flattest::NewStreamPlayer(0, source.Url(), 0, true, false);
    ASSERT_EQ(ids.input, 0);
    EXPECT_EQ(FlatGetWebFormat(0, 0), 0);
    FlatStart(0, 0);

    std::string text;
    auto titleArrives = [&](const std::string& title) {
        return flattest::WaitUntil(
            [&] {
                const char* icy = nullptr;
                if (FlatGetIcyText(0, 0, &icy) != 0 || icy == nullptr) {
                    return false;
                }
                text = icy;
                return text.find("StreamTitle='" + title + "';") != std::string::npos;
            },
            10s);
    };
    EXPECT_TRUE(titleArrives("First Title")) << "last ICY text: " << text;

    // A title changed while the stream plays arrives with the next metadata block
    // (about a second of audio at Icecast's default interval).
    ASSERT_TRUE(testenv::SetIcecastTitle(mount, "Zweiter Titel \xC3\xA4"));
    const auto changed = Clock::now();
    EXPECT_TRUE(titleArrives("Zweiter Titel \xC3\xA4")) << "last ICY text: " << text;
    EXPECT_LT(Clock::now() - changed, 5s);

    // The text handed out is a copy that stays valid until the next call.
    const char* first = nullptr;
    ASSERT_EQ(FlatGetIcyText(0, 0, &first), 0);
    const std::string kept = first;
    source.Stop();
    EXPECT_TRUE(flattest::WaitUntil([] { return flattest::LoopEnded(0); }, 15s));
    EXPECT_EQ(std::string(first), kept);
    const char* untouched = "untouched";
    const char* after = untouched;
    EXPECT_EQ(FlatGetIcyText(0, 0, &after), -1) << "the loop has ended";
    EXPECT_EQ(after, untouched);
}

TEST_F(FlatPlayers, OpusAndAacInputsGiveNoIcyText) {
    struct Case {
        const char* mount;
        int32_t format;
    };
    for (const Case& c : {Case{"/tone.opus", 1}, Case{"/tone.aac", 2}}) {
        SCOPED_TRACE(c.mount);
        const auto ids = flattest::NewStreamPlayer(0, testenv::IcecastUrl(c.mount), 0, true, false);
        ASSERT_EQ(ids.input, 0);
        FlatStart(0, 0);
        std::this_thread::sleep_for(1500ms);
        ASSERT_FALSE(flattest::LoopEnded(0));
        EXPECT_EQ(FlatGetWebFormat(0, 0), c.format);
        const char* const untouched = "untouched";
        const char* text = untouched;
        EXPECT_EQ(FlatGetIcyText(0, 0, &text), -1);
        EXPECT_EQ(text, untouched);
        FlatStop(0);
    }
}

TEST_F(FlatPlayers, DeviceTableCopies) {
    if (FlatDeviceTable.empty()) {
        // Before any scan a reset copies the numbers only.
        FlatResetDevices();
        EXPECT_TRUE(FlatDeviceTable.empty());
        EXPECT_EQ(FlatDeviceCount, DeviceCount);
        EXPECT_EQ(FlatDefaultOutputDevice, DefaultOutputDevice);
        EXPECT_EQ(FlatDefaultInputDevice, DefaultInputDevice);
    }
    FlatScanDevices();
    ASSERT_GT(FlatDeviceCount, 0) << "PortAudio sees no device of the test environment";
    ASSERT_EQ(FlatDeviceTable.size(), static_cast<std::size_t>(FlatDeviceCount));
    EXPECT_EQ(FlatDefaultOutputDevice, DefaultOutputDevice);
    EXPECT_EQ(FlatDefaultInputDevice, DefaultInputDevice);
    ASSERT_GE(FlatDefaultOutputDevice, 0);
    EXPECT_TRUE(FlatDeviceTable[static_cast<std::size_t>(FlatDefaultOutputDevice)].IsDefaultOutput);

    // The copy is by value: a later change of the engine's table does not reach it, and a
    // reset leaves what the scan copied.
    const auto scanned = FlatDeviceTable;
    DeviceTable.clear();
    FlatResetDevices();
    EXPECT_EQ(FlatDeviceTable.size(), scanned.size());
    EXPECT_EQ(FlatDeviceTable[0].NameText, scanned[0].NameText);
    EXPECT_EQ(FlatDeviceCount, static_cast<int32_t>(scanned.size()));
}

} // namespace
