// How play ends: Stop while the reader streams, Stop while a read blocks on a stalled
// server, the server ending the stream, an error inside the loop; what the end of play
// leaves behind (descriptors, threads, WAV headers); and the outputs' stages and silence.

#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "engine_env_fixture.h"

namespace {

using namespace enginetest;

std::string FakeRoute(const std::string& path, const std::string& contentType,
                      const std::string& bodyKeys) {
    return "{\"" + path + "\": {\"headers\": [[\"Content-Type\", \"" + contentType + "\"]], " +
           bodyKeys + "}}";
}

TEST_F(EngineEnv, StopEndsPlayWhileTheReaderStreams) {
    Tovra_Player& player = MakePlayer();
    ASSERT_TRUE(AddInputAndDevice(player, testenv::IcecastUrl("/tone.opus"), kSampleFloat32));
    player.Start(false, 0, false);
    ASSERT_GE(WaitForSound(), 0);
    ASSERT_TRUE(player.Inputs[0]->WebReader->ReaderActive.load());
    player.Stop();
    EXPECT_TRUE(WaitUntil([&] { return LoopEnded(player); }, 1s));
    const Tovra_InStream& input = *player.Inputs[0];
    ASSERT_TRUE(input.WebReader) << "the ended reader stays readable for the GUI thread";
    EXPECT_FALSE(input.WebReader->ReaderActive.load());
    EXPECT_FALSE(input.PipeReadStream_);
    EXPECT_FALSE(input.PipeWriteStream_);
    EXPECT_EQ(input.StreamData.OpusHandle, nullptr);
    EXPECT_EQ(player.Outputs[0]->StreamData.DecoderHandle, nullptr);
}

// A server that sends a little and then stalls without closing: once the buffered audio is
// played the loop blocks in a read from the pipe, and a Stop can only take effect when that
// read returns, that is when the transfer ends.
class StalledServer : public EngineEnv {
protected:
    void StartPlayingUntilTheReadBlocks() {
        server_ = std::make_unique<testenv::FakeHttpServer>(
            FakeRoute("/stall.mp3", "audio/mpeg",
                      "\"body_file\": \"" + testenv::FixturePath("tone440_10s.mp3") +
                          "\", \"stall_after\": 40000"));
        player_ = &MakePlayer();
        ASSERT_TRUE(AddInputAndDevice(*player_, server_->Url("/stall.mp3"), kSampleInt16));
        player_->Start(false, 0, false);
        ASSERT_GE(WaitForSound(), 0);
        std::this_thread::sleep_for(3s); // 40000 bytes are 2.5 s: the read waits by now
        const auto stopping = std::chrono::steady_clock::now();
        player_->Stop();
        EXPECT_LT(std::chrono::steady_clock::now() - stopping, 100ms) << "Stop must not wait";
        std::this_thread::sleep_for(200ms);
        ASSERT_TRUE(player_->Usable.load()) << "the read should still block";
    }
    std::unique_ptr<testenv::FakeHttpServer> server_;
    Tovra_Player* player_ = nullptr;
};

TEST_F(StalledServer, StopTakesEffectWhenStopReadingEndsTheTransfer) {
    StartPlayingUntilTheReadBlocks();
    ASSERT_FALSE(HasFatalFailure());
    player_->Inputs[0]->WebReader->StopReading(); // closes the pipe's write end
    const auto stalled = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitUntil([&] { return LoopEnded(*player_); }, 1s));
    EXPECT_LT(std::chrono::steady_clock::now() - stalled, 1s);
}

TEST_F(StalledServer, StopTakesEffectWhenTheReaderTimesOut) {
    StartPlayingUntilTheReadBlocks();
    ASSERT_FALSE(HasFatalFailure());
    // The reader gives up once no byte has come for its time-out (5 s, measured by the
    // transfer's speed over the last seconds): well within 15 s.
    EXPECT_TRUE(WaitUntil([&] { return LoopEnded(*player_); }, 15s));
}

