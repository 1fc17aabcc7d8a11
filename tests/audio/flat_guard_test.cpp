// The procedural interface without servers or sound: the player check of every guarded
// function (with SoundTouch for the plugin functions and a fake server for the reader), the
// gain switch, and how FlatNewPlayer grows the tables and takes a slot over from a player
// that has ended.

#include <chrono>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bindings/soundtouch_binding.h"
#include "engine/player.h"
#include "engine_test_support.h"
#include "ovra_flat.h"
#include "support/test_env.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The slot tables as they are now, put back when the test ends; the test starts with
// empty tables. The players the test leaves there never ran or have ended, and are freed.
class SlotTables : public ::testing::Test {
protected:
    void SetUp() override {
        std::swap(PlayerSlots, savedSlots_);
        std::swap(LevelHistory, savedHistory_);
    }
    void TearDown() override {
        // A player whose loop may still run is left to it, never freed under it.
        for (auto& player : PlayerSlots) {
            if (player && LoopMayRun(*player)) {
                static_cast<void>(player.release());
            }
        }
        PlayerSlots.clear();
        std::swap(PlayerSlots, savedSlots_);
        std::swap(LevelHistory, savedHistory_);
    }

private:
    std::vector<std::unique_ptr<Tovra_Player>> savedSlots_;
    TDArIARFloat savedHistory_;
};

// An MP3 web input as the web input would leave it: its format known, ICY data wanted and a
// text taken, levels and rate set. Its reader never runs, unless one is given that has run.
void AddFakeMp3Input(Tovra_Player& player, std::unique_ptr<TThreadHttpGetter> reader = nullptr) {
    auto input = std::make_unique<Tovra_InStream>();
    input->StreamData.Enabled = true;
    input->StreamData.EndpointKind = kEndpointWeb;
    input->StreamData.DecoderKind = kDecoderMpg123;
    input->StreamData.SourceRate = 48000.0;
    input->StreamData.ChannelCount = 2;
    input->StreamData.PeakLeft = 0.5f;
    input->StreamData.PeakRight = 0.25f;
    if (!reader) {
        reader = std::make_unique<TThreadHttpGetter>("http://127.0.0.1:9/none.mp3", nullptr);
        reader->DetectedFormat = StreamFormat::Mp3;
    }
    input->WebReader = std::move(reader);
    input->WebReader->IcyWanted = true;
    input->IcyResult = 0;
    input->IcyTextSet = true;
    input->IcyText = "StreamTitle='Fake';";
    player.Inputs.push_back(std::move(input));
}

// The routes of the guard test's server: a station whose probe answers with its headers,
// and the path of the web input the guarded add is asked for.
constexpr const char* kGuardRoutes = R"({
    "/station.mp3": {"headers": [["Content-Type", "audio/mpeg"], ["icy-name", "Fake Station"],
                                 ["icy-genre", "Fake Genre"], ["icy-url", "http://fake"],
                                 ["icy-description", "Fake Description"],
                                 ["ice-audio-info", "ice-bitrate=1"]]}})";

// A player as the window builds one, with nothing that plays: the fake MP3 input (its reader
// has probed the station), a WAV output without a file with a gain stage, and a tempo/pitch
// plugin with its SoundTouch instance.
enginetest::PlayerPtr FakePlayer(const testenv::FakeHttpServer& server) {
    enginetest::PlayerPtr player = enginetest::NewPlayer();
    auto reader = std::make_unique<TThreadHttpGetter>(server.Url("/station.mp3"), nullptr);
    reader->Start();
    EXPECT_TRUE(testenv::WaitUntil([&] { return !reader->ReaderActive.load(); }, 5s));
    AddFakeMp3Input(*player, std::move(reader));
    EXPECT_EQ(player->AddWaveFileOutput("unused.wav", -1.0, -1, -1, -1, 3), 0);
    EXPECT_EQ(player->AttachOutputGain(0, 1.0, 1.0), 0);
    player->Outputs[0]->StreamData.GainEffectIndex = 0;
    EXPECT_EQ(player->AttachPlugin("soundtouch", -1.0, -1), 0);
    return player;
}

// One guarded function. `failed` calls it for a slot and says whether it gave its failure
// value. `acted` tells from a player whether a call acted on it; getters have none, and show
// that they answer by giving another value than their failure value. `prepare` brings a
// player into a state in which the function acts; `usableOnly` marks the functions that also
// fail for a player whose loop has ended.
struct Guarded {
    const char* name;
    std::function<bool(int32_t)> failed = {};
    std::function<bool(const Tovra_Player&)> acted = {};
    bool usableOnly = false;
    std::function<void(Tovra_Player&)> prepare = {};
};

// The requests the server has had for a path.
std::size_t RequestsFor(const testenv::FakeHttpServer& server, const std::string& path) {
    std::size_t count = 0;
    for (const std::string& request : server.Requests()) {
        count += request.find(" " + path + " ") != std::string::npos ? 1 : 0;
    }
    return count;
}

