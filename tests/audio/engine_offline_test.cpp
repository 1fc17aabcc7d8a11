// The player engine without outside libraries or servers: level meters, player control
// and the pause gate on inputs without a decoder, the repeat rule, the slot a destroyed
// player frees, the pipe reader functions, and web inputs that fail before any stream.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "engine/level_meter.h"
#include "engine/pipe_reader.h"
#include "engine/player_loop.h"
#include "engine_test_support.h"
#include "platform/pipe_stream.h"

namespace {

using namespace enginetest;

// ---- Level meter -------------------------------------------------------------------------

void BlockOf16Bit(Tovra_Data& data, const std::vector<std::int16_t>& values) {
    data.SampleKind = kSampleInt16;
    data.Samples.assign((values.size() + 1) / 2, 0.0f);
    std::memcpy(data.Samples.data(), values.data(), values.size() * sizeof(std::int16_t));
}

void BlockOf32Bit(Tovra_Data& data, const std::vector<std::int32_t>& values) {
    data.SampleKind = kSampleInt32;
    data.Samples.assign(values.size(), 0.0f);
    std::memcpy(data.Samples.data(), values.data(), values.size() * sizeof(std::int32_t));
}

void BlockOfFloats(Tovra_Data& data, const std::vector<float>& values) {
    data.SampleKind = kSampleFloat32;
    data.Samples = values;
}

struct LevelCase {
    const char* name;
    void (*fill)(Tovra_Data&);
    std::int64_t readCount;
    std::int32_t divisor;
    float left, right;
};

const float kHalfPower = static_cast<float>(std::sqrt(0.5));
const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(LevelMeter, MeasuresEachSideByItsLargestMagnitude) {
    const LevelCase cases[] = {
        {"16-bit silence",
         [](Tovra_Data& d) {
             BlockOf16Bit(d, {0, 0, 0, 0});
         },
         4, 2, 0.0f, 0.0f},
        {"16-bit full scale negative",
         [](Tovra_Data& d) {
             BlockOf16Bit(d, {-32768, 0, 0, 0});
         },
         4, 2, 1.0f, 0.0f},
        {"16-bit half scale",
         [](Tovra_Data& d) {
             BlockOf16Bit(d, {16384, -16384, 0, 0});
         },
         4, 2, kHalfPower, kHalfPower},
        {"16-bit one value is fewer than a pair",
         [](Tovra_Data& d) {
             BlockOf16Bit(d, {100, 100});
         },
         1, 2, 1.0f, 1.0f},
        {"16-bit only the first ReadCount values",
         [](Tovra_Data& d) {
             BlockOf16Bit(d, {0, 0, 32767, 32767});
         },
         2, 2, 0.0f, 0.0f},
        {"16-bit mono is measured as pairs",
         [](Tovra_Data& d) {
             BlockOf16Bit(d, {16384, 0, 16384, 0});
         },
         4, 1, kHalfPower, 0.0f},
        {"32-bit silence",
         [](Tovra_Data& d) {
             BlockOf32Bit(d, {0, 0});
         },
         2, 2, 0.0f, 0.0f},
        {"32-bit extremes",
         [](Tovra_Data& d) {
             BlockOf32Bit(d, {INT32_MIN, 1 << 30});
         },
         2, 2, 1.0f, kHalfPower},
        {"32-bit fewer than a pair", [](Tovra_Data& d) { BlockOf32Bit(d, {5}); }, 1, 2, 1.0f, 1.0f},
        {"float silence",
         [](Tovra_Data& d) {
             BlockOfFloats(d, {0.0f, 0.0f, 0.0f, 0.0f});
         },
         8, 2, 0.0f, 0.0f},
        {"float examines ReadCount div divisor values",
         [](Tovra_Data& d) {
             BlockOfFloats(d, {0.25f, -0.25f, 1.0f, 1.0f});
         },
         4, 2, 0.5f, 0.5f},
        {"float NaN changes nothing",
         [](Tovra_Data& d) {
             BlockOfFloats(d, {kNaN, 0.25f, 0.0f, kNaN});
         },
         8, 2, 0.0f, 0.5f},
        {"float fewer than a pair",
         [](Tovra_Data& d) {
             BlockOfFloats(d, {0.0f, 0.0f});
         },
         2, 2, 1.0f, 1.0f},
        {"ReadCount past the block stays inside it",
         [](Tovra_Data& d) {
             BlockOf16Bit(d, {0, 0});
         },
         1000, 2, 0.0f, 0.0f},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.name);
        Tovra_Data data;
        c.fill(data);
        MeasureLevels(data, c.readCount, c.divisor);
        EXPECT_NEAR(data.PeakLeft.load(), c.left, 1e-6);
        EXPECT_NEAR(data.PeakRight.load(), c.right, 1e-6);
    }
}