TEST_F(EngineEnv, PlayReleasesEveryDescriptorAndThreadItOpened) {
    auto cycle = [&] {
        PlayerPtr player = NewPlayer();
        ASSERT_TRUE(AddInputAndDevice(*player, testenv::IcecastUrl("/tone.mp3"), kSampleInt16));
        player->Start(false, 0, false);
        std::this_thread::sleep_for(200ms);
        player->Stop();
        ASSERT_TRUE(WaitUntil([&] { return LoopEnded(*player); }, 3s));
    };
    // PortAudio and PulseAudio keep some threads and descriptors from their first stream on.
    cycle();
    const int fds = testenv::OpenFdCount();
    const int threads = testenv::ThreadCount();
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        cycle();
        ASSERT_FALSE(HasFatalFailure());
    }
    EXPECT_EQ(testenv::OpenFdCount(), fds);
    EXPECT_TRUE(WaitUntil([&] { return testenv::ThreadCount() <= threads; }, 2s))
        << testenv::ThreadCount() << " threads, " << threads << " before";
}

// Icecast closes its listeners when the source ends: play ends by itself, the recording is
// complete, and the ICY title the station sent was handed out on the way.
TEST_F(EngineEnv, TheServerEndingTheStreamEndsPlayAndCompletesTheRecording) {
    const std::string mount = "/ending-" + std::to_string(getpid()) + ".mp3";
    testenv::IcecastSource source(mount, testenv::IcecastSource::Format::Mp3, 500, 7);
    ASSERT_TRUE(source.WaitUntilLive());
    ASSERT_TRUE(testenv::SetIcecastTitle(mount, "Engine Title"));
    ScratchDir dir;
    const std::string path = dir.File("ending.wav");
    Tovra_Player& player = MakePlayer();
    ASSERT_TRUE(AddInputAndDevice(player, source.Url(), kSampleInt16, true));
    ASSERT_EQ(player.AddWaveFileOutput(path.c_str(), 44100, 2, kSampleInt16, 16384, 0), 1);
    player.Start(false, 0, false);
    ASSERT_TRUE(WaitUntil([&] { return LoopEnded(player); }, 20s)) << "play did not end";

    const std::vector<std::uint8_t> file = ReadFile(path);
    ASSERT_GT(file.size(), 46u + 44100u * 4u);
    EXPECT_EQ(Le32(file, 4), file.size() - 8);
    EXPECT_EQ(Le32(file, 42), file.size() - 46);
    EXPECT_NEAR(testenv::EstimateFrequency(WaveSamples(file), 2, 0, 22050, 22050, 44100), 500, 5);

    Tovra_InStream& input = *player.Inputs[0];
    std::lock_guard<std::mutex> lock(input.IcyMutex);
    EXPECT_TRUE(input.IcyTextSet);
    EXPECT_NE(input.IcyText.find("StreamTitle='Engine Title'"), std::string::npos) << input.IcyText;
}

// A station that sends its stream in real time and then ends it: everything that arrived
// is played and recorded, although the pipe still held seconds of it when the server closed
// (the add waited before it began to read). The second half is another tone, so the end is
// seen to be there.
struct EndedStream {
    const char* name;
    const char* file;
    double seconds;
    double rate;
};

void PrintTo(const EndedStream& c, std::ostream* os) {
    *os << c.file;
}

class EndedStreamPlays : public EngineEnv, public ::testing::WithParamInterface<EndedStream> {};