bool Done(std::function<void()> call) {
    call();
    return true; // a function without a result has no failure value to give
}

std::vector<Guarded> GuardedFunctions(const testenv::FakeHttpServer& server) {
    const char* untouched = "untouched";
    const auto gains = [](const Tovra_Player& p) {
        return p.Outputs[0]->StreamData.GainLeft == 0.1;
    };
    const auto state = [](PlayStateCode code) {
        return [code](const Tovra_Player& p) { return p.PlayState.load() == code; };
    };
    const auto startedPaused = [](Tovra_Player& p) { p.Start(false, 0, true); };
    const std::string added = server.Url("/added.opus");
    return {
        {"FlatAddOutputGain", [](int32_t p) { return FlatAddOutputGain(p, 0, 1.0, 1.0) == -1; },
         [](const Tovra_Player& p) { return p.Outputs[0]->Effects.size() > 1; }},
        {"FlatSetOutputGain",
         [](int32_t p) { return Done([p] { FlatSetOutputGain(p, 0, 0.1, 0.1, false); }); }, gains},
        {"FlatGetIcyText",
         [untouched](int32_t p) {
             const char* text = untouched;
             return FlatGetIcyText(p, 0, &text) == -1 && text == untouched;
         },
         nullptr, true},
        {"FlatGetWebFormat", [](int32_t p) { return FlatGetWebFormat(p, 0) == -1; }, nullptr, true},
        {"FlatGetAudioInfoHeader", [](int32_t p) { return FlatGetAudioInfoHeader(p, 0).empty(); },
         nullptr, true},
        {"FlatGetDescriptionHeader",
         [](int32_t p) { return FlatGetDescriptionHeader(p, 0).empty(); }, nullptr, true},
        {"FlatGetGenreHeader", [](int32_t p) { return FlatGetGenreHeader(p, 0).empty(); }, nullptr,
         true},
        {"FlatGetNameHeader", [](int32_t p) { return FlatGetNameHeader(p, 0).empty(); }, nullptr,
         true},
        {"FlatGetUrlHeader", [](int32_t p) { return FlatGetUrlHeader(p, 0).empty(); }, nullptr,
         true},
        {"FlatAddWaveFileOutput",
         [](int32_t p) { return FlatAddWaveFileOutput(p, "x.wav", -1.0, -1, -1, -1, 3) == -1; },
         [](const Tovra_Player& p) { return p.Outputs.size() > 1; }},
        // Without PortAudio the stream does not open, but the output is added, disabled.
        {"FlatAddDeviceOutput",
         [](int32_t p) { return FlatAddDeviceOutput(p, 0, 0.1, -1.0, -1, -1, -1, -1) == -1; },
         [](const Tovra_Player& p) { return p.Outputs.size() > 1; }},
        // The add fails on the server's 404, but its reader has asked the server.
        {"FlatAddWebInput",
         [added](int32_t p) {
             return FlatAddWebInput(p, added.c_str(), -1, -1, -1, -1, false) == -1;
         },
         [&server](const Tovra_Player&) { return RequestsFor(server, "/added.opus") > 0; }},
        {"FlatAttachPlugin",
         [](int32_t p) { return FlatAttachPlugin(p, "soundtouch", -1.0, -1) == -1; },
         [](const Tovra_Player& p) { return p.Plugins.size() > 1; }},
        {"FlatSetTempoPitch",
         [](int32_t p) { return Done([p] { FlatSetTempoPitch(p, 0, 1.5f, 1.25f, true); }); },
         [](const Tovra_Player& p) { return p.Plugins[0]->Settings[0] == 1.5L; }},
        {"FlatSetInputMeterMode",
         [](int32_t p) { return Done([p] { FlatSetInputMeterMode(p, 0, 2); }); },
         [](const Tovra_Player& p) {
             return p.Inputs[0]->StreamData.MeterMode.load() == MeterModeCode::AfterEffects;
         }},
        {"FlatGetPeakLeft", [](int32_t p) { return FlatGetPeakLeft(p, 0) == 0.0; }, nullptr, true},
        {"FlatGetPeakRight", [](int32_t p) { return FlatGetPeakRight(p, 0) == 0.0; }, nullptr,
         true},
        {"FlatGetInputRate", [](int32_t p) { return FlatGetInputRate(p, 0) == 0.0; }},
        {"FlatGetInputChannels", [](int32_t p) { return FlatGetInputChannels(p, 0) == 0; }},
        {"FlatStartWithOptions",
         [](int32_t p) { return Done([p] { FlatStartWithOptions(p, false, 0, true); }); },
         state(PlayStateCode::Playing)},
        {"FlatStart", [](int32_t p) { return Done([p] { FlatStartPaused(p, 0); }); },
         state(PlayStateCode::Playing)},
        {"FlatStartPaused", [](int32_t p) { return Done([p] { FlatStartPaused(p, 0); }); },
         state(PlayStateCode::Playing)},
        {"FlatResume", [](int32_t p) { return Done([p] { FlatResume(p); }); },
         state(PlayStateCode::Playing), false,
         [](Tovra_Player& p) {
             p.Start(false, 0, true);
             p.Pause();
         }},
        {"FlatStop", [](int32_t p) { return Done([p] { FlatStop(p); }); },
         state(PlayStateCode::Stopped), false, startedPaused},
        {"FlatPause", [](int32_t p) { return Done([p] { FlatPause(p); }); },
         state(PlayStateCode::Paused), false, startedPaused},
        {"FlatSetOnBlock", [](int32_t p) { return Done([p] { FlatSetOnBlock(p, 0, [] {}); }); },
         [](const Tovra_Player& p) { return static_cast<bool>(p.Inputs[0]->OnBlock); }},
    };
}