// ---- Player control and the pause gate ---------------------------------------------------

// The process's address space in bytes, from /proc/self/status.
std::size_t AddressSpaceBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) {
            return static_cast<std::size_t>(std::stoull(line.substr(7))) * 1024;
        }
    }
    return 0;
}

TEST(PlayerControl, ANewPlayerHasNoThreadAndIgnoresPauseAndResume) {
    PlayerPtr player = NewPlayer();
    EXPECT_EQ(player->PlayState.load(), PlayStateCode::NeverStarted);
    EXPECT_TRUE(player->Usable.load());
    EXPECT_EQ(player->SlotIndex, -1);
    player->Pause();
    player->Resume();
    EXPECT_EQ(player->PlayState.load(), PlayStateCode::NeverStarted);
    EXPECT_FALSE(player->LoopThread);
}

TEST(PlayerControl, StopOnANeverStartedPlayerRunsItsLoopToTheEnd) {
    DirectPoster poster;
    std::atomic<int> rounds{0}, ends{0};
    PlayerPtr player = NewPlayer();
    player->Inputs.push_back(InputWithoutDecoder());
    player->OnLoopStart = [&] { ++rounds; };
    player->OnEnd = [&] { ++ends; };
    player->Stop();
    ASSERT_TRUE(player->LoopThread);
    ASSERT_TRUE(WaitUntil([&] { return LoopEnded(*player); }, 2s));
    EXPECT_EQ(player->PlayState.load(), PlayStateCode::Stopped);
    EXPECT_EQ(rounds.load(), 1); // one round that writes nothing, then the end of play
    EXPECT_EQ(ends.load(), 1);
}

TEST(PlayerControl, AnEndedPlayerIgnoresEveryOperation) {
    PlayerPtr player = NewPlayer();
    player->Inputs.push_back(InputWithoutDecoder());
    player->Start(false, 0, false);
    ASSERT_TRUE(WaitUntil([&] { return LoopEnded(*player); }, 2s));
    Tovra_Data& input = player->Inputs[0]->StreamData;
    input.SeekTarget.store(-1);

    player->Start(false, 5, false);
    player->Resume();
    player->Pause();
    player->Stop();
    player->Release();
    player->SetSeekTarget(0, 1234);
    player->SetInputMeterMode(0, MeterModeCode::Both);
    EXPECT_EQ(player->PlayState.load(), PlayStateCode::Stopped);
    EXPECT_EQ(player->RepeatCount.load(), 0);
    EXPECT_EQ(input.RunState.load(), RunStateCode::Ended);
    EXPECT_EQ(input.SeekTarget.load(), -1);
    EXPECT_EQ(input.MeterMode.load(), MeterModeCode::Off);
}

// Each round reads nothing, so each play of the input is one round.
TEST(PlayerControl, RepeatCountGivesTheNumberOfPlays) {
    const struct {
        std::int32_t repeatCount;
        int plays;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}};
    DirectPoster poster;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.repeatCount);
        std::atomic<int> rounds{0};
        PlayerPtr player = NewPlayer();
        player->Inputs.push_back(InputWithoutDecoder());
        player->OnLoopStart = [&] { ++rounds; };
        player->Start(false, c.repeatCount, false);
        ASSERT_TRUE(WaitUntil([&] { return LoopEnded(*player); }, 2s));
        EXPECT_EQ(rounds.load(), c.plays);
    }
}

