// The procedural interface without outside libraries: the player check of every guarded
// function, the gain switch, and how FlatNewPlayer grows the tables and takes a slot over
// from a player that has ended.

#include <chrono>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/player.h"
#include "ovra_flat.h"

namespace {

using Clock = std::chrono::steady_clock;

// The slot tables as they are now, put back when the test ends; the test starts with
// empty tables. The players the test leaves there never ran or have ended, and are freed.
class SlotTables : public ::testing::Test {
protected:
    void SetUp() override {
        std::swap(PlayerSlots, savedSlots_);
        std::swap(PlayerSlotStates, savedStates_);
        std::swap(LevelHistory, savedHistory_);
    }
    void TearDown() override {
        for (Tovra_Player* player : std::vector<Tovra_Player*>(PlayerSlots)) {
            if (player != nullptr && (!player->LoopThread || !player->Usable.load())) {
                delete player;
            }
        }
        std::swap(PlayerSlots, savedSlots_);
        std::swap(PlayerSlotStates, savedStates_);
        std::swap(LevelHistory, savedHistory_);
    }

private:
    std::vector<Tovra_Player*> savedSlots_;
    std::vector<std::int32_t> savedStates_;
    TDArIARFloat savedHistory_;
};

// An MP3 web input as the web input would leave it, with a reader that never runs: its
// format known, ICY data wanted and a text taken, levels and rate set.
void AddFakeMp3Input(Tovra_Player& player) {
    auto input = std::make_unique<Tovra_InStream>();
    input->StreamData.Enabled = true;
    input->StreamData.EndpointKind = kEndpointWeb;
    input->StreamData.DecoderKind = kDecoderMpg123;
    input->StreamData.SourceRate = 48000.0;
    input->StreamData.ChannelCount = 2;
    input->StreamData.PeakLeft = 0.5f;
    input->StreamData.PeakRight = 0.25f;
    input->WebReader = std::make_unique<TThreadHttpGetter>("http://127.0.0.1:9/none.mp3", nullptr);
    input->WebReader->IcyWanted = true;
    input->WebReader->DetectedFormat = StreamFormat::Mp3;
    input->IcyResult = 0;
    input->IcyTextSet = true;
    input->IcyText = "StreamTitle='Fake';";
    player.Inputs.push_back(std::move(input));
}

// One guarded function: `call` runs it for a player slot and says whether it gave its
// failure value; `usableOnly` marks the functions that also fail once the loop has ended.
struct Guarded {
    const char* name;
    std::function<bool(int32_t)> call;
    bool usableOnly = false;
};

std::vector<Guarded> GuardedFunctions() {
    const char* untouched = "untouched";
    return {
        {"FlatAddOutputGain", [](int32_t p) { return FlatAddOutputGain(p, 0, 1.0, 1.0) == -1; }},
        {"FlatSetOutputGain",
         [](int32_t p) {
             FlatSetOutputGain(p, 0, 0.1, 0.1, false);
             return true;
         }},
        {"FlatGetIcyText",
         [untouched](int32_t p) {
             const char* text = untouched;
             return FlatGetIcyText(p, 0, &text) == -1 && text == untouched;
         },
         true},
        {"FlatGetWebFormat", [](int32_t p) { return FlatGetWebFormat(p, 0) == -1; }, true},
        {"FlatGetAudioInfoHeader", [](int32_t p) { return FlatGetAudioInfoHeader(p, 0).empty(); },
         true},
        {"FlatGetDescriptionHeader",
         [](int32_t p) { return FlatGetDescriptionHeader(p, 0).empty(); }, true},
        {"FlatGetGenreHeader", [](int32_t p) { return FlatGetGenreHeader(p, 0).empty(); }, true},
        {"FlatGetNameHeader", [](int32_t p) { return FlatGetNameHeader(p, 0).empty(); }, true},
        {"FlatGetUrlHeader", [](int32_t p) { return FlatGetUrlHeader(p, 0).empty(); }, true},
        {"FlatAddWaveFileOutput",
         [](int32_t p) { return FlatAddWaveFileOutput(p, "x.wav", -1.0, -1, -1, -1, 3) == -1; }},
        {"FlatAddDeviceOutput",
         [](int32_t p) { return FlatAddDeviceOutput(p, -1, -1.0, -1.0, -1, -1, -1, -1) == -1; }},
        {"FlatAddWebInput",
         [](int32_t p) {
             return FlatAddWebInput(p, "http://127.0.0.1:9/x", -1, -1, -1, -1, false) == -1;
         }},
        {"FlatAttachPlugin",
         [](int32_t p) { return FlatAttachPlugin(p, "soundtouch", -1.0, -1) == -1; }},
        {"FlatSetTempoPitch",
         [](int32_t p) {
             FlatSetTempoPitch(p, 0, 1.0f, 1.0f, true);
             return true;
         }},
        {"FlatSetInputMeterMode",
         [](int32_t p) {
             FlatSetInputMeterMode(p, 0, 2);
             return true;
         }},
        {"FlatGetPeakLeft", [](int32_t p) { return FlatGetPeakLeft(p, 0) == 0.0; }, true},
        {"FlatGetPeakRight", [](int32_t p) { return FlatGetPeakRight(p, 0) == 0.0; }, true},
        {"FlatGetInputRate", [](int32_t p) { return FlatGetInputRate(p, 0) == 0.0; }},
        {"FlatGetInputChannels", [](int32_t p) { return FlatGetInputChannels(p, 0) == 0; }},
        {"FlatStartWithOptions",
         [](int32_t p) {
             FlatStartWithOptions(p, false, 0, true);
             return true;
         }},
        {"FlatStart",
         [](int32_t p) {
             FlatStart(p, 0);
             return true;
         }},
        {"FlatStartPaused",
         [](int32_t p) {
             FlatStartPaused(p, 0);
             return true;
         }},
        {"FlatResume",
         [](int32_t p) {
             FlatResume(p);
             return true;
         }},
        {"FlatStop",
         [](int32_t p) {
             FlatStop(p);
             return true;
         }},
        {"FlatPause",
         [](int32_t p) {
             FlatPause(p);
             return true;
         }},
        {"FlatSetOnBlock",
         [](int32_t p) {
             FlatSetOnBlock(p, 0, [] {});
             return true;
         }},
    };
}

TEST_F(SlotTables, EveryGuardedFunctionFailsForAPlayerItCannotUse) {
    const auto functions = GuardedFunctions();
    ASSERT_EQ(functions.size(), 26u);

    for (const Guarded& f : functions) {
        EXPECT_TRUE(f.call(0)) << f.name << " with an empty table";
    }
    EXPECT_TRUE(PlayerSlots.empty()) << "a guarded function grew the table";

    // Slot 0 free, slot 1 live (never started), slot 2 live whose loop has ended.
    ASSERT_TRUE(FlatNewPlayer(1));
    ASSERT_TRUE(FlatNewPlayer(2));
    ASSERT_EQ(PlayerSlotStates, (std::vector<std::int32_t>{-1, 1, 1}));
    Tovra_Player& live = *PlayerSlots[1];
    Tovra_Player& ended = *PlayerSlots[2];
    AddFakeMp3Input(live);
    AddFakeMp3Input(ended);
    ended.Usable = false;

    for (const Guarded& f : functions) {
        SCOPED_TRACE(f.name);
        EXPECT_TRUE(f.call(-1)) << "negative player";
        EXPECT_TRUE(f.call(3)) << "player past the table";
        EXPECT_TRUE(f.call(1000)) << "player far past the table";
        EXPECT_TRUE(f.call(0)) << "free slot";
        if (f.usableOnly) {
            EXPECT_TRUE(f.call(2)) << "player whose loop has ended";
        }
    }
    EXPECT_EQ(PlayerSlots.size(), 3u);
    EXPECT_EQ(PlayerSlotStates, (std::vector<std::int32_t>{-1, 1, 1}));
    EXPECT_EQ(live.Inputs[0]->StreamData.MeterMode.load(), MeterModeCode::Off)
        << "a failed call changed an input";
    EXPECT_FALSE(live.Inputs[0]->OnBlock);
    EXPECT_TRUE(live.Outputs.empty());
    EXPECT_EQ(live.PlayState.load(), PlayStateCode::NeverStarted);

    // The same reads on the live player answer, so the failures above are the check's.
    const char* text = nullptr;
    EXPECT_EQ(FlatGetIcyText(1, 0, &text), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "StreamTitle='Fake';");
    EXPECT_EQ(FlatGetWebFormat(1, 0), 0);
    EXPECT_EQ(FlatGetPeakLeft(1, 0), 0.5);
    EXPECT_EQ(FlatGetPeakRight(1, 0), 0.25);
    // Rate and channels do not ask whether the loop has ended; an input past the player's
    // inputs gives 0.
    for (int32_t p : {1, 2}) {
        EXPECT_EQ(FlatGetInputRate(p, 0), 48000.0);
        EXPECT_EQ(FlatGetInputChannels(p, 0), 2);
        EXPECT_EQ(FlatGetInputRate(p, 1), 0.0);
        EXPECT_EQ(FlatGetInputChannels(p, -1), 0);
    }
    FlatSetInputMeterMode(1, 0, 2);
    EXPECT_EQ(live.Inputs[0]->StreamData.MeterMode.load(), MeterModeCode::AfterEffects);
    EXPECT_EQ(FlatAddWaveFileOutput(1, "x.wav", -1.0, -1, -1, -1, 3), 0);
    EXPECT_EQ(FlatAddOutputGain(2, 0, 1.0, 1.0), -1) << "the ended player has no output";
}

TEST_F(SlotTables, IcyTextOfInputsThatHaveNone) {
    ASSERT_TRUE(FlatNewPlayer(0));
    Tovra_Player& player = *PlayerSlots[0];
    AddFakeMp3Input(player);
    AddFakeMp3Input(player);
    AddFakeMp3Input(player);
    AddFakeMp3Input(player);
    player.Inputs[0]->StreamData.DecoderKind = kDecoderFdkAac;
    player.Inputs[1]->WebReader->IcyWanted = false; // the loop then takes no text
    player.Inputs[1]->IcyResult = -1;
    player.Inputs[1]->IcyTextSet = false;
    player.Inputs[2]->IcyResult = -1;     // no block decoded yet
    player.Inputs[3]->IcyTextSet = false; // decoded, but the stream sent no text yet

    const char* const untouched = "untouched";
    for (int32_t input : {0, 1, 2}) {
        const char* text = untouched;
        EXPECT_EQ(FlatGetIcyText(0, input, &text), -1) << "input " << input;
        EXPECT_EQ(text, untouched) << "input " << input;
    }
    const char* text = untouched;
    EXPECT_EQ(FlatGetIcyText(0, 3, &text), 0);
    EXPECT_EQ(text, nullptr);
}

TEST_F(SlotTables, SetOutputGainKeepsMinusOneAndSwitchesTheStage) {
    ASSERT_TRUE(FlatNewPlayer(0));
    ASSERT_EQ(FlatAddWaveFileOutput(0, "x.wav", -1.0, -1, -1, -1, 3), 0);
    ASSERT_EQ(FlatAddWaveFileOutput(0, "y.wav", -1.0, -1, -1, -1, 3), 1);
    Tovra_Player& player = *PlayerSlots[0];
    player.AttachOutputEffect(1, nullptr, nullptr, nullptr, {});
    EXPECT_EQ(FlatAddOutputGain(0, 1, 0.5, 0.25), 1); // after the stage already there
    const Tovra_OutStream& output = *player.Outputs[1];
    EXPECT_EQ(output.StreamData.GainEffectIndex, 1);
    EXPECT_TRUE(output.Effects[1]->Enabled.load());

    FlatSetOutputGain(0, 1, -1.0, -1.0, false);
    EXPECT_FALSE(output.Effects[1]->Enabled.load());
    EXPECT_TRUE(output.Effects[0]->Enabled.load()) << "the other stage was switched";
    EXPECT_EQ(output.StreamData.GainLeft.load(), 0.5);
    EXPECT_EQ(output.StreamData.GainRight.load(), 0.25);

    FlatSetOutputGain(0, 1, 0.75, -1.0, true);
    EXPECT_TRUE(output.Effects[1]->Enabled.load());
    EXPECT_EQ(output.StreamData.GainLeft.load(), 0.75);
    EXPECT_EQ(output.StreamData.GainRight.load(), 0.25);

    FlatSetOutputGain(0, 1, std::nan(""), 0.0, true);
    EXPECT_TRUE(std::isnan(output.StreamData.GainLeft.load()));
    EXPECT_EQ(output.StreamData.GainRight.load(), 0.0);

    // Without a gain stage only the gains change.
    FlatSetOutputGain(0, 0, 0.3, 0.4, false);
    EXPECT_EQ(player.Outputs[0]->StreamData.GainLeft.load(), 0.3);
    EXPECT_EQ(player.Outputs[0]->StreamData.GainRight.load(), 0.4);
}

TEST_F(SlotTables, WebFormatIsUnknownUntilTheReaderRecognisesIt) {
    ASSERT_TRUE(FlatNewPlayer(0));
    AddFakeMp3Input(*PlayerSlots[0]);
    TThreadHttpGetter& reader = *PlayerSlots[0]->Inputs[0]->WebReader;
    const std::vector<std::pair<StreamFormat, int32_t>> cases = {{StreamFormat::Unknown, -1},
                                                                 {StreamFormat::Mp3, 0},
                                                                 {StreamFormat::Opus, 1},
                                                                 {StreamFormat::Aac, 2}};
    for (const auto& [detected, reported] : cases) {
        reader.DetectedFormat = detected;
        EXPECT_EQ(FlatGetWebFormat(0, 0), reported)
            << "reader format " << static_cast<int>(detected);
    }
}

TEST_F(SlotTables, WaveFileErrorReachesTheCaller) {
    ASSERT_TRUE(FlatNewPlayer(0));
    EXPECT_THROW(FlatAddWaveFileOutput(0, "/no/such/folder/rec.wav", 44100.0, 2, 2, 16384, 0),
                 std::runtime_error);
    ASSERT_EQ(PlayerSlots[0]->Outputs.size(), 1u);
    EXPECT_FALSE(PlayerSlots[0]->Outputs[0]->StreamData.Enabled);
}

TEST_F(SlotTables, NewPlayerGrowsTheTables) {
    EXPECT_FALSE(FlatNewPlayer(-1));
    EXPECT_TRUE(PlayerSlots.empty());
    EXPECT_FALSE(FlatAnySlotInUse());
    EXPECT_FALSE(FlatSlotInUse(0));

    ASSERT_TRUE(FlatNewPlayer(3));
    EXPECT_EQ(PlayerSlots.size(), 4u);
    EXPECT_EQ(LevelHistory.size(), 4u);
    EXPECT_EQ(PlayerSlotStates, (std::vector<std::int32_t>{-1, -1, -1, 1}));
    EXPECT_EQ(PlayerSlots[0], nullptr);
    ASSERT_NE(PlayerSlots[3], nullptr);
    EXPECT_EQ(PlayerSlots[3]->SlotIndex, 3);
    EXPECT_EQ(PlayerSlots[3]->PlayState.load(), PlayStateCode::NeverStarted);
    EXPECT_TRUE(FlatAnySlotInUse());
    EXPECT_TRUE(FlatSlotInUse(3));
    EXPECT_FALSE(FlatSlotInUse(2));
    EXPECT_FALSE(FlatSlotInUse(4));
    EXPECT_FALSE(FlatSlotInUse(-1));

    ASSERT_TRUE(FlatNewPlayer(1)); // inside the table: no growth
    EXPECT_EQ(PlayerSlots.size(), 4u);
    EXPECT_EQ(PlayerSlotStates, (std::vector<std::int32_t>{-1, 1, -1, 1}));
}

TEST_F(SlotTables, NewPlayerTakesOverASlotWhoseOldPlayerEndsAtOnce) {
    ASSERT_TRUE(FlatNewPlayer(0));

    // A player that was never started is started and stopped; its loop ends at once, so
    // the take-over waits only its first sleep, not the 2 s it allows.
    const auto began = Clock::now();
    ASSERT_TRUE(FlatNewPlayer(0));
    const auto took = Clock::now() - began;
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    EXPECT_GE(took, std::chrono::milliseconds(20));
    EXPECT_EQ(RunningPlayerLoops.load(), 0) << "the old player's loop still runs";
    EXPECT_EQ(PlayerSlotStates, (std::vector<std::int32_t>{1}));
    ASSERT_NE(PlayerSlots[0], nullptr);
    EXPECT_EQ(PlayerSlots[0]->PlayState.load(), PlayStateCode::NeverStarted)
        << "the slot still holds the old player";

    // An ended player is destroyed just the same.
    FlatStop(0);
    for (int i = 0; i < 200 && PlayerSlots[0]->Usable.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(PlayerSlots[0]->Usable.load());
    ASSERT_TRUE(FlatNewPlayer(0));
    EXPECT_TRUE(PlayerSlots[0]->Usable.load());
    EXPECT_EQ(PlayerSlots[0]->PlayState.load(), PlayStateCode::NeverStarted);
}

TEST(FlatLibraries, CanLoadLibraryOpensAndClosesAFile) {
    EXPECT_TRUE(FlatCanLoadLibrary("libc.so.6"));
    EXPECT_FALSE(FlatCanLoadLibrary("/no/such/library.so"));
    EXPECT_FALSE(FlatCanLoadLibrary(""));
    EXPECT_FALSE(FlatCanLoadLibrary(nullptr));
}

} // namespace
