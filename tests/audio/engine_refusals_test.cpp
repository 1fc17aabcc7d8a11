// Results the engine acts on that no real library gives for a good stream or device: stand-in
// libraries of the tests' own refuse one call each. A refused call of the MP3 set-up fails
// the add and leaves nothing; a device stream that does not start ends play at once, as an
// error in the loop does.

#include "bindings/mpg123_binding.h"

#include "bindings/portaudio_binding.h"
#include "engine_test_support.h"

namespace {

using namespace enginetest;

class RefusedMpg123Call : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { ASSERT_TRUE(Mpg123Load(LORVANE_REFUSING_MPG123)); }
    void TearDown() override { Mpg123Unload(); }
};

TEST_P(RefusedMpg123Call, FailsTheAddAndLeavesNothing) {
    const std::string call = GetParam();
    const auto refuse =
        reinterpret_cast<void (*)(const char*)>(Mpg123Lib.Symbol("refuse_mpg123_call"));
    ASSERT_NE(refuse, nullptr);
    refuse(call.c_str());
    testenv::FakeHttpServer server(R"({"/stream.mp3": {"headers": [["Content-Type", "audio/mpeg"]],
        "body_hex": "00000000", "body_forever": true, "rate_bytes_per_s": 1000}})");
    PlayerPtr player = NewPlayer();
    // Float samples and ICY data wanted: every set-up call of the add is made.
    const std::int32_t added =
        player->AddWebInput(server.Url("/stream.mp3").c_str(), -1, kSampleFloat32, 16384, -1, true);
    if (call.empty()) {
        EXPECT_EQ(added, 0) << "the stand-in refused a call it was not told to";
        return;
    }
    EXPECT_EQ(added, -1);
    EXPECT_TRUE(player->Inputs.empty());
}

INSTANTIATE_TEST_SUITE_P(Engine, RefusedMpg123Call,
                         ::testing::Values("", "mpg123_format_none", "mpg123_format",
                                           "mpg123_replace_reader_handle",
                                           "mpg123_param 10" /* MPG123_ICY_INTERVAL */,
                                           "mpg123_param 2" /* MPG123_ADD_FLAGS */),
                         [](const auto& testInfo) {
                             std::string name = testInfo.param[0] != '\0' ? testInfo.param : "None";
                             for (char& c : name) {
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST(RefusedDeviceStart, EndsPlayAtOnceAndClosesEverything) {
    ASSERT_TRUE(PortAudioLoad(LORVANE_UNSTARTABLE_PORTAUDIO));
    const auto openStreams = reinterpret_cast<int (*)()>(PortAudioLib.Symbol("open_stream_count"));
    ASSERT_NE(openStreams, nullptr);
    ScratchDir dir;
    const std::string path = dir.File("unstarted.wav");
    {
        PlayerPtr player = NewPlayer();
        player->Inputs.push_back(InputWithoutDecoder());
        ASSERT_EQ(player->AddDeviceOutput(-1, -1.0, 44100, 2, kSampleInt16, 1024, -1), 0);
        ASSERT_EQ(player->AddWaveFileOutput(path.c_str(), 44100, 2, kSampleInt16, 1024, 0), 1);
        ASSERT_EQ(openStreams(), 1);
        // Started paused: a player thread would wait at its gate, still usable.
        player->Start(false, 0, true);
        EXPECT_FALSE(player->Usable.load()) << "the player still counts as playing";
        EXPECT_EQ(player->PlayState.load(), PlayStateCode::Stopped);
        EXPECT_EQ(openStreams(), 0) << "the device stream was not closed";
        EXPECT_EQ(Le32(ReadFile(path), 4), 38u) << "the WAV file was not finished";
    }
    PortAudioUnload();
}

} // namespace