TEST(PlayerControl, NegativeRepeatCountPlaysUntilStopAndRefusesAnotherStart) {
    DirectPoster poster;
    std::atomic<int> rounds{0};
    PlayerPtr player = NewPlayer();
    player->Inputs.push_back(InputWithoutDecoder());
    player->OnLoopStart = [&] { ++rounds; };
    player->Start(false, -1, false);
    ASSERT_TRUE(WaitUntil([&] { return rounds.load() > 50; }, 2s));
    player->Start(false, 0, false); // refused: repeats are pending
    EXPECT_EQ(player->RepeatCount.load(), -1);
    EXPECT_TRUE(player->Usable.load());
    player->Stop();
    EXPECT_TRUE(WaitUntil([&] { return LoopEnded(*player); }, 1s));
}

TEST(PlayerControl, AStartedPlayerGetsNoSecondThread) {
    PlayerPtr player = NewPlayer();
    player->Inputs.push_back(InputWithoutDecoder());
    player->Start(false, 0, true);
    const PlatformThread* first = player->LoopThread.get();
    player->Inputs[0]->StreamData.RunState.store(RunStateCode::Ended);
    player->Start(false, 0, true);
    EXPECT_EQ(player->LoopThread.get(), first);
    EXPECT_EQ(player->Inputs[0]->StreamData.RunState.load(), RunStateCode::Playing);
    EXPECT_EQ(player->PlayState.load(), PlayStateCode::Playing);
}

// A player started with KeepAfterEnd is not ended by the end of its input: it waits,
// paused, for a new Start; Release then ends it.
TEST(PlayerControl, KeepAfterEndWaitsForANewStart) {
    DirectPoster poster;
    std::atomic<int> ends{0};
    PlayerPtr player = NewPlayer();
    player->Inputs.push_back(InputWithoutDecoder());
    player->OnEnd = [&] { ++ends; };
    player->Start(true, 0, false);
    ASSERT_TRUE(WaitUntil([&] { return ends.load() == 1; }, 2s));
    EXPECT_TRUE(WaitUntil([&] { return player->PlayState.load() == PlayStateCode::Paused; }, 1s));
    EXPECT_TRUE(player->Usable.load());
    player->Start(true, 0, false);
    ASSERT_TRUE(WaitUntil([&] { return ends.load() == 2; }, 2s));
    EXPECT_TRUE(player->Usable.load());
    player->Release();
    EXPECT_TRUE(WaitUntil([&] { return LoopEnded(*player); }, 2s));
    EXPECT_EQ(ends.load(), 3);
}

// A Release that lands while the loop is turning the end of its stream into a pause (its
// OnEnd is posted then) finds PlayState 0 and so stops nothing itself: the loop must still
// end rather than wait for a Start that never comes.
TEST(PlayerControl, AReleaseDuringThePauseAfterTheEndStillEndsTheLoop) {
    DirectPoster poster;
    std::atomic<int> ends{0};
    std::atomic<bool> released{false};
    PlayerPtr player = NewPlayer();
    player->Inputs.push_back(InputWithoutDecoder());
    player->OnEnd = [&] {
        if (ends.fetch_add(1) == 0) { // the pause after the end, on the player thread
            WaitUntil([&] { return released.load(); }, 2s);
        }
    };
    player->Start(true, 0, false);
    ASSERT_TRUE(WaitUntil([&] { return ends.load() == 1; }, 2s));
    EXPECT_EQ(player->PlayState.load(), PlayStateCode::Stopped);
    player->Release();
    released = true;
    EXPECT_TRUE(WaitUntil([&] { return LoopEnded(*player); }, 2s)) << "the Release was lost";
    EXPECT_EQ(ends.load(), 2);
}