TEST_P(EndedStreamPlays, ToItsLastSecondAndIsRecordedWhole) {
    const EndedStream& c = GetParam();
    const auto bytesPerSecond = static_cast<std::uintmax_t>(
        static_cast<double>(std::filesystem::file_size(testenv::FixturePath(c.file))) / c.seconds);
    const std::string url = testenv::NginxUrl(std::string("/paced/") + c.file +
                                              "?rate=" + std::to_string(bytesPerSecond));
    ScratchDir dir;
    const std::string path = dir.File("tail.wav");
    Tovra_Player& player = MakePlayer();
    ASSERT_TRUE(AddInputAndDevice(player, url, kSampleInt16, true));
    const Tovra_Data& in = player.Inputs[0]->StreamData;
    ASSERT_EQ(in.SourceRate, c.rate);
    ASSERT_EQ(player.AddWaveFileOutput(path.c_str(), in.SourceRate, in.ChannelCount, kSampleInt16,
                                       16384, 0),
              1);
    player.Start(false, 0, false);
    ASSERT_TRUE(WaitUntil([&] { return LoopEnded(player); }, 30s)) << "play did not end";

    const std::vector<std::int16_t> samples = WaveSamples(ReadFile(path));
    const auto rate = static_cast<std::size_t>(c.rate);
    const double recorded = static_cast<double>(samples.size() / 2) / c.rate;
    EXPECT_NEAR(recorded, c.seconds, 0.15) << "seconds recorded";
    ASSERT_GT(recorded, 2.0);
    EXPECT_NEAR(testenv::EstimateFrequency(samples, 2, 0, rate / 2, rate, rate), 440, 4.4);
    const auto lastSecond = static_cast<std::size_t>((recorded - 1.2) * c.rate);
    EXPECT_NEAR(testenv::EstimateFrequency(samples, 2, 0, lastSecond, rate, rate), 880, 8.8);
}

