// FlatShutdown with no player, a player that never started, a playing, a paused and a
// blocked one. Each case runs in a child process that must then exit cleanly: after the
// shutdown no thread may call into an unloaded library, and the exit itself must not crash.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "bindings/fdkaac_binding.h"
#include "bindings/mpg123_binding.h"
#include "bindings/opusfile_binding.h"
#include "bindings/portaudio_binding.h"
#include "flat_test_util.h"
#include "loader/library_loader.h"
#include "support/file_bytes.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Collects the failures of a child's checks; the child exits with 1 when there was one.
struct Checks {
    bool ok = true;
    void That(bool condition, const std::string& what) {
        if (!condition) {
            std::fprintf(stderr, "check failed: %s\n", what.c_str());
            ok = false;
        }
    }
    int ExitCode() const { return ok ? 0 : 1; }
};

// What every shutdown must leave: no loop running, every slot free, the libraries closed.
void CheckShutDown(Checks& checks) {
    checks.That(RunningPlayerLoops.load() == 0, "a player loop still runs");
    checks.That(!FlatAnySlotInUse(), "a slot is still in use");
    checks.That(!PortAudioLib.IsOpen(), "PortAudio is still loaded");
    checks.That(!Mpg123Lib.IsOpen(), "mpg123 is still loaded");
    checks.That(LibraryLoader == nullptr, "the loader was not freed");
}

int ShutdownWithoutPlayers() {
    Checks checks;
    checks.That(flattest::LoadLibraries(), "libraries did not load");
    const auto began = Clock::now();
    FlatShutdown();
    checks.That(Clock::now() - began >= 100ms, "shutdown did not wait its 100 ms");
    CheckShutDown(checks);
    return checks.ExitCode();
}

int ShutdownWithANeverStartedPlayer() {
    Checks checks;
    checks.That(flattest::LoadLibraries(), "libraries did not load");
    const std::string path = "/tmp/lorvane-shutdown-" + std::to_string(getpid()) + ".wav";
    checks.That(FlatNewPlayer(0), "no player");
    checks.That(FlatAddWaveFileOutput(0, path.c_str(), -1.0, -1, -1, -1, 0) == 0, "no WAV output");
    FlatShutdown();
    CheckShutDown(checks);
    // Its loop ran its end of play, which finished the file.
    const std::vector<std::uint8_t> file = testenv::ReadFile(path);
    checks.That(file.size() == 46 && testenv::Le32(file, 4) == 38 && testenv::Le32(file, 42) == 0,
                "the WAV file was not finished");
    unlink(path.c_str());
    return checks.ExitCode();
}

int ShutdownWhilePlaying(bool paused) {
    Checks checks;
    checks.That(flattest::LoadLibraries(), "libraries did not load");
    testenv::CaptureSink sink;
    const auto ids = flattest::NewStreamPlayer(0, testenv::IcecastUrl("/tone.mp3"), 0, true, true);
    checks.That(ids.output == 0, "no device output");
    FlatStart(0, 0);
    checks.That(flattest::WaitUntil(
                    [&] { return testenv::FirstNonSilentFrame(sink.Samples(), 2) >= 0; }, 10s),
                "nothing was heard");
    if (paused) {
        FlatPause(0);
        std::this_thread::sleep_for(300ms);
        checks.That(!PlayerSlots[0]->Gate().IsSet(), "the player's gate is not closed");
    }
    const auto began = Clock::now();
    FlatShutdown();
    checks.That(Clock::now() - began < 5s, "shutdown took too long");
    CheckShutDown(checks);
    return checks.ExitCode();
}