// A player whose thread cannot be made ends as a loop that met an error does: its outputs
// are finished (the WAV header gets the sizes of the empty file) and it no longer counts as
// usable, so a take-over or the shutdown frees it instead of waiting for a loop that never
// runs. The thread's stack is refused by a limit on the address space, in a child process.
int StartWithoutRoomForTheThread() {
    const std::string path = "/tmp/lorvane-no-thread-" + std::to_string(getpid()) + ".wav";
    bool ok = true;
    {
        PlayerPtr player = NewPlayer();
        player->Inputs.push_back(InputWithoutDecoder());
        ok = player->AddWaveFileOutput(path.c_str(), 44100, 2, kSampleInt16, 1024, 0) == 0;
        rlimit saved{};
        getrlimit(RLIMIT_AS, &saved);
        rlimit tight = saved;
        tight.rlim_cur = static_cast<rlim_t>(AddressSpaceBytes() + 1024 * 1024);
        ok = ok && setrlimit(RLIMIT_AS, &tight) == 0;
        player->Start(false, 0, false);
        setrlimit(RLIMIT_AS, &saved);
        ok = ok && player->LoopThread && !player->LoopThread->Started();
        ok = ok && !player->Usable.load() && player->PlayState.load() == PlayStateCode::Stopped;
    }
    const std::vector<std::uint8_t> file = ReadFile(path);
    unlink(path.c_str());
    return ok && file.size() == 46 && Le32(file, 4) == 38 ? 0 : 1;
}

TEST(PlayerControl, APlayerWhoseThreadCannotStartEndsAtOnce) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than such a limit leaves";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(StartWithoutRoomForTheThread()), ::testing::ExitedWithCode(0), "");
}

TEST(PauseGate, APausedStartReadsNothingUntilResume) {
    DirectPoster poster;
    std::atomic<int> rounds{0};
    PlayerPtr player = NewPlayer();
    player->Inputs.push_back(InputWithoutDecoder());
    player->OnLoopStart = [&] { ++rounds; };
    player->Start(false, -1, true);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(rounds.load(), 0);
    EXPECT_EQ(player->PlayState.load(), PlayStateCode::Playing);
    player->Resume();
    EXPECT_TRUE(WaitUntil([&] { return rounds.load() > 0; }, 1s));
}

// Each Pause must hold the loop, however it falls between the loop's gate passes.
TEST(PauseGate, EveryPauseHoldsTheLoopAndResumeReleasesIt) {
    DirectPoster poster;
    std::atomic<int> rounds{0};
    PlayerPtr player = NewPlayer();
    player->Inputs.push_back(InputWithoutDecoder());
    player->OnLoopStart = [&] { ++rounds; };
    player->Start(false, -1, false);
    for (int attempt = 0; attempt < 40; ++attempt) {
        SCOPED_TRACE(attempt);
        player->Pause();
        std::this_thread::sleep_for(20ms); // lets a round in progress reach its next pass
        const int held = rounds.load();
        std::this_thread::sleep_for(20ms);
        ASSERT_EQ(rounds.load(), held) << "the loop went on after a Pause";
        player->Resume();
        ASSERT_TRUE(WaitUntil([&] { return rounds.load() > held; }, 1s));
    }
    player->Stop();
    EXPECT_TRUE(WaitUntil([&] { return LoopEnded(*player); }, 1s));
}

TEST(PauseGate, StopReleasesAPausedPlayer) {
    PlayerPtr player = NewPlayer();
    player->Inputs.push_back(InputWithoutDecoder());
    player->Start(false, -1, false);
    player->Pause();
    EXPECT_EQ(player->PlayState.load(), PlayStateCode::Paused);
    player->Pause(); // a second Pause keeps it paused
    EXPECT_EQ(player->PlayState.load(), PlayStateCode::Paused);
    player->Stop();
    EXPECT_TRUE(WaitUntil([&] { return LoopEnded(*player); }, 1s));
}

