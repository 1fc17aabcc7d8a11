// The SoundTouch plugins on the real library: the name rules, a fresh plugin's state, the
// tempo handed from the GUI thread to the player thread, the processing of blocks and the
// beat detector's round counter.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "bindings/soundtouch_binding.h"
#include "engine/player.h"
#include "engine/plugins.h"
#include "support/test_env.h"

namespace {

constexpr double kRate = 44100.0;
constexpr std::int64_t kFrames = 2048; // per block, stereo

// Blocks shaped as the player loop hands them over for a stereo float mpg123 input: the
// work block holds ChannelCount × ReadCount floats, the audio in its first quarter, and
// ReadCount counts bytes per channel (four to a frame, as BytesPerSample says).
struct MpgFloatBlocks {
    double phase = 0.0;
    TDArFloat Next(Tovra_Data& data) {
        data.DecoderKind = kDecoderMpg123;
        data.SampleKind = kSampleFloat32;
        data.ChannelCount = 2;
        data.BytesPerSample = 4;
        data.ReadCount = kFrames * 2 * 4 / 2;
        TDArFloat block(static_cast<std::size_t>(data.ChannelCount * data.ReadCount), 0.0f);
        for (std::int64_t f = 0; f < kFrames; ++f) {
            const auto value = static_cast<float>(0.5 * std::sin(phase));
            block[static_cast<std::size_t>(2 * f)] = value;
            block[static_cast<std::size_t>(2 * f + 1)] = value;
            phase += 2.0 * M_PI * 440.0 / kRate;
        }
        return block;
    }
};

class Plugins : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string path = testenv::ExecutableDir() + "/lib/libSoundTouchDll.so.1";
        ASSERT_TRUE(SoundTouchLoad(path)) << "SoundTouch's C interface did not load from " << path;
        BpmRoundCounter.store(0);
    }
    void TearDown() override {
        // The plugins destroy their instances while SoundTouch is still loaded.
        player_.Plugins.clear();
        SoundTouchUnload();
        BpmRoundCounter.store(0);
    }

    // Frames the plugin gives back for `blocks` blocks of kFrames frames.
    std::int64_t FramesOut(Tovra_Plugin& plugin, int blocks) {
        std::int64_t frames = 0;
        for (int i = 0; i < blocks; ++i) {
            TDArFloat block = source_.Next(input_);
            const TDArFloat out = plugin.ProcessFunc(
                block, plugin.ProcessorHandle, plugin.ProcessorHandle2, input_, plugin.Settings);
            EXPECT_EQ(out.size() % 2, 0u);
            EXPECT_EQ(input_.ReadCount, static_cast<std::int64_t>(out.size() / 2));
            frames += input_.ReadCount;
        }
        return frames;
    }

    Tovra_Player player_;
    Tovra_Data input_;
    MpgFloatBlocks source_;
};

