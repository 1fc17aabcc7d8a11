#pragma once
// The fixture of the engine's end-to-end tests: a capture sink of the test's own, the
// outside libraries loaded from the build tree's library folder, and helpers that add a web
// input with a device output and start playing, as the window does.

#include <string>

#include "engine_test_support.h"

namespace enginetest {

// Frames of the capture (s16 stereo at CaptureSink::kRate).
inline std::size_t CapturedFrames(const testenv::CaptureSink& sink) {
    return sink.Samples().size() / 2;
}

inline std::vector<std::int16_t> Slice(const std::vector<std::int16_t>& interleaved,
                                       std::size_t firstFrame, std::size_t frameCount) {
    const std::size_t first = std::min(firstFrame * 2, interleaved.size());
    const std::size_t last = std::min(first + frameCount * 2, interleaved.size());
    return {interleaved.begin() + static_cast<std::ptrdiff_t>(first),
            interleaved.begin() + static_cast<std::ptrdiff_t>(last)};
}

class EngineEnv : public ::testing::Test {
protected:
    void SetUp() override {
        LORVANE_REQUIRE_ENV("LORVANE_ICECAST_PORT");
        sink_ = std::make_unique<testenv::CaptureSink>();
        ASSERT_TRUE(sink_->Ok());
        const std::string lib = testenv::ExecutableDir() + "/lib/";
        ASSERT_EQ(LoadAudioLibraries((lib + "libportaudio.so.2").c_str(), nullptr,
                                     (lib + "libmpg123.so.0").c_str(), nullptr, nullptr,
                                     (lib + "libopusfile.so.0").c_str(), nullptr,
                                     (lib + "libfdk-aac.so.2").c_str()),
                  0);
        loaded_ = true;
    }
    void TearDown() override {
        players_.clear(); // each runs to its end before it is freed
        if (loaded_) {
            FreeAudioLibraries();
        }
        sink_.reset();
    }

    // A player of this test, freed (after its loop has ended) when the test ends.
    Tovra_Player& MakePlayer() {
        players_.push_back(NewPlayer());
        return *players_.back();
    }

    // Adds the web input and a device output with the input's rate and channel count, the
    // way the window does; false when either add fails.
    bool AddInputAndDevice(Tovra_Player& player, const std::string& url, std::int32_t sampleKind,
                           bool icyWanted = false, std::int32_t blockFrames = 16384) {
        const std::int32_t input =
            player.AddWebInput(url.c_str(), -1, sampleKind, blockFrames, -1, icyWanted);
        if (input < 0) {
            return false;
        }
        const Tovra_Data& in = player.Inputs[static_cast<std::size_t>(input)]->StreamData;
        return player.AddDeviceOutput(-1, -1.0, in.SourceRate, in.ChannelCount, sampleKind, 16384,
                                      -1) >= 0;
    }

    // Waits for the first sound in the capture; its frame, or -1.
    std::int64_t WaitForSound(std::chrono::milliseconds timeout = 8s) {
        std::int64_t first = -1;
        WaitUntil(
            [&] {
                first = testenv::FirstNonSilentFrame(sink_->Samples(), 2);
                return first >= 0;
            },
            timeout);
        return first;
    }

    // Checks that the capture holds the tone from firstFrame on for `seconds`: its frequency
    // (within 1 %) after a settling half second, and no gap longer than 50 ms.
    void ExpectTone(std::int64_t firstFrame, double seconds, double frequency) {
        const auto rate = static_cast<std::size_t>(testenv::CaptureSink::kRate);
        const auto frames = static_cast<std::size_t>(seconds * static_cast<double>(rate));
        const std::vector<std::int16_t> played =
            Slice(sink_->Samples(), static_cast<std::size_t>(firstFrame), frames);
        ASSERT_GE(played.size() / 2, frames) << "less audio captured than played";
        const double measured =
            testenv::EstimateFrequency(played, 2, 0, rate / 2, frames - rate / 2, 44100);
        EXPECT_NEAR(measured, frequency, frequency * 0.01);
        EXPECT_LT(testenv::LongestSilence(played, 2, rate / 2), rate / 20) << "a gap in the audio";
    }

    std::unique_ptr<testenv::CaptureSink> sink_;
    std::vector<PlayerPtr> players_;
    bool loaded_ = false;
};

} // namespace enginetest