// The wait for a loop's end runs out while the loop plays, and ends with the loop's end,
// well before its deadline.
TEST(PlayerLives, TheWaitForALoopEndsWithTheLoop) {
    PlayerPtr player = NewPlayer();
    player->Inputs.push_back(InputWithoutDecoder());
    player->Start(false, -1, false);
    EXPECT_FALSE(WaitForLoopsToEnd({player.get()}, PlayerLifeClock::now() + 50ms));
    player->Stop();
    const auto began = PlayerLifeClock::now();
    EXPECT_TRUE(WaitForLoopsToEnd({player.get()}, began + 60s));
    EXPECT_LT(PlayerLifeClock::now() - began, 5s);
    EXPECT_TRUE(LoopEnded(*player));
}

// Freeing a slot destroys a player that never ran and detaches one whose loop still runs;
// the detached player is destroyed once its loop has ended.
TEST(PlayerLives, FreeSlotDestroysOrDetaches) {
    ASSERT_TRUE(PlayerSlots.empty() && DetachedPlayers.empty());
    PlayerSlots.resize(2);
    PlayerSlots[0] = std::make_unique<Tovra_Player>();
    PlayerSlots[1] = std::make_unique<Tovra_Player>();
    Tovra_Player* running = PlayerSlots[1].get();
    running->SlotIndex = 1;
    running->Inputs.push_back(InputWithoutDecoder());
    running->Start(false, -1, false);

    FreeSlot(0);
    EXPECT_EQ(PlayerSlots[0], nullptr);
    EXPECT_TRUE(DetachedPlayers.empty());
    FreeSlot(1);
    EXPECT_EQ(PlayerSlots[1], nullptr);
    ASSERT_EQ(DetachedPlayers.size(), 1u);
    EXPECT_EQ(DetachedPlayers[0].get(), running);
    EXPECT_EQ(running->SlotIndex, -1);
    EXPECT_EQ(LivePlayers(), std::vector<Tovra_Player*>{running});

    running->Stop();
    ASSERT_TRUE(EndStoppedLoops({running}, 5s));
    DestroyEndedPlayers();
    EXPECT_TRUE(DetachedPlayers.empty());
    PlayerSlots.clear();
}

// ---- The WAV write of a round --------------------------------------------------------------

