#pragma once
// Helpers of the procedural interface's end-to-end tests: the build tree's library folder,
// waits with a deadline, and a player as the window sets one up.

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine/player.h"
#include "ovra_flat.h"
#include "support/test_env.h"
#include "support/wait_until.h"

namespace flattest {

inline std::string LibraryFolder() {
    return testenv::ExecutableDir() + "/lib/";
}

// Loads PortAudio, mpg123, opusfile and fdk-aac from the build tree's folder, and SoundTouch.
inline bool LoadLibraries() {
    const std::string lib = LibraryFolder();
    const std::string portAudio = lib + "libportaudio.so.2";
    const std::string mpg123 = lib + "libmpg123.so.0";
    const std::string opusFile = lib + "libopusfile.so.0";
    const std::string fdkAac = lib + "libfdk-aac.so.2";
    const std::string soundTouch = lib + "libSoundTouchDll.so.1";
    return FlatLoadLibraries(portAudio.c_str(), "", mpg123.c_str(), "", "", opusFile.c_str(), "",
                             fdkAac.c_str()) == 0 &&
           FlatLoadPluginLibrary("soundtouch", soundTouch.c_str()) == 0;
}

using testenv::WaitUntil;

// True once the loop of the slot's player has ended (or the slot holds none).
inline bool LoopEnded(int32_t player) {
    return player >= static_cast<int32_t>(PlayerSlots.size()) ||
           PlayerSlots[static_cast<std::size_t>(player)] == nullptr ||
           !PlayerSlots[static_cast<std::size_t>(player)]->Usable.load();
}

// A case against the test environment with the libraries loaded; the shutdown at its end
// stops every player and unloads them.
class LoadedLibraries : public ::testing::Test {
protected:
    void SetUp() override {
        LORVANE_REQUIRE_ENV("LORVANE_TEST_ENV");
        ASSERT_TRUE(LoadLibraries());
        loaded_ = true;
    }
    void TearDown() override {
        if (loaded_) {
            FlatShutdown();
        }
    }

private:
    bool loaded_ = false;
};

struct PlayerIds {
    int32_t input = -1;
    int32_t output = -1;
};

// A player in `slot` with a web input and, when `withDevice`, a device output at the
// input's rate and channels with a gain of 1.0: what the window builds for a stream.
inline PlayerIds NewStreamPlayer(int32_t slot, const std::string& url, int32_t sampleKind,
                                 bool icyWanted, bool withDevice) {
    PlayerIds ids;
    EXPECT_TRUE(FlatNewPlayer(slot));
    ids.input = FlatAddWebInput(slot, url.c_str(), -1, sampleKind, 16384, -1, icyWanted);
    EXPECT_EQ(ids.input, 0) << "the web input for " << url << " failed";
    if (ids.input < 0 || !withDevice) {
        return ids;
    }
    const double rate = FlatGetInputRate(slot, ids.input);
    const int32_t channels = FlatGetInputChannels(slot, ids.input);
    ids.output = FlatAddDeviceOutput(slot, -1, -1.0, rate, channels, sampleKind, 16384, -1);
    EXPECT_EQ(ids.output, 0) << "the device output did not open";
    if (ids.output >= 0) {
        EXPECT_EQ(FlatAddOutputGain(slot, ids.output, 1.0, 1.0), 0);
    }
    return ids;
}

} // namespace flattest
