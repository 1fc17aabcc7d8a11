// Tempo, pitch and beat detection through the procedural interface, played from nginx into
// a PulseAudio capture sink: the stream's seconds against the seconds heard, and the tone's
// frequency.

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "engine/plugins.h"
#include "flat_test_util.h"

namespace {

using namespace std::chrono_literals;

constexpr int kRate = testenv::CaptureSink::kRate;

class FlatPlugins : public ::testing::Test {
protected:
    void SetUp() override {
        LORVANE_REQUIRE_ENV("LORVANE_TEST_ENV");
        ASSERT_TRUE(flattest::LoadLibraries());
        loaded_ = true;
        // Loop procedures run at once on the player thread: there they may read the input's
        // block count without racing the loop.
        SetEventPoster([](LoopProcedure procedure) { procedure(); });
    }
    void TearDown() override {
        SetEventPoster({});
        if (loaded_) {
            FlatShutdown();
        }
    }

    // A player for the 10-second 440 Hz file that counts the stream frames it plays.
    flattest::PlayerIds NewCountingPlayer(const std::string& file) {
        auto ids =
            flattest::NewStreamPlayer(0, testenv::NginxUrl("/files/" + file), 0, false, true);
        if (ids.input >= 0) {
            Tovra_InStream* input = PlayerSlots[0]->Inputs[0].get();
            FlatSetOnBlock(0, ids.input, [this, input] {
                // mpg123 floats: ReadCount is bytes per channel, 4 of them a frame.
                streamFrames_.fetch_add(input->StreamData.ReadCount /
                                        input->StreamData.BytesPerSample);
            });
        }
        return ids;
    }

    bool loaded_ = false;
    std::atomic<std::int64_t> streamFrames_{0};
};

// Heard frames: from the first to the last frame above the silence threshold.
std::int64_t HeardFrames(const std::vector<std::int16_t>& samples) {
    const std::int64_t first = testenv::FirstNonSilentFrame(samples, 2);
    if (first < 0) {
        return 0;
    }
    std::int64_t last = static_cast<std::int64_t>(samples.size() / 2) - 1;
    while (last > first && std::abs(samples[static_cast<std::size_t>(2 * last)]) < 500 &&
           std::abs(samples[static_cast<std::size_t>(2 * last + 1)]) < 500) {
        --last;
    }
    return last - first + 1;
}

TEST_F(FlatPlugins, TempoPlaysTheStreamFasterWithTheToneKept) {
    testenv::CaptureSink sink;
    ASSERT_TRUE(sink.Ok());
    const auto ids = NewCountingPlayer("tone440_10s.mp3");
    ASSERT_GE(ids.output, 0);
    const int32_t plugin =
        FlatAttachPlugin(0, "soundtouch", FlatGetInputRate(0, 0), FlatGetInputChannels(0, 0));
    ASSERT_EQ(plugin, 0);
    FlatSetTempoPitch(0, plugin, 1.25f, 1.0f, true);
    FlatStart(0, 0);
    ASSERT_TRUE(flattest::WaitUntil([] { return flattest::LoopEnded(0); }, 30s));
    std::this_thread::sleep_for(300ms);

    const auto samples = sink.Samples();
    const double played = static_cast<double>(streamFrames_.load());
    const double heard = static_cast<double>(HeardFrames(samples));
    ASSERT_GT(played, 3.0 * kRate) << "too little of the stream was played to judge";
    // N seconds of the stream in N / 1.25 seconds (SoundTouch keeps a few thousand frames).
    EXPECT_NEAR(heard / played, 1.0 / 1.25, 0.05) << heard << " frames heard of " << played;
    const auto first = static_cast<std::size_t>(testenv::FirstNonSilentFrame(samples, 2));
    EXPECT_NEAR(testenv::EstimateFrequency(samples, 2, 0, first + kRate / 2, kRate, kRate), 440.0,
                440.0 * 0.02);
}

TEST_F(FlatPlugins, PitchRaisesTheToneAndDisablingReturnsToThePlainStream) {
    testenv::CaptureSink sink;
    ASSERT_TRUE(sink.Ok());
    const auto ids = NewCountingPlayer("tone440_10s.mp3");
    ASSERT_GE(ids.output, 0);
    const int32_t plugin =
        FlatAttachPlugin(0, "soundtouch", FlatGetInputRate(0, 0), FlatGetInputChannels(0, 0));
    ASSERT_EQ(plugin, 0);
    FlatSetTempoPitch(0, plugin, 1.0f, 1.5f, true);
    FlatStart(0, 0);

    // Heard a second and a half of the raised tone, then switch the plugin off while playing.
    ASSERT_TRUE(flattest::WaitUntil(
        [&] {
            const auto s = sink.Samples();
            const std::int64_t first = testenv::FirstNonSilentFrame(s, 2);
            return first >= 0 && static_cast<std::int64_t>(s.size() / 2) > first + 3 * kRate / 2;
        },
        15s));
    const auto raised = sink.Samples();
    const auto first = static_cast<std::size_t>(testenv::FirstNonSilentFrame(raised, 2));
    EXPECT_NEAR(testenv::EstimateFrequency(raised, 2, 0, first + kRate / 4, kRate, kRate), 660.0,
                660.0 * 0.02);

    FlatSetTempoPitch(0, plugin, 1.0f, 1.5f, false);
    const std::size_t switched = sink.Samples().size() / 2;
    ASSERT_TRUE(flattest::WaitUntil([] { return flattest::LoopEnded(0); }, 30s));
    std::this_thread::sleep_for(300ms);
    const auto samples = sink.Samples();
    // After the device's buffer has drained, the plain stream: the tone at its own pitch.
    const std::size_t from = switched + kRate * 6 / 5;
    ASSERT_GT(samples.size() / 2, from + kRate) << "the stream ended too soon after the switch";
    EXPECT_NEAR(testenv::EstimateFrequency(samples, 2, 0, from, kRate, kRate), 440.0, 440.0 * 0.02);
    // Without a gap in between.
    const std::vector<std::int16_t> across(
        samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(2 * (from + kRate)));
    EXPECT_LT(testenv::LongestSilence(across, 2, first, 500), static_cast<std::size_t>(kRate / 5))
        << "playing stopped when the plugin was switched off";
}

TEST_F(FlatPlugins, GetBpmReportsTheClickTracksTempo) {
    testenv::CaptureSink sink;
    ASSERT_TRUE(sink.Ok());
    const auto ids = NewCountingPlayer("click120_30s.mp3");
    ASSERT_GE(ids.output, 0);
    const int32_t plugin =
        FlatAttachPlugin(0, "getbpm", FlatGetInputRate(0, 0), FlatGetInputChannels(0, 0));
    ASSERT_EQ(plugin, 0);
    // No operation sets a detector's settings: 200 blocks (about 9 s), one collection.
    Tovra_Plugin& detector = *PlayerSlots[0]->Plugins[0];
    detector.Settings[0] = 200;
    detector.Settings[1] = 0;
    BpmRoundCounter.store(0);
    FlatStart(0, 0);

    ASSERT_TRUE(flattest::WaitUntil([] { return BpmRoundCounter.load() == -1; }, 30s));
    FlatStop(0);
    ASSERT_TRUE(flattest::WaitUntil([] { return flattest::LoopEnded(0); }, 10s));
    const float bpm = PlayerSlots[0]->Inputs[0]->StreamData.Bpm;
    EXPECT_NEAR(bpm, 120.0, 120.0 * 0.02);
    // The detector lets the audio pass: the clicks were heard.
    EXPECT_GE(testenv::FirstNonSilentFrame(sink.Samples(), 2), 0);
}

} // namespace