// The frames of a round are ReadCount div BytesPerSample of the last input, for every
// decoder; the file gets them as they are, each mono sample twice for a stereo file, or the
// right channel of a stereo block for a mono file. Output 1, which the input does not
// target, gets as many bytes of silence.
TEST(WaveWrite, WritesTheFramesOfTheLastInputsBlock) {
    enum Layout { AsIs, Twice, RightOnly };
    const struct {
        const char* name;
        std::int8_t decoder;
        std::int32_t kind;
        std::int32_t channels;
        std::uint8_t bytesPerSample;
        std::int64_t readCount;
        std::uint16_t fileChannels;
        std::size_t bytes;
        Layout layout;
    } cases[] = {
        {"mpg123, stereo, 16-bit, 16384 bytes read", kDecoderMpg123, kSampleInt16, 2, 2, 8192, 2,
         16384, AsIs},
        {"mpg123, stereo, float, 16384 bytes read", kDecoderMpg123, kSampleFloat32, 2, 4, 8192, 2,
         16384, AsIs},
        {"mpg123, stereo, 32-bit, 16384 bytes read", kDecoderMpg123, kSampleInt32, 2, 4, 8192, 2,
         16384, AsIs},
        {"opusfile, stereo, 16-bit, 960 frames", kDecoderOpusFile, kSampleInt16, 2, 1, 960, 2, 3840,
         AsIs},
        {"opusfile, mono, 16-bit, 960 frames, stereo file", kDecoderOpusFile, kSampleInt16, 1, 1,
         960, 2, 3840, Twice},
        {"opusfile, stereo, float, 960 frames, mono file", kDecoderOpusFile, kSampleFloat32, 2, 1,
         960, 1, 3840, RightOnly},
        {"fdk-aac, stereo, 16-bit, 6144 values", kDecoderFdkAac, kSampleInt16, 2, 2, 6144, 2, 12288,
         AsIs},
        {"fdk-aac, mono, 16-bit, 1024 values", kDecoderFdkAac, kSampleInt16, 1, 1, 1024, 1, 2048,
         AsIs},
    };
    constexpr std::size_t kElements = 16384;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t b = c.kind == kSampleInt16 ? 2 : 4;
        Tovra_Player player;
        auto input = std::make_unique<Tovra_InStream>();
        Tovra_Data& in = input->StreamData;
        in.Enabled = true;
        in.RunState.store(RunStateCode::Playing);
        in.EndpointKind = kEndpointWeb;
        in.DecoderKind = c.decoder;
        in.SampleKind = c.kind;
        in.ChannelCount = c.channels;
        in.BytesPerSample = c.bytesPerSample;
        in.ReadCount = c.readCount;
        in.TargetOutput = 0;
        in.Samples.assign(kElements, 0.0f);
        for (std::size_t v = 0; v < kElements * 4 / b; ++v) {
            if (c.kind == kSampleInt16) {
                Int16View(in.Samples)[v] = static_cast<std::int16_t>(v % 30000 + 1);
            } else if (c.kind == kSampleInt32) {
                Int32View(in.Samples)[v] = static_cast<std::int32_t>(v + 1) * 1000;
            } else {
                in.Samples[v] = static_cast<float>(v + 1) / 65536.0f;
            }
        }
        player.Inputs.push_back(std::move(input));
        for (int o = 0; o < 2; ++o) {
            auto output = std::make_unique<Tovra_OutStream>();
            Tovra_Data& out = output->StreamData;
            out.Enabled = true;
            out.EndpointKind = kEndpointWaveMemory;
            out.SampleKind = c.kind;
            out.ChannelCount = c.fileChannels;
            out.Samples.assign(kElements, 0.0f);
            output->WaveFile.WaveChannels = c.fileChannels;
            player.Outputs.push_back(std::move(output));
        }
        LoopRun run(player);
        RunOutputStep(run, 0);
        RunOutputStep(run, 1);

        const auto* source =
            reinterpret_cast<const std::uint8_t*>(player.Inputs[0]->StreamData.Samples.data());
        std::vector<std::uint8_t> expected;
        for (std::size_t j = 0; j < c.bytes / b; ++j) {
            const std::size_t from = c.layout == AsIs ? j : c.layout == Twice ? j / 2 : 2 * j + 1;
            expected.insert(expected.end(), source + from * b, source + (from + 1) * b);
        }
        EXPECT_EQ(player.Outputs[0]->WaveFile.WaveMemory, expected);
        EXPECT_EQ(player.Outputs[1]->WaveFile.WaveMemory, std::vector<std::uint8_t>(c.bytes, 0));
    }
}

// ---- The pipe reader functions -----------------------------------------------------------

class PipeReader : public ::testing::Test {
protected:
    void SetUp() override {
        int readFd = -1, writeFd = -1;
        ASSERT_TRUE(OpenPipe(readFd, writeFd));
        reader_ = std::make_unique<PipeReadStream>(readFd);
        writer_ = std::make_unique<PipeWriteStream>(writeFd);
    }
    void Write(std::size_t count) {
        std::vector<std::uint8_t> bytes(count);
        for (std::size_t i = 0; i < count; ++i) {
            bytes[i] = static_cast<std::uint8_t>(i);
        }
        ASSERT_TRUE(writer_->WriteAll(bytes.data(), bytes.size(), -1));
    }
    std::unique_ptr<PipeReadStream> reader_;
    std::unique_ptr<PipeWriteStream> writer_;
};

