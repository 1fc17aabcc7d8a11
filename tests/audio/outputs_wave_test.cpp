// WAV file outputs: the header the add writes, the sizes FinishWaveFile writes (also past
// what 32 bits can describe), the failure path of a file that cannot be made, and the
// writer of WAV-through-memory outputs.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/player.h"
#include "engine/wave_output.h"
#include "support/file_bytes.h"

namespace {

using testenv::Le16;
using testenv::Le32;
using testenv::ReadFile;

// Reads a four-character chunk tag. It checks no bounds, so callers first assert that the file is
// at least a whole header long.
std::string Text4(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
}

// A fresh folder per test, removed with what the test left in it.
class WaveOutput : public ::testing::Test {
protected:
    // mkdtemp replaces the six trailing X characters in place and creates the folder, so dir_ can
    // only be taken from pattern after the call succeeds.
    void SetUp() override {
        std::string base = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
        std::string pattern = base + "/lorvane-wave-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    // rmdir removes only an empty folder, so the files go first. Unlinking a name that was never
    // created just fails, which lets tests register files they expect not to exist. Outputs of
    // player_ may still have files open here, since the fixture's members are destroyed after
    // TearDown; POSIX allows unlinking an open file.
    void TearDown() override {
        for (const auto& file : files_) {
            unlink(file.c_str());
        }
        rmdir(dir_.c_str());
    }
    // The name is recorded when it is handed out, before any file exists, so cleanup also covers a
    // test that stops halfway.
    std::string Path(const std::string& name) {
        files_.push_back(dir_ + "/" + name);
        return files_.back();
    }

    std::string dir_;
    std::vector<std::string> files_;
    Tovra_Player player_;
};

// Rounding halves to even would turn 2.5 into 2 and -0.5 into 0; here they become 3 and -1. The
// last pair lies above the 32-bit range, so the result needs 64 bits.
TEST(RoundHalfAway, RoundsHalvesAwayFromZero) {
    const std::vector<std::pair<double, std::int64_t>> cases = {
        {2.5, 3},         {-2.5, -3},       {0.49, 0},  {-0.49, 0},
        {22050.5, 22051}, {48000.4, 48000}, {0.0, 0},   {-0.5, -1},
        {44100.0, 44100}, {1.5, 2},         {-1.5, -2}, {4294967296.5, 4294967297}};
    for (const auto& [x, expected] : cases) {
        EXPECT_EQ(RoundHalfAway(x), expected) << x;
    }
}

TEST_F(WaveOutput, HeaderFollowsSampleKindRateAndChannels) {
    struct Case {
        double rate;
        std::int32_t channels, kind;
        // storedKind is what the output keeps after defaults are applied: a requested -1 becomes
        // 2. blockAlign is channels × bits / 8, so six channels of 32 bits give 24.
        std::uint16_t tag, storedKind, bits, blockAlign;
        // The rate after rounding, used in the header and in the output alike: 22050.5 is stored
        // as 22051 and 48000.4 as 48000.
        std::uint32_t fileRate;
    };
    const std::vector<Case> cases = {
        {-1.0, -1, -1, 1, 2, 16, 4, 44100}, // the defaults
        {44100.0, 2, 2, 1, 2, 16, 4, 44100},  {44100.0, 2, 1, 1, 1, 32, 8, 44100},
        {44100.0, 2, 0, 3, 0, 32, 8, 44100},  {22050.5, 1, 2, 1, 2, 16, 2, 22051},
        {48000.4, 6, 0, 3, 0, 32, 24, 48000},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        // All cases share one player and their files stay open together, so each case needs its
        // own name.
        const std::string path = Path("kind" + std::to_string(i) + ".wav");
        const std::int32_t index =
            player_.AddWaveFileOutput(path.c_str(), c.rate, c.channels, c.kind, -1, 0);
        ASSERT_EQ(index, static_cast<std::int32_t>(i));

        const Tovra_OutStream& output = *player_.Outputs[i];
        const std::int32_t channels = c.channels == -1 ? 2 : c.channels;
        EXPECT_TRUE(output.StreamData.Enabled);
        EXPECT_EQ(output.StreamData.EndpointKind, kEndpointWaveFile);
        EXPECT_EQ(output.StreamData.SourceName, path);
        EXPECT_EQ(output.StreamData.ChannelCount, channels);
        EXPECT_EQ(output.StreamData.SampleKind, c.storedKind);
        EXPECT_EQ(output.StreamData.SampleRate, static_cast<double>(c.fileRate));
        // The default request is 65536 samples divided by the channels, rounded down. Six channels
        // give 10922 frames, and the sample buffer then holds 65532 values, not 65536.
        EXPECT_EQ(output.StreamData.RequestFrames, 65536 / channels);
        EXPECT_EQ(output.StreamData.Samples.size(),
                  static_cast<std::size_t>(channels * (65536 / channels)));
        EXPECT_EQ(output.WaveFile.WaveRate, c.fileRate);
        EXPECT_EQ(output.WaveFile.WaveBits, c.bits);
        EXPECT_EQ(output.WaveFile.FileKind, 0);

        ASSERT_NE(output.WaveFile.WaveStream, nullptr);
        // The header may still sit in the stream's buffer. ReadFile opens the file separately by
        // path, so without the flush it could see an empty file.
        std::fflush(output.WaveFile.WaveStream.get());
        const auto bytes = ReadFile(path);
        // 46 bytes are 12 for the RIFF start, 8 + 18 for the format chunk and 8 for the data
        // chunk's tag and size. Audio therefore begins at offset 46.
        ASSERT_EQ(bytes.size(), 46u);
        EXPECT_EQ(Text4(bytes, 0), "RIFF");
        // Both sizes, here and at offset 42, stay zero until FinishWaveFile fills them in.
        EXPECT_EQ(Le32(bytes, 4), 0u);
        EXPECT_EQ(Text4(bytes, 8), "WAVE");
        EXPECT_EQ(Text4(bytes, 12), "fmt ");
        // A format chunk of 18 bytes is the basic 16 plus a two-byte extension length, which is
        // the zero checked at offset 36.
        EXPECT_EQ(Le32(bytes, 16), 18u);
        EXPECT_EQ(Le16(bytes, 20), c.tag);
        EXPECT_EQ(Le16(bytes, 22), channels);
        EXPECT_EQ(Le32(bytes, 24), c.fileRate);
        // Bytes per second are the rounded rate times the block size: 48000 × 24 = 1152000 for the
        // six-channel case.
        EXPECT_EQ(Le32(bytes, 28), c.fileRate * c.blockAlign);
        EXPECT_EQ(Le16(bytes, 32), c.blockAlign);
        EXPECT_EQ(Le16(bytes, 34), c.bits);
        EXPECT_EQ(Le16(bytes, 36), 0u);
        EXPECT_EQ(Text4(bytes, 38), "data");
        EXPECT_EQ(Le32(bytes, 42), 0u);
    }
}

// Only the file kind differs between the two adds: 3 keeps the output disabled, while 7, like 0,
// opens a file and writes a header.
TEST_F(WaveOutput, FileKindThreeMakesNoFileAndOthersMakeOne) {
    const std::string none = Path("none.wav");
    const std::string seven = Path("seven.wav");
    EXPECT_EQ(player_.AddWaveFileOutput(none.c_str(), -1.0, -1, -1, 100, 3), 0);
    EXPECT_EQ(player_.AddWaveFileOutput(seven.c_str(), -1.0, -1, -1, 100, 7), 1);

    const Tovra_OutStream& disabled = *player_.Outputs[0];
    EXPECT_FALSE(disabled.StreamData.Enabled);
    EXPECT_EQ(disabled.StreamData.EndpointKind, -1);
    EXPECT_EQ(disabled.WaveFile.WaveStream, nullptr);
    // The requested frame count is stored even though the output is disabled.
    EXPECT_EQ(disabled.StreamData.RequestFrames, 100);
    struct stat info {};
    // stat returns 0 only when it finds the file, so a nonzero result is the wanted outcome.
    EXPECT_NE(stat(none.c_str(), &info), 0) << "fileKind 3 made a file";

    const Tovra_OutStream& seventh = *player_.Outputs[1];
    EXPECT_TRUE(seventh.StreamData.Enabled);
    EXPECT_EQ(seventh.StreamData.EndpointKind, kEndpointWaveFile);
    // Finishing closes the stream, so the file can be read back without a separate flush.
    FinishWaveFile(seventh.StreamData.SourceName, player_.Outputs[1]->WaveFile);
    EXPECT_EQ(ReadFile(seven).size(), 46u);
}

TEST_F(WaveOutput, FileThatCannotBeCreatedRaisesAndLeavesADisabledOutput) {
    const std::string missing = dir_ + "/no-such-folder/rec.wav";
    EXPECT_THROW(player_.AddWaveFileOutput(missing.c_str(), -1.0, -1, -1, -1, 0),
                 std::runtime_error);
    // The output is added before the file is opened, and the exception does not take it back.
    // Indexes given out later therefore count the failed slot too.
    ASSERT_EQ(player_.Outputs.size(), 1u);
    const Tovra_OutStream& failed = *player_.Outputs[0];
    EXPECT_FALSE(failed.StreamData.Enabled);
    EXPECT_EQ(failed.StreamData.EndpointKind, -1);
    EXPECT_EQ(failed.WaveFile.WaveStream, nullptr);

    // The next add gets the index after the failed one.
    const std::string good = Path("good.wav");
    EXPECT_EQ(player_.AddWaveFileOutput(good.c_str(), -1.0, -1, -1, -1, 0), 1);

    // A kind without a header is refused the same way rather than written wrongly.
    const std::string odd = Path("odd.wav");
    EXPECT_THROW(player_.AddWaveFileOutput(odd.c_str(), -1.0, -1, 3, -1, 0), std::runtime_error);
    EXPECT_FALSE(player_.Outputs[2]->StreamData.Enabled);
    EXPECT_EQ(player_.Outputs[2]->StreamData.EndpointKind, -1);
}

TEST_F(WaveOutput, FinishWritesTheSizesOfWhatWasWritten) {
    // The length of 3 shows that no pad byte is added after odd data: the file is 49 bytes, its
    // RIFF size 41 and its data size 3.
    for (const std::size_t dataBytes : {std::size_t{0}, std::size_t{16384}, std::size_t{3}}) {
        SCOPED_TRACE(dataBytes);
        const std::string path = Path("finish" + std::to_string(dataBytes) + ".wav");
        Tovra_Player player;
        ASSERT_EQ(player.AddWaveFileOutput(path.c_str(), -1.0, -1, -1, -1, 0), 0);
        WaveFileState& wave = player.Outputs[0]->WaveFile;
        const std::vector<std::uint8_t> payload(dataBytes, 0x5A);
        if (!payload.empty()) {
            // The payload goes straight into the stream, past the player, so the finished sizes
            // have to reflect the file rather than a count kept by the player.
            ASSERT_EQ(std::fwrite(payload.data(), 1, payload.size(), wave.WaveStream.get()),
                      payload.size());
        }

        FinishWaveFile(path, wave);

        EXPECT_EQ(wave.WaveStream, nullptr) << "the file stays open";
        const auto bytes = ReadFile(path);
        ASSERT_EQ(bytes.size(), 46 + dataBytes);
        // The RIFF size leaves out its own tag and size field, so it is the file length minus 8:
        // 16384 + 46 - 8 = 16422.
        EXPECT_EQ(Le32(bytes, 4), dataBytes + 38);
        EXPECT_EQ(Le32(bytes, 42), dataBytes);
        EXPECT_EQ(Le16(bytes, 20), 1u) << "finishing must not touch the format";
    }
}

// The header's 32-bit sizes cannot describe a file past 4 GiB; a wrapped size would claim
// a file of a few bytes. Sparse files keep this cheap.
TEST_F(WaveOutput, FinishSaturatesSizesPastFourGibibytes) {
    // The largest value an unsigned 32-bit size field can hold.
    constexpr std::int64_t kMax = 4294967295;
    struct Case {
        std::int64_t fileSize;
        std::uint32_t riffSize, dataSize;
    };
    // The RIFF size is the length minus 8 and the data size the length minus 46, each capped on
    // its own. At kMax + 9 the RIFF size would be kMax + 1 and wrap to 0, so it stays at kMax,
    // while the data size, kMax - 37, still fits.
    const std::vector<Case> cases = {
        {kMax + 8, 4294967295u, 4294967295u - 38}, // the longest file the RIFF size holds
        {kMax + 46, 4294967295u, 4294967295u},     // the longest the data size holds
        {kMax + 9, 4294967295u, 4294967295u - 37}, // one past: the RIFF size saturates
        {kMax + 100000, 4294967295u, 4294967295u}, // both saturate
        {std::int64_t{5} << 32, 4294967295u, 4294967295u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileSize);
        const std::string path = Path("big.wav");
        Tovra_Player player;
        ASSERT_EQ(player.AddWaveFileOutput(path.c_str(), -1.0, -1, -1, -1, 0), 0);
        WaveFileState& wave = player.Outputs[0]->WaveFile;
        // ftruncate works on the descriptor beneath the stream's buffer, so the header is written
        // out before the length changes.
        ASSERT_EQ(std::fflush(wave.WaveStream.get()), 0);
        // Extending a file this way leaves the stream's position just after the header, so
        // finishing must find the length from the end of the file, not from where the stream
        // stands.
        ASSERT_EQ(ftruncate(fileno(wave.WaveStream.get()), c.fileSize), 0)
            << "no sparse file of " << c.fileSize << " bytes here";

        FinishWaveFile(path, wave);

        // Only the header is read, because ReadFile would load more than 4 GiB into memory.
        const auto head = [&] {
            std::ifstream in(path, std::ios::binary);
            std::vector<std::uint8_t> bytes(46);
            in.read(reinterpret_cast<char*>(bytes.data()), 46);
            return bytes;
        }();
        EXPECT_EQ(Le32(head, 4), c.riffSize);
        EXPECT_EQ(Le32(head, 42), c.dataSize);
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_size, c.fileSize) << "finishing must not change the file's length";
        // Every case reuses the name, so the large file goes at once; TearDown's later attempt to
        // unlink it does no harm.
        unlink(path.c_str());
    }
}

// A state that never opened a stream is what a disabled output holds, so finishing has to accept
// it.
TEST_F(WaveOutput, FinishWithoutAFileDoesNothing) {
    WaveFileState none;
    EXPECT_NO_THROW(FinishWaveFile("", none));
}

// Two channels of 32 bits give a block of 8 bytes and 384000 bytes per second. With 16 bytes of
// audio the file is 62 bytes long and its RIFF size 54.
TEST_F(WaveOutput, WriteFromMemoryWritesAHeaderOnlyForFileKindZero) {
    WaveFileState wave;
    wave.WaveRate = 48000;
    wave.WaveBits = 32;
    wave.WaveChannels = 2;
    wave.WaveMemory = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

    wave.FileKind = 0;
    const std::string withHeader = Path("memory.wav");
    EXPECT_EQ(WriteWaveFromMemory(withHeader, wave), 0);
    auto bytes = ReadFile(withHeader);
    ASSERT_EQ(bytes.size(), 46u + 16u);
    EXPECT_EQ(Text4(bytes, 0), "RIFF");
    EXPECT_EQ(Le32(bytes, 4), 46u + 16u - 8u);
    EXPECT_EQ(Le16(bytes, 20), 1u); // always PCM
    EXPECT_EQ(Le32(bytes, 24), 48000u);
    EXPECT_EQ(Le32(bytes, 28), 48000u * 8u);
    EXPECT_EQ(Le16(bytes, 32), 8u);
    EXPECT_EQ(Text4(bytes, 38), "data");
    EXPECT_EQ(Le32(bytes, 42), 16u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 46, bytes.end()), wave.WaveMemory);

    // With any header left out, the file must equal the memory byte for byte, which also shows
    // that the first write left WaveMemory intact.
    wave.FileKind = -1;
    const std::string raw = Path("raw.bin");
    EXPECT_EQ(WriteWaveFromMemory(raw, wave), 0);
    EXPECT_EQ(ReadFile(raw), wave.WaveMemory);

    // The path's folder does not exist, and the failure is raised for a headerless file too.
    EXPECT_THROW(WriteWaveFromMemory(dir_ + "/missing/x.wav", wave), std::runtime_error);
}

} // namespace