TEST_F(Plugins, NamesAreTakenInAnyCaseAndNothingElse) {
    struct Case {
        const char* name;
        std::int32_t index;
        const char* stored;
    };
    const std::vector<Case> cases = {
        {"soundtouch", 0, "soundtouch"},
        {"SoundTouch", 1, "soundtouch"},
        {"sound touch", -1, nullptr},
        {"GetBPM", 2, "getbpm"},
        {"", -1, nullptr},
        {nullptr, -1, nullptr},
        {"soundtouch ", -1, nullptr},
        {"bpm", -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        const std::size_t before = player_.Plugins.size();
        EXPECT_EQ(player_.AttachPlugin(c.name, -1.0, -1), c.index);
        if (c.index < 0) {
            EXPECT_EQ(player_.Plugins.size(), before);
            continue;
        }
        ASSERT_EQ(player_.Plugins.size(), before + 1);
        const Tovra_Plugin& plugin = *player_.Plugins.back();
        EXPECT_EQ(plugin.PluginName, c.stored);
        EXPECT_TRUE(plugin.Enabled.load());
        EXPECT_NE(plugin.ProcessorHandle, nullptr);
        EXPECT_EQ(plugin.ProcessorHandle2, nullptr);
        EXPECT_EQ(plugin.ProcessFunc,
                  plugin.PluginName == "soundtouch" ? &TempoPitchProcess : &BpmProcess);
        for (const long double setting : plugin.Settings) {
            EXPECT_EQ(setting, -1.0L);
        }
    }
}

TEST_F(Plugins, FreshTempoPluginPassesTheStreamAtItsOwnSpeed) {
    ASSERT_EQ(player_.AttachPlugin("soundtouch", kRate, 2), 0);
    const std::int64_t frames = FramesOut(*player_.Plugins[0], 100);
    // SoundTouch holds back a few thousand frames while it fills its buffers.
    EXPECT_GT(frames, 100 * kFrames - 10000);
    EXPECT_LE(frames, 100 * kFrames);
}

TEST_F(Plugins, TempoBeforeStartReachesTheInstanceAndDisablingKeepsIt) {
    ASSERT_EQ(player_.AttachPlugin("soundtouch", kRate, 2), 0);
    Tovra_Plugin& plugin = *player_.Plugins[0];

    player_.SetTempoPitch(0, 2.0f, 1.0f, false);
    EXPECT_FALSE(plugin.Enabled.load());
    EXPECT_EQ(plugin.Settings[0], 2.0L);
    EXPECT_EQ(plugin.Settings[1], 1.0L);
    EXPECT_EQ(plugin.Settings[2], -1.0L);
    EXPECT_FALSE(plugin.TempoPitchPending.load()) << "no player thread: nothing to hand over";

    const std::int64_t frames = FramesOut(plugin, 200);
    EXPECT_NEAR(static_cast<double>(frames), 200.0 * kFrames / 2.0, 0.05 * 200 * kFrames);
}

TEST_F(Plugins, TempoWhilePlayingIsHandedToThePlayerThread) {
    ASSERT_EQ(player_.AttachPlugin("soundtouch", kRate, 2), 0);
    Tovra_Plugin& plugin = *player_.Plugins[0];
    // A player whose thread exists: from now on only that thread may call SoundTouch.
    player_.LoopThread = std::make_unique<PlatformThread>([] {});

    player_.SetTempoPitch(0, 0.5f, 1.0f, true);
    EXPECT_TRUE(plugin.TempoPitchPending.load());
    EXPECT_TRUE(plugin.Enabled.load());
    const std::int64_t before = FramesOut(plugin, 60);
    EXPECT_LE(before, 60 * kFrames) << "the GUI thread changed the instance itself";

    ApplyPendingTempoPitch(plugin);
    EXPECT_FALSE(plugin.TempoPitchPending.load());
    const std::int64_t after = FramesOut(plugin, 100);
    EXPECT_NEAR(static_cast<double>(after), 100.0 * kFrames * 2.0, 0.05 * 200 * kFrames);

    // Nothing pending: applying again changes nothing.
    ApplyPendingTempoPitch(plugin);
    EXPECT_NEAR(static_cast<double>(FramesOut(plugin, 100)), 100.0 * kFrames * 2.0,
                0.05 * 200 * kFrames);
}

TEST_F(Plugins, TempoPitchOnOtherPluginsAndIndexesChangesNothing) {
    ASSERT_EQ(player_.AttachPlugin("getbpm", kRate, 2), 0);
    player_.SetTempoPitch(0, 2.0f, 2.0f, false);
    player_.SetTempoPitch(5, 2.0f, 2.0f, false);
    player_.SetTempoPitch(-1, 2.0f, 2.0f, false);
    EXPECT_TRUE(player_.Plugins[0]->Enabled.load());
    EXPECT_EQ(player_.Plugins[0]->Settings[0], -1.0L);
}

TEST_F(Plugins, EmptyAndOpusBlocks) {
    ASSERT_EQ(player_.AttachPlugin("soundtouch", kRate, 2), 0);
    Tovra_Plugin& plugin = *player_.Plugins[0];
    TDArFloat block = source_.Next(input_);

    input_.ReadCount = 0;
    EXPECT_TRUE(
        TempoPitchProcess(block, plugin.ProcessorHandle, nullptr, input_, plugin.Settings).empty());
    EXPECT_EQ(input_.ReadCount, 0);
    input_.ReadCount = -5;
    EXPECT_TRUE(
        TempoPitchProcess(block, plugin.ProcessorHandle, nullptr, input_, plugin.Settings).empty());
    EXPECT_EQ(input_.ReadCount, 0);

    // An opusfile input is never processed: the block comes back as it was.
    input_.DecoderKind = kDecoderOpusFile;
    input_.ReadCount = 960;
    EXPECT_EQ(TempoPitchProcess(block, plugin.ProcessorHandle, nullptr, input_, plugin.Settings),
              block);
    EXPECT_EQ(input_.ReadCount, 960);
}

TEST_F(Plugins, BpmRoundCounterFollowsItsSettings) {
    struct Case {
        const char* name;
        long double rounds, restart;
        std::vector<bool> stored;          // a result stored by block 1, 2, ...
        std::vector<std::int32_t> counter; // BpmRoundCounter after each block
    };
    const std::vector<Case> cases = {
        {"RestartEveryRound",
         3,
         1.0L,
         {false, false, false, true, false, false, true, false},
         {1, 2, 3, 1, 2, 3, 1, 2}},
        {"OneCollection",
         3,
         0.0L,
         {false, false, false, true, false, false},
         {1, 2, 3, -1, -1, -1}},
        {"SettingsLeftAlone", -1.0L, -1.0L, {true, false, false}, {-1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BpmRoundCounter.store(0);
        Tovra_Player player;
        ASSERT_EQ(player.AttachPlugin("getbpm", kRate, 2), 0);
        Tovra_Plugin& plugin = *player.Plugins[0];
        plugin.Settings[0] = c.rounds;
        plugin.Settings[1] = c.restart;
        for (std::size_t i = 0; i < c.stored.size(); ++i) {
            TDArFloat block = source_.Next(input_);
            input_.Bpm = -7.0f; // a value the detector never reports
            const TDArFloat out =
                BpmProcess(block, plugin.ProcessorHandle, nullptr, input_, plugin.Settings);
            EXPECT_EQ(input_.Bpm != -7.0f, c.stored[i]) << "block " << i + 1;
            EXPECT_EQ(BpmRoundCounter.load(), c.counter[i]) << "block " << i + 1;
            // The audio passes, cut to ReadCount div 2 values (mpg123 floats).
            ASSERT_EQ(out.size(), static_cast<std::size_t>(input_.ReadCount / 2));
            EXPECT_TRUE(std::equal(out.begin(), out.end(), block.begin()));
        }
    }
}

} // namespace