TEST_F(PipeReader, ReadGivesWhatArrivedAndZeroAtTheEnd) {
    Write(10);
    std::uint8_t buffer[64];
    EXPECT_EQ(PipeReaderRead(reader_.get(), buffer, sizeof buffer), 10);
    EXPECT_EQ(buffer[9], 9);
    writer_->Close();
    EXPECT_EQ(PipeReaderRead(reader_.get(), buffer, sizeof buffer), 0);
}

// mpg123 asks for the end of the file first: a pipe has none, so it must not be taken for a
// seekable file.
TEST_F(PipeReader, SeekSkipsForwardOnlyAndRefusesTheRest) {
    Write(100);
    EXPECT_EQ(PipeReaderSeek(reader_.get(), 0, SEEK_END), -1);
    EXPECT_EQ(PipeReaderSeek(reader_.get(), -128, SEEK_CUR), -1);
    EXPECT_EQ(PipeReaderSeek(reader_.get(), 30, SEEK_SET), 30);
    std::uint8_t next = 0;
    EXPECT_EQ(PipeReaderRead(reader_.get(), &next, 1), 1);
    EXPECT_EQ(next, 30);
    EXPECT_EQ(PipeReaderSeek(reader_.get(), 9, SEEK_CUR), 40);
    writer_->Close();
    EXPECT_EQ(PipeReaderSeek(reader_.get(), 500, SEEK_CUR), -1); // the stream ends first
}

// ---- Web inputs that fail before a stream --------------------------------------------------

TEST(WebInputFailure, NoUsableUrlFailsAtOnceAndLeavesNothing) {
    const int fdsBefore = testenv::OpenFdCount();
    const int threadsBefore = testenv::ThreadCount();
    PlayerPtr player = NewPlayer();
    const char* urls[] = {nullptr, "", " ", "http://127.0.0.1/a b.mp3"};
    for (const char* url : urls) {
        SCOPED_TRACE(url != nullptr ? url : "(null)");
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(player->AddWebInput(url, -1, -1, 16384, -1, true), -1);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
        EXPECT_TRUE(player->Inputs.empty());
    }
    EXPECT_EQ(player->AddWebInput("http://127.0.0.1/x.mp3", -1, -1, 0, -1, false), -1);
    EXPECT_TRUE(player->Inputs.empty());
    EXPECT_EQ(testenv::OpenFdCount(), fdsBefore);
    EXPECT_TRUE(WaitUntil([&] { return testenv::ThreadCount() == threadsBefore; }, 1s));
}

TEST(WebInputFailure, AServerThatRefusesFailsAndLeavesNothing) {
    const int fdsBefore = testenv::OpenFdCount();
    PlayerPtr player = NewPlayer();
    const std::string url =
        "http://127.0.0.1:" + std::to_string(testenv::RefusedPort()) + "/stream.mp3";
    EXPECT_EQ(player->AddWebInput(url.c_str(), -1, -1, 16384, -1, false), -1);
    EXPECT_TRUE(player->Inputs.empty());
    EXPECT_EQ(testenv::OpenFdCount(), fdsBefore);
}

// A process out of descriptors cannot make the pipe: the add fails cleanly.
TEST(WebInputFailure, APipeThatCannotBeOpenedFails) {
    PlayerPtr player = NewPlayer();
    // The same failure path once with descriptors to spare: UBSan's type check needs a pipe
    // of its own the first time it meets a class, and would find none below.
    ASSERT_EQ(player->AddWebInput(" ", -1, -1, 16384, -1, false), -1);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(testenv::OpenFdCount() + 8);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> fillers; // every descriptor number below the limit taken
    for (int fd = open("/dev/null", O_RDONLY); fd >= 0; fd = open("/dev/null", O_RDONLY)) {
        fillers.push_back(fd);
    }
    const std::int32_t result =
        player->AddWebInput("http://127.0.0.1/x.mp3", -1, -1, 16384, -1, false);
    for (const int fd : fillers) {
        close(fd);
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(player->Inputs.empty());
}

} // namespace
