// A device reset and a scan against the player loops, through the procedural interface: right
// after a Stop (the stopped loop may still be inside its device write), and while a stream
// plays (its device stream must not be pulled away under it).

#include <chrono>

#include <gtest/gtest.h>

#include "flat_test_util.h"

namespace {

using namespace std::chrono_literals;

class FlatDevices : public flattest::LoadedLibraries {
protected:
    void SetUp() override {
        LoadedLibraries::SetUp();
        if (!IsSkipped() && !HasFatalFailure()) {
            ASSERT_TRUE(sink_.Ok());
        }
    }
    // Starts a loopback MP3 stream into the capture sink in slot 0; true once it is heard.
    bool StartHeardStream() {
        sink_.Clear();
        const auto ids =
            flattest::NewStreamPlayer(0, testenv::IcecastUrl("/tone.mp3"), 0, false, true);
        if (ids.output != 0) {
            return false;
        }
        FlatStart(0, 0);
        return Heard();
    }
    bool Heard() {
        return flattest::WaitUntil(
            [&] { return testenv::FirstNonSilentFrame(sink_.Samples(), 2) >= 0; }, 10s);
    }

    testenv::CaptureSink sink_;
};

// The window's refresh of the devices chosen at once after Stop: each reset waits for the
// stopped loop to leave its device write, and the next Start plays again.
TEST_F(FlatDevices, ResetAndScanRightAfterStopThenTheNextStartPlays) {
    for (int cycle = 0; cycle < 4; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_TRUE(StartHeardStream()) << "nothing was heard";
        FlatStop(0);
        FlatResetDevices();
        EXPECT_TRUE(flattest::LoopEnded(0)) << "the reset did not wait for the stopped loop";
        FlatScanDevices();
        ASSERT_GT(FlatDeviceCount, 0);
        ASSERT_EQ(FlatDeviceTable.size(), static_cast<std::size_t>(FlatDeviceCount));
    }
    ASSERT_TRUE(StartHeardStream()) << "nothing was heard after the last reset";
}

// A reset or scan while a stream plays leaves the device layer, the table and the stream
// as they are; once the stream is stopped the same reset goes through.
TEST_F(FlatDevices, ResetWhileAStreamPlaysLeavesItPlaying) {
    FlatScanDevices();
    const auto scanned = FlatDeviceTable;
    ASSERT_FALSE(scanned.empty());
    ASSERT_TRUE(StartHeardStream());

    FlatResetDevices();
    FlatScanDevices();
    EXPECT_EQ(FlatDeviceTable.size(), scanned.size());
    EXPECT_EQ(FlatDeviceCount, static_cast<int32_t>(scanned.size()));
    ASSERT_FALSE(flattest::LoopEnded(0)) << "the reset ended the playing stream";
    EXPECT_EQ(PlayerSlots[0]->PlayState.load(), PlayStateCode::Playing);
    sink_.Clear();
    EXPECT_TRUE(Heard()) << "the stream went silent after the reset";
    EXPECT_FALSE(flattest::LoopEnded(0));

    FlatPause(0);
    FlatResetDevices();
    EXPECT_FALSE(flattest::LoopEnded(0)) << "the reset ended the paused stream";

    FlatStop(0);
    FlatDeviceTable.clear();
    FlatScanDevices();
    EXPECT_TRUE(flattest::LoopEnded(0));
    EXPECT_EQ(FlatDeviceTable.size(), scanned.size()) << "the scan after the Stop did not run";
}

} // namespace
