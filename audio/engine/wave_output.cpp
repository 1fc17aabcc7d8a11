// WAV file outputs: the RIFF/WAVE writer of a player's recording.
//
// The GUI thread adds the output and writes the header (sizes 0) before the player
// starts; from Start on only the player thread touches the file: it appends the blocks
// and finishes the header with FinishWaveFile at the end of play.

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <sys/types.h>

#include "engine/player.h"
#include "engine/wave_output.h"

namespace {

constexpr std::uint16_t kWaveFormatPcm = 1;
constexpr std::uint16_t kWaveFormatIeeeFloat = 3;
constexpr std::uint32_t kFormatChunkSize = 18;
constexpr long kRiffSizeOffset = 4;
constexpr long kDataSizeOffset = 42;
constexpr std::int64_t kHeaderBytes = 46;
constexpr std::int64_t kRiffSizeBias = 8;

// The header's sizes are unsigned 32-bit: a longer file is described as the longest one
// the header can hold rather than with a wrapped, far too short size.
std::uint32_t HeaderSize(std::int64_t bytes) {
    if (bytes <= 0) {
        return 0;
    }
    if (bytes > std::int64_t{std::numeric_limits<std::uint32_t>::max()}) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(bytes);
}

void PutLe16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutLe32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// The 18 bytes of the format chunk's body.
std::array<std::uint8_t, kFormatChunkSize> FormatFields(std::uint16_t formatTag,
                                                        const WaveFileState& wave) {
    std::array<std::uint8_t, kFormatChunkSize> fields{};
    const auto blockAlign =
        static_cast<std::uint16_t>((std::uint32_t{wave.WaveChannels} * wave.WaveBits) / 8);
    PutLe16(&fields[0], formatTag);
    PutLe16(&fields[2], wave.WaveChannels);
    PutLe32(&fields[4], wave.WaveRate);
    PutLe32(&fields[8], wave.WaveRate * blockAlign);
    PutLe16(&fields[12], blockAlign);
    PutLe16(&fields[14], wave.WaveBits);
    PutLe16(&fields[16], 0); // no format extension
    return fields;
}

[[noreturn]] void ThrowFileError(const char* what, const std::string& path, int error) {
    throw std::runtime_error(std::string(what) + " \"" + path + "\": " + std::strerror(error));
}

FILE* CreateWaveFile(const std::string& path) {
    // A new empty file (an existing one is emptied), not inherited by started programs.
    FILE* file = std::fopen(path.c_str(), "wbe");
    if (file == nullptr) {
        ThrowFileError("Cannot create file", path, errno);
    }
    return file;
}

bool WriteBytes(FILE* file, const void* data, std::size_t count) {
    return count == 0 || std::fwrite(data, 1, count, file) == count;
}

bool WriteText4(FILE* file, const char* id) {
    return WriteBytes(file, id, 4);
}

bool WriteLe32(FILE* file, std::uint32_t value) {
    std::uint8_t bytes[4];
    PutLe32(bytes, value);
    return WriteBytes(file, bytes, sizeof bytes);
}

bool WriteLe32At(FILE* file, long offset, std::uint32_t value) {
    return fseeko(file, offset, SEEK_SET) == 0 && WriteLe32(file, value);
}

// The file's size, with everything written so far on disk.
std::int64_t FileSize(FILE* file) {
    if (std::fflush(file) != 0 || fseeko(file, 0, SEEK_END) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(ftello(file));
}

} // namespace

std::int64_t RoundHalfAway(double x) {
    if (std::isnan(x)) {
        return 0;
    }
    const double rounded = x >= 0.0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5);
    // Out-of-range rates have no meaning; keep the conversion defined.
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    if (rounded >= kLimit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (rounded < -kLimit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(rounded);
}

// Throws std::runtime_error when the file cannot be created or its header not written;
// the output then stays in Outputs, disabled, without a file.
std::int32_t Tovra_Player::AddWaveFileOutput(const char* filePath, double sampleRate,
                                             std::int32_t channels, std::int32_t sampleKind,
                                             std::int32_t blockFrames, std::int32_t fileKind) {
    Outputs.push_back(std::make_unique<Tovra_OutStream>());
    const auto index = static_cast<std::int32_t>(Outputs.size() - 1);
    Tovra_OutStream& output = *Outputs.back();
    Tovra_Data& data = output.StreamData;
    data.Enabled = false;
    data.SourceName = filePath != nullptr ? filePath : "";

    WaveFileState& wave = output.WaveFile;
    wave.WaveStream.reset();
    wave.WaveMemory.clear();
    wave.WaveError = 0;
    wave.WaveRate = 0;
    wave.WaveBits = 0;
    wave.WaveChannels = 0;
    wave.FileKind = 0;

    wave.WaveChannels = static_cast<std::uint16_t>(channels == -1 ? 2 : channels);
    data.ChannelCount = wave.WaveChannels;

    // No channels leave nothing to divide the default block among.
    const std::int64_t defaultFrames = data.ChannelCount > 0 ? 65536 / data.ChannelCount : 0;
    data.RequestFrames = blockFrames == -1 ? defaultFrames : blockFrames;
    const std::int64_t elements = std::int64_t{data.ChannelCount} * data.RequestFrames;
    data.Samples.assign(static_cast<std::size_t>(elements > 0 ? elements : 0), 0.0f);

    switch (sampleKind) {
    case -1:
    case kSampleInt16:
        data.SampleKind = kSampleInt16;
        wave.WaveBits = 16;
        break;
    case kSampleInt32:
        data.SampleKind = kSampleInt32;
        wave.WaveBits = 32;
        break;
    case kSampleFloat32:
        data.SampleKind = kSampleFloat32;
        wave.WaveBits = 32;
        break;
    default:
        // There is no header for other kinds: refuse rather than write a file whose
        // header does not describe its data.
        throw std::runtime_error("Unsupported sample kind for a WAV file: " +
                                 std::to_string(sampleKind));
    }

    wave.WaveRate =
        sampleRate == -1.0 ? 44100u : static_cast<std::uint32_t>(RoundHalfAway(sampleRate));
    data.SampleRate = static_cast<double>(static_cast<std::int32_t>(wave.WaveRate));

    if (fileKind == 3) {
        return index; // no file: the output stays disabled and is never written
    }

    wave.WaveStream.reset(CreateWaveFile(data.SourceName));
    data.EndpointKind = kEndpointWaveFile;
    FILE* file = wave.WaveStream.get();

    const std::uint16_t formatTag =
        data.SampleKind == kSampleFloat32 ? kWaveFormatIeeeFloat : kWaveFormatPcm;
    const auto fields = FormatFields(formatTag, wave);
    const bool written = WriteText4(file, "RIFF") && WriteLe32(file, 0) &&
                         WriteText4(file, "WAVE") && WriteText4(file, "fmt ") &&
                         WriteLe32(file, kFormatChunkSize) &&
                         WriteBytes(file, fields.data(), fields.size()) &&
                         WriteText4(file, "data") && WriteLe32(file, 0) && std::fflush(file) == 0;
    if (!written) {
        const int error = errno;
        wave.WaveStream.reset();
        data.EndpointKind = -1;
        ThrowFileError("Cannot write the header of", data.SourceName, error);
    }

    data.Enabled = true;
    return index;
}

// Player thread, once at the end of play. Throws std::runtime_error when the sizes
// cannot be written; the file is closed either way.
void FinishWaveFile(const std::string& filePath, WaveFileState& waveFile) {
    (void)filePath;
    if (!waveFile.WaveStream) {
        return;
    }
    FILE* file = waveFile.WaveStream.get();
    const std::int64_t size = FileSize(file);
    bool written = size >= 0 &&
                   WriteLe32At(file, kRiffSizeOffset, HeaderSize(size - kRiffSizeBias)) &&
                   WriteLe32At(file, kDataSizeOffset, HeaderSize(size - kHeaderBytes)) &&
                   std::fflush(file) == 0;
    int error = errno;
    if (std::fclose(waveFile.WaveStream.release()) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        throw std::runtime_error(std::string("Cannot finish the WAV file: ") +
                                 std::strerror(error));
    }
}

// Player thread, at the end of play of a WAV-through-memory output. Returns 0, or 6 / 7
// when the header could not be written; throws std::runtime_error on any other error.
std::uint16_t WriteWaveFromMemory(const std::string& filePath, WaveFileState& waveFile) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(CreateWaveFile(filePath), &std::fclose);
    // Unbuffered, so that each header step reports its own failure.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    std::uint16_t result = 0;
    const bool withHeader = waveFile.FileKind == 0;
    if (withHeader) {
        const auto fields = FormatFields(kWaveFormatPcm, waveFile);
        if (!(WriteText4(file.get(), "RIFF") && WriteLe32(file.get(), 0) &&
              WriteText4(file.get(), "WAVE") && WriteText4(file.get(), "fmt ") &&
              WriteLe32(file.get(), kFormatChunkSize) &&
              WriteBytes(file.get(), fields.data(), fields.size()))) {
            result = 6;
        }
        const auto memoryBytes = static_cast<std::int64_t>(waveFile.WaveMemory.size());
        if (!(WriteText4(file.get(), "data") && WriteLe32(file.get(), HeaderSize(memoryBytes)))) {
            result = 7;
        }
    }
    if (!WriteBytes(file.get(), waveFile.WaveMemory.data(), waveFile.WaveMemory.size())) {
        ThrowFileError("Cannot write", filePath, errno);
    }
    if (withHeader) {
        const std::int64_t size = FileSize(file.get());
        if (size < 0 ||
            !WriteLe32At(file.get(), kRiffSizeOffset, HeaderSize(size - kRiffSizeBias))) {
            ThrowFileError("Cannot write the header of", filePath, errno);
        }
    }
    if (std::fclose(file.release()) != 0) {
        ThrowFileError("Cannot close", filePath, errno);
    }
    return result;
}