// Every guarded function gives its failure value, and acts on no player, for an empty table,
// a negative slot, slots past the table, a slot that is marked free although it still holds
// a player, and (where it says so) a player whose loop has ended. The same call on a live
// player acts or answers, so every check here could fail.
TEST_F(SlotTables, EveryGuardedFunctionFailsForAPlayerItCannotUse) {
    const std::string lib = testenv::ExecutableDir() + "/lib/libSoundTouchDll.so.1";
    ASSERT_TRUE(SoundTouchLoad(lib));
    testenv::FakeHttpServer server(kGuardRoutes);
    ASSERT_NE(server.Port(), 0);
    const auto functions = GuardedFunctions(server);
    ASSERT_EQ(functions.size(), 26u);

    for (const Guarded& f : functions) {
        EXPECT_TRUE(f.failed(0)) << f.name << " with an empty table";
    }
    EXPECT_TRUE(PlayerSlots.empty()) << "a guarded function grew the table";

    enginetest::PlayerPtr ended = FakePlayer(server);
    ended->Start(false, 0, false); // its input reads nothing: the loop ends at once
    ASSERT_TRUE(testenv::WaitUntil([&] { return !ended->Usable.load(); }, 5s));
    {
        // As if its loop had taken an ICY text before it ended (here it met no decoder).
        std::lock_guard<std::mutex> lock(ended->Inputs[0]->IcyMutex);
        ended->Inputs[0]->IcyResult = 0;
    }
    // Slot 0 is free; the decoy, held by no slot, is what a free slot's call must not reach.
    PlayerSlots.resize(3);
    PlayerSlots[2].reset(ended.release());
    PlayerSlots[2]->SlotIndex = 2;
    for (const Guarded& f : functions) {
        SCOPED_TRACE(f.name);
        enginetest::PlayerPtr decoy = FakePlayer(server);
        PlayerSlots[1].reset(FakePlayer(server).release());
        Tovra_Player* live = PlayerSlots[1].get();
        live->SlotIndex = 1;
        if (f.prepare) {
            f.prepare(*decoy);
            f.prepare(*live);
        }
        for (const int32_t slot : {-1, 3, 1000, 0}) {
            EXPECT_TRUE(f.failed(slot)) << "slot " << slot;
        }
        if (f.usableOnly) {
            EXPECT_TRUE(f.failed(2)) << "player whose loop has ended";
        }
        if (f.acted) {
            EXPECT_FALSE(f.acted(*decoy)) << "a call for a free slot acted on its player";
            EXPECT_FALSE(f.acted(*live)) << "a call for another slot acted on the live player";
            f.failed(1);
            EXPECT_TRUE(f.acted(*live)) << "the call did not act on the live player";
        } else {
            EXPECT_FALSE(f.failed(1)) << "the live player gave the failure value";
        }
        // Run to its end before it is freed, as the slot functions do.
        enginetest::PlayerPtr(PlayerSlots[1].release());
    }
    EXPECT_EQ(RequestsFor(server, "/added.opus"), 2u) << "one add's probe and GET, no more";

    // Rate and channels do not ask whether the loop has ended; an input past the player's
    // inputs gives 0.
    for (const int32_t input : {0, 1, -1}) {
        SCOPED_TRACE(input);
        const bool inside = input == 0;
        EXPECT_EQ(FlatGetInputRate(2, input), inside ? 48000.0 : 0.0);
        EXPECT_EQ(FlatGetInputChannels(2, input), inside ? 2 : 0);
    }
    PlayerSlots.clear();
    SoundTouchUnload();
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
    for (const int32_t slot : {0, 1, 2, 3}) {
        EXPECT_EQ(FlatSlotInUse(slot), slot == 1 || slot == 3) << "slot " << slot;
    }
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
    EXPECT_TRUE(FlatSlotInUse(0));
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