// The player's loop waits in a read of its pipe for a server that sends no more: only
// stopping its reader ends the loop before the libraries are unloaded.
int ShutdownWhileBlocked() {
    Checks checks;
    checks.That(flattest::LoadLibraries(), "libraries did not load");
    testenv::FakeHttpServer server(R"({"/stall.mp3": {"headers": [["Content-Type", "audio/mpeg"]],
        "body_file": ")" + testenv::FixturePath("tone440_10s.mp3") +
                                   R"(", "stall_after": 48000}})");
    const auto ids = flattest::NewStreamPlayer(0, server.Url("/stall.mp3"), 0, false, false);
    checks.That(ids.input == 0, "no web input");
    FlatStart(0, 0);
    std::this_thread::sleep_for(500ms);
    checks.That(RunningPlayerLoops.load() == 1, "the loop is not running");
    const auto began = Clock::now();
    FlatShutdown();
    // Well before the reader's own time-out of the silent server would have ended it.
    checks.That(Clock::now() - began < 3s, "shutdown took too long");
    CheckShutDown(checks);
    return checks.ExitCode();
}

// A loop that outlives every wait of the shutdown (its block procedure, run on the player
// thread, holds it) keeps the libraries: they stay mapped even once their handles close, as
// the process's exit closes them, so the loop goes on decoding and ends without a crash.
int ShutdownWhileALoopIsHeld() {
    Checks checks;
    checks.That(flattest::LoadLibraries(), "libraries did not load");
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    SetEventPoster([](LoopProcedure procedure) { procedure(); });
    const auto ids =
        flattest::NewStreamPlayer(0, testenv::IcecastUrl("/tone.aac"), 0, false, false);
    checks.That(ids.input == 0, "no web input");
    FlatSetOnBlock(0, ids.input, [&] {
        held = true;
        while (!release) {
            std::this_thread::sleep_for(10ms);
        }
    });
    FlatStart(0, 0);
    checks.That(flattest::WaitUntil([&] { return held.load(); }, 10s), "the loop never ran");

    FlatShutdown();
    checks.That(RunningPlayerLoops.load() == 1, "the held loop is not running");
    checks.That(FdkAacLib.IsOpen(), "fdk-aac was unloaded under a running loop");
    PortAudioLib.Close();
    Mpg123Lib.Close();
    OpusFileLib.Close();
    OpusLib.Close();
    FdkAacLib.Close();
    const std::string fdkAac = flattest::LibraryFolder() + "libfdk-aac.so.2";
    checks.That(dlopen(fdkAac.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr,
                "fdk-aac was unmapped under a running loop");

    release = true;
    checks.That(flattest::WaitUntil([] { return RunningPlayerLoops.load() == 0; }, 10s),
                "the held loop did not end");
    // The shutdown left the held player alone; free it now that its loop has ended.
    PlayerSlots[0].reset();
    SetEventPoster({});
    return checks.ExitCode();
}

class FlatShutdownTest : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        LORVANE_REQUIRE_ENV("LORVANE_TEST_ENV");
    }
};

TEST_F(FlatShutdownTest, WithoutPlayers) {
    EXPECT_EXIT(std::exit(ShutdownWithoutPlayers()), ::testing::ExitedWithCode(0), "");
}

TEST_F(FlatShutdownTest, WithANeverStartedPlayer) {
    EXPECT_EXIT(std::exit(ShutdownWithANeverStartedPlayer()), ::testing::ExitedWithCode(0), "");
}

TEST_F(FlatShutdownTest, WhilePlaying) {
    EXPECT_EXIT(std::exit(ShutdownWhilePlaying(false)), ::testing::ExitedWithCode(0), "");
}

TEST_F(FlatShutdownTest, WhilePaused) {
    EXPECT_EXIT(std::exit(ShutdownWhilePlaying(true)), ::testing::ExitedWithCode(0), "");
}

TEST_F(FlatShutdownTest, WhileBlockedInARead) {
    EXPECT_EXIT(std::exit(ShutdownWhileBlocked()), ::testing::ExitedWithCode(0), "");
}

TEST_F(FlatShutdownTest, WhileALoopOutlivesItsWaits) {
    EXPECT_EXIT(std::exit(ShutdownWhileALoopIsHeld()), ::testing::ExitedWithCode(0), "");
}

} // namespace
