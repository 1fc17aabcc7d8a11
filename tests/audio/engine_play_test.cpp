// Web streams played end to end: Icecast (or nginx) on loopback, the real decoders and
// PortAudio into a PulseAudio capture sink of the test's own. The capture must hold the
// stream's tone at its own speed, without gaps, paced in real time.

#include <unistd.h>

#include "engine_env_fixture.h"

namespace {

using namespace enginetest;

// The url is a function, not a string, so the address is built when the test runs and not while
// the static table is being filled. The rate and channel count are what the input must report
// after the add; the sample kind is what the add is asked for.
struct StreamCase {
    const char* name;
    std::string (*url)();
    double frequency;
    double rate;
    std::int32_t channels;
    std::int32_t sampleKind;
};

// googletest finds this by the argument's type; without it a failing case would be shown as the
// raw bytes of the struct.
void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

class StreamPlays : public EngineEnv, public ::testing::WithParamInterface<StreamCase> {};

// The input's reported format is checked before play, the captured sound after it. Both are
// needed: a wrong source rate could still sound, but at a shifted pitch.
TEST_P(StreamPlays, AsItsToneAtItsOwnSpeed) {
    const StreamCase& c = GetParam();
    Tovra_Player& player = MakePlayer();
    ASSERT_TRUE(AddInputAndDevice(player, c.url(), c.sampleKind));
    const Tovra_Data& in = player.Inputs[0]->StreamData;
    EXPECT_EQ(in.SourceRate, c.rate);
    EXPECT_EQ(in.ChannelCount, c.channels);

    player.Start(false, 0, false);
    const auto started = std::chrono::steady_clock::now();
    // The result is a frame index into the capture, negative when no sound came, so it must be
    // checked before it is cast to an unsigned type below.
    const std::int64_t first = WaitForSound();
    ASSERT_GE(first, 0) << "nothing was played";
    std::this_thread::sleep_for(3500ms);
    // The wall time is read before the capture is counted, so audio arriving between the two reads
    // can only make the played time look longer; the 0.2 s of slack below takes that up.
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Counts captured frames from the first sound on, in seconds. If sound came 0.5 s after the
    // start, the wall time is about 4.0 s and this about 3.5 s.
    const double played =
        static_cast<double>(CapturedFrames(*sink_) - static_cast<std::size_t>(first)) /
        testenv::CaptureSink::kRate;
    // Stop asks for the end; the loop has ended once Usable is false, which is waited for
    // separately.
    player.Stop();
    ASSERT_TRUE(WaitUntil([&] { return LoopEnded(player); }, 3s));

    // Three seconds are examined although 3.5 s were waited for, so the window ends before the
    // part of the capture that Stop cuts off.
    ExpectTone(first, 3.0, c.frequency);
    // Paced by the device: as much audio as time passed, never more.
    EXPECT_LE(played, wall + 0.2);
    EXPECT_GE(played, 3.0);
}

// Each codec is played from a live mount, and AAC also from a plain file and through a TLS proxy.
// The 48000 Hz and mono rows catch a rate or channel count taken for granted. The names become
// test names, so they must be unique and hold letters, digits or underscores.
const StreamCase kStreams[] = {
    {"Mp3Float", [] { return testenv::IcecastUrl("/tone.mp3"); }, 440, 44100, 2, kSampleFloat32},
    {"Mp3Int16", [] { return testenv::IcecastUrl("/tone.mp3"); }, 440, 44100, 2, kSampleInt16},
    {"AacFloat", [] { return testenv::IcecastUrl("/tone.aac"); }, 550, 44100, 2, kSampleFloat32},
    {"Aac48kInt16", [] { return testenv::IcecastUrl("/tone48.aac"); }, 770, 48000, 2, kSampleInt16},
    {"Aac48kFileThroughNginx", [] { return testenv::NginxUrl("/files/tone440_48k_10s.aac"); }, 440,
     48000, 2, kSampleFloat32},
    {"OpusFloat", [] { return testenv::IcecastUrl("/tone.opus"); }, 660, 48000, 2, kSampleFloat32},
    {"OpusMonoInt16", [] { return testenv::IcecastUrl("/mono.opus"); }, 880, 48000, 1,
     kSampleInt16},
    {"Mp3OverHttps", [] { return testenv::IcecastTlsUrl("/tone.mp3"); }, 440, 44100, 2,
     kSampleInt16},
    {"AacOverHttpsProxy", [] { return testenv::NginxTlsUrl("/icecast/tone.aac"); }, 550, 44100, 2,
     kSampleFloat32},
};

INSTANTIATE_TEST_SUITE_P(Engine, StreamPlays, ::testing::ValuesIn(kStreams),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// What the add sets up per decoder: the block size in the decoder's terms (-1 gives each
// decoder's default), the divisor that turns ReadCount into frames, the block's size and the
// first bytes an Opus stream hands to opusfile; sample kind -1 gives 16-bit.
TEST_F(EngineEnv, TheAddSetsUpEachDecodersBlock) {
    // The sizes are not in one unit. For MP3 and AAC the block holds two values for each requested
    // frame, 2 * 1024 = 2048 in the first row; for Opus it holds 4096 values for a request of
    // 4096, even though the stream is stereo.
    const struct {
        const char* mount;
        std::int32_t sampleKind, blockFrames;
        std::int32_t kind;
        std::int64_t requestFrames;
        std::uint8_t bytesPerSample;
        std::size_t samples, firstBytes;
    } cases[] = {
        {"/tone.mp3", -1, -1, kSampleInt16, 1024, 2, 2 * 1024, 0},
        {"/tone.mp3", kSampleFloat32, 16384, kSampleFloat32, 16384, 4, 2 * 16384, 0},
        {"/tone.opus", -1, -1, kSampleInt16, 4096, 1, 4096, 4 * 4096},
        {"/tone.aac", -1, -1, kSampleInt16, 65536, 2, 2 * 65536, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mount) + " " + std::to_string(c.blockFrames));
        Tovra_Player& player = MakePlayer();
        // The player is not started, so the checks below see the fields just as the add left them.
        ASSERT_EQ(player.AddWebInput(testenv::IcecastUrl(c.mount).c_str(), -1, c.sampleKind,
                                     c.blockFrames, -1, false),
                  0);
        const Tovra_Data& in = player.Inputs[0]->StreamData;
        EXPECT_TRUE(in.Enabled);
        EXPECT_EQ(in.SampleKind, c.kind);
        EXPECT_EQ(in.RequestFrames, c.requestFrames);
        EXPECT_EQ(in.BytesPerSample, c.bytesPerSample);
        EXPECT_EQ(in.Samples.size(), c.samples);
        EXPECT_EQ(in.FirstBytes.size(), c.firstBytes);
        EXPECT_EQ(in.ChannelCount, 2);
    }
}

// fdk-aac's mono output must be copied as mono, not read as stereo pairs.
TEST_F(EngineEnv, MonoAacPlaysItsTone) {
    // The process id keeps the mount apart from that of another run against the same Icecast.
    testenv::IcecastSource source("/mono-aac-" + std::to_string(getpid()) + ".aac",
                                  testenv::IcecastSource::Format::Aac, 620, 0, 44100, 1);
    // The add connects at once and reads the format from the stream, so the mount has to exist
    // before it.
    ASSERT_TRUE(source.WaitUntilLive());
    Tovra_Player& player = MakePlayer();
    ASSERT_TRUE(AddInputAndDevice(player, source.Url(), kSampleFloat32));
    // If mono samples were taken as left and right pairs, half as many frames would come out and
    // the 620 Hz tone would play at 1240 Hz; the frequency check at the end would catch that too.
    EXPECT_EQ(player.Inputs[0]->StreamData.ChannelCount, 1);
    player.Start(false, 0, false);
    const std::int64_t first = WaitForSound();
    ASSERT_GE(first, 0);
    std::this_thread::sleep_for(3s);
    player.Stop();
    ASSERT_TRUE(WaitUntil([&] { return LoopEnded(player); }, 3s));
    ExpectTone(first, 2.5, 620);
}

// With the tempo/pitch plugin on, every block goes to floats, through SoundTouch and back
// to the output's kind. Tempo 0.8 with rate 1.25 keeps the speed and raises the pitch.
TEST_F(EngineEnv, TheTempoPitchPluginShiftsThePitchAtTheSameSpeed) {
    // The expected tone is the source's frequency times the pitch value: 440 * 1.25 = 550 Hz for
    // the MP3 mount and 550 * 0.8 = 440 Hz for the AAC one. The two cases shift in opposite
    // directions and cover both sample kinds.
    const struct {
        const char* name;
        const char* mount;
        std::int32_t sampleKind;
        float tempo, pitch;
        double frequency;
    } cases[] = {
        {"mp3, float", "/tone.mp3", kSampleFloat32, 0.8f, 1.25f, 550},
        {"aac, 16-bit", "/tone.aac", kSampleInt16, 1.25f, 0.8f, 440},
    };
    const std::string lib = testenv::ExecutableDir() + "/lib/";
    // The library has to be loaded before a player can attach the plugin by its name; one load
    // serves both cases.
    ASSERT_EQ(LoadPluginLibrary("soundtouch", (lib + "libSoundTouchDll.so.1").c_str()), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases record into the same sink. Without this, the wait for sound would find the
        // tone of the case before.
        sink_->Clear();
        Tovra_Player& player = MakePlayer();
        ASSERT_TRUE(AddInputAndDevice(player, testenv::IcecastUrl(c.mount), c.sampleKind));
        const Tovra_Data& in = player.Inputs[0]->StreamData;
        // The plugin needs the stream's rate and channel count, which are known once the add has
        // succeeded. Tempo and pitch are set before the start, so that the first sound is already
        // shifted.
        ASSERT_EQ(player.AttachPlugin("soundtouch", in.SourceRate, in.ChannelCount), 0);
        player.SetTempoPitch(0, c.tempo, c.pitch, true);
        player.Start(false, 0, false);
        const std::int64_t first = WaitForSound();
        ASSERT_GE(first, 0);
        std::this_thread::sleep_for(3500ms);
        player.Stop();
        ASSERT_TRUE(WaitUntil([&] { return LoopEnded(player); }, 3s));
        ExpectTone(first, 3.0, c.frequency);
    }
}

TEST_F(EngineEnv, RecordingWritesACompleteWaveFileOfTheTone) {
    ScratchDir dir;
    const std::string path = dir.File("rec.wav");
    Tovra_Player& player = MakePlayer();
    ASSERT_TRUE(AddInputAndDevice(player, testenv::IcecastUrl("/tone.mp3"), kSampleInt16));
    const Tovra_Data& in = player.Inputs[0]->StreamData;
    // The file takes the source's own rate and channels. The result 1 is the index of this output;
    // the device output added before it has index 0.
    ASSERT_EQ(player.AddWaveFileOutput(path.c_str(), in.SourceRate, in.ChannelCount, kSampleInt16,
                                       16384, 0),
              1);
    player.Start(false, 0, false);
    ASSERT_GE(WaitForSound(), 0);
    std::this_thread::sleep_for(3s);
    player.Stop();
    // The file is read after the loop has ended, because its header sizes are completed when play
    // ends.
    ASSERT_TRUE(WaitUntil([&] { return LoopEnded(player); }, 3s));

    const std::vector<std::uint8_t> file = ReadFile(path);
    // A frame of 16-bit stereo is 4 bytes, so this asks for the 46-byte header and more than two
    // of the three seconds waited for.
    ASSERT_GT(file.size(), 46u + 2u * 44100u * 4u);
    // The RIFF size at offset 4 leaves out the first 8 bytes of the file; the data size at offset
    // 42 leaves out the whole 46-byte header. Both must match the real length.
    EXPECT_EQ(Le32(file, 4), file.size() - 8);
    EXPECT_EQ(Le32(file, 42), file.size() - 46);
    EXPECT_EQ((file.size() - 46) % 16384, 0u) << "one whole mpg123 block per round";
    const std::vector<std::int16_t> samples = WaveSamples(file);
    // The window is the second second of the recording, away from its start; 4.4 Hz is one percent
    // of the tone. Both channels are measured, so a swapped or empty one is noticed.
    EXPECT_NEAR(testenv::EstimateFrequency(samples, 2, 0, 44100, 44100, 44100), 440, 4.4);
    EXPECT_NEAR(testenv::EstimateFrequency(samples, 2, 1, 44100, 44100, 44100), 440, 4.4);
}

TEST_F(EngineEnv, PauseSilencesTheDeviceAndResumeContinues) {
    Tovra_Player& player = MakePlayer();
    ASSERT_TRUE(AddInputAndDevice(player, testenv::IcecastUrl("/tone.mp3"), kSampleFloat32));
    player.Start(false, 0, false);
    ASSERT_GE(WaitForSound(), 0);
    std::this_thread::sleep_for(1s);

    player.Pause();
    EXPECT_EQ(player.PlayState.load(), PlayStateCode::Paused);
    std::this_thread::sleep_for(1s); // what the device had taken still drains
    // Taken after the drain, so that sound already handed to the device does not count as sound
    // while paused.
    const std::size_t pausedFrom = CapturedFrames(*sink_);
    std::this_thread::sleep_for(1500ms);
    const std::vector<std::int16_t> paused =
        Slice(sink_->Samples(), pausedFrom, CapturedFrames(*sink_) - pausedFrom);
    // The sink goes on recording silence during the pause. Without this check an empty slice would
    // pass the silence test below.
    ASSERT_GT(paused.size() / 2, 44100u);
    EXPECT_EQ(testenv::FirstNonSilentFrame(paused, 2), -1) << "sound while paused";
    EXPECT_TRUE(player.Usable.load());

    // Taken before Resume, so the first new sound cannot fall ahead of the searched range.
    const std::size_t resumedFrom = CapturedFrames(*sink_);
    player.Resume();
    std::int64_t again = -1;
    ASSERT_TRUE(WaitUntil(
        [&] {
            // The slice begins at resumedFrom, so the index found counts from there; resumedFrom
            // is added back for the tone check at the end.
            again = testenv::FirstNonSilentFrame(
                Slice(sink_->Samples(), resumedFrom, CapturedFrames(*sink_) - resumedFrom), 2);
            return again >= 0;
        },
        5s));
    std::this_thread::sleep_for(2500ms);
    player.Stop();
    ASSERT_TRUE(WaitUntil([&] { return LoopEnded(player); }, 3s));
    ExpectTone(static_cast<std::int64_t>(resumedFrom) + again, 2.0, 440);
}

} // namespace