INSTANTIATE_TEST_SUITE_P(Engine, EndedStreamPlays,
                         ::testing::Values(EndedStream{"Mp3", "two_tones_6s.mp3", 6.0, 44100},
                                           EndedStream{"Opus", "two_tones_10s.opus", 10.0, 48000}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

std::atomic<int> blocksBeforeFailure{0};

TDArFloat FailOnFifthBlock(Tovra_Data& data, void** /*analyzer*/) {
    if (blocksBeforeFailure.fetch_add(1) == 4) {
        throw std::runtime_error("stage failed");
    }
    return std::move(data.Samples);
}

// An error inside a round ends play like a Stop: devices, decoder, reader and pipe are
// closed, and the WAV header describes what was written before it.
TEST_F(EngineEnv, AnErrorInAStageRunsTheEndOfPlay) {
    ScratchDir dir;
    const std::string path = dir.File("failed.wav");
    Tovra_Player& player = MakePlayer();
    ASSERT_TRUE(AddInputAndDevice(player, testenv::IcecastUrl("/tone.mp3"), kSampleInt16));
    ASSERT_EQ(player.AddWaveFileOutput(path.c_str(), 44100, 2, kSampleInt16, 16384, 0), 1);
    blocksBeforeFailure = 0;
    ASSERT_EQ(player.AttachOutputEffect(1, nullptr, &FailOnFifthBlock, nullptr, {}), 0);
    player.Start(false, 0, false);
    ASSERT_TRUE(WaitUntil([&] { return LoopEnded(player); }, 5s));
    EXPECT_EQ(player.PlayState.load(), PlayStateCode::Stopped);

    const std::vector<std::uint8_t> file = ReadFile(path);
    EXPECT_EQ(file.size(), 46u + 4u * 16384u) << "four whole blocks before the failing one";
    EXPECT_EQ(Le32(file, 4), file.size() - 8);
    EXPECT_EQ(Le32(file, 42), file.size() - 46);
    EXPECT_FALSE(player.Inputs[0]->WebReader->ReaderActive.load());
    EXPECT_FALSE(player.Inputs[0]->PipeReadStream_);
    EXPECT_EQ(player.Inputs[0]->StreamData.DecoderHandle, nullptr);
    EXPECT_EQ(player.Outputs[0]->StreamData.DecoderHandle, nullptr);
}

TDArFloat SetEveryValueTo1000(Tovra_Data& data, void** /*analyzer*/) {
    auto* values = reinterpret_cast<std::int16_t*>(data.Samples.data());
    for (std::size_t v = 0; v < data.Samples.size() * 2; ++v) {
        values[v] = 1000;
    }
    return std::move(data.Samples);
}

// Output 0 is targeted by no input: it still gets a block per round, of silence. Output 1
// has a gain of 0 and then a stage of its own: the stage runs after the gain.
TEST_F(EngineEnv, OutputsWriteSilenceWhenUntargetedAndRunStagesInOrder) {
    ScratchDir dir;
    const std::string silent = dir.File("silent.wav");
    const std::string staged = dir.File("staged.wav");
    Tovra_Player& player = MakePlayer();
    ASSERT_EQ(player.AddWaveFileOutput(silent.c_str(), 44100, 2, kSampleInt16, 16384, 0), 0);
    ASSERT_EQ(player.AddWaveFileOutput(staged.c_str(), 44100, 2, kSampleInt16, 16384, 0), 1);
    ASSERT_EQ(player.AttachOutputGain(1, 0.0, 0.0), 0);
    ASSERT_EQ(player.AttachOutputEffect(1, nullptr, &SetEveryValueTo1000, nullptr, {}), 1);
    ASSERT_EQ(player.AddWebInput(testenv::IcecastUrl("/tone.mp3").c_str(), 2, kSampleInt16, 16384,
                                 -1, false),
              0);
    ASSERT_EQ(player.AddDeviceOutput(-1, -1.0, 44100, 2, kSampleInt16, 16384, -1), 2);
    player.Start(false, 0, false);
    ASSERT_GE(WaitForSound(), 0);
    std::this_thread::sleep_for(1s);
    player.Stop();
    ASSERT_TRUE(WaitUntil([&] { return LoopEnded(player); }, 3s));

    const std::vector<std::uint8_t> silence = ReadFile(silent);
    ASSERT_GT(silence.size(), 46u);
    EXPECT_EQ((silence.size() - 46) % 16384, 0u) << "the frames of the input's block";
    for (const std::int16_t value : WaveSamples(silence)) {
        ASSERT_EQ(value, 0);
    }
    const std::vector<std::uint8_t> stagedFile = ReadFile(staged);
    EXPECT_EQ(stagedFile.size(), silence.size());
    for (const std::int16_t value : WaveSamples(stagedFile)) {
        ASSERT_EQ(value, 1000);
    }
}

// An Opus input honours its target output like the other formats: output 0 records the
// tone, output 1, which no input targets, records silence of the same length.
TEST_F(EngineEnv, AnOpusInputIsMixedOnlyIntoItsTargetOutput) {
    ScratchDir dir;
    const std::string targeted = dir.File("targeted.wav");
    const std::string untargeted = dir.File("untargeted.wav");
    Tovra_Player& player = MakePlayer();
    ASSERT_EQ(player.AddWaveFileOutput(targeted.c_str(), 48000, 2, kSampleInt16, 16384, 0), 0);
    ASSERT_EQ(player.AddWaveFileOutput(untargeted.c_str(), 48000, 2, kSampleInt16, 16384, 0), 1);
    ASSERT_EQ(player.AddWebInput(testenv::IcecastUrl("/tone.opus").c_str(), 0, kSampleInt16, 16384,
                                 -1, false),
              0);
    player.Start(false, 0, false);
    std::this_thread::sleep_for(1500ms);
    player.Stop();
    ASSERT_TRUE(WaitUntil([&] { return LoopEnded(player); }, 3s));

    const std::vector<std::uint8_t> tone = ReadFile(targeted);
    ASSERT_GT(tone.size(), 46u + 48000u * 4u) << "at least a second recorded";
    EXPECT_NEAR(testenv::EstimateFrequency(WaveSamples(tone), 2, 0, 4800, 24000, 48000), 660, 6.6);
    const std::vector<std::uint8_t> silence = ReadFile(untargeted);
    EXPECT_EQ(silence.size(), tone.size());
    for (const std::int16_t value : WaveSamples(silence)) {
        ASSERT_EQ(value, 0);
    }
}

} // namespace
