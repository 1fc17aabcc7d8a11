#pragma once
// The per-stream record that every input and output carries, and the codes of its fields.
//
// Threads: a field that two threads touch while a player runs is atomic; the rest are
// written on the GUI thread before the player thread starts (the thread's creation orders
// them) or only ever by the player thread.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/sample_block.h"

constexpr std::int8_t kDecoderNone = -1;
constexpr std::int8_t kDecoderMpg123 = 1;
constexpr std::int8_t kDecoderFdkAac = 2;
constexpr std::int8_t kDecoderOpusFile = 4;

constexpr std::int8_t kEndpointWaveFile = 0;
constexpr std::int8_t kEndpointDevice = 1;
constexpr std::int8_t kEndpointWeb = 2;
constexpr std::int8_t kEndpointWaveMemory = 4;

// An input's RunState.
enum class RunStateCode : std::uint8_t {
    Ended = 0,
    Playing = 1,
    Paused = 2,
};

// A stream's MeterMode: when its levels are measured. Outputs know the first two modes.
enum class MeterModeCode : std::uint8_t {
    Off = 0,
    BeforeEffects = 1,
    AfterEffects = 2,
    Both = 3,
};

// The per-stream record of every input and output.
struct Tovra_Data {
    bool Enabled = false;
    std::int8_t EndpointKind = -1;
    bool CanSeek = false;
    std::atomic<RunStateCode> RunState{RunStateCode::Ended}; // GUI (Start) and player thread
    TDArFloat Samples;
    std::vector<std::uint8_t> FirstBytes;
    std::int32_t GainEffectIndex = -1;
    std::atomic<double> GainLeft{0.0}; // GUI writes at any time, player reads
    std::atomic<double> GainRight{0.0};
    std::uint8_t PositionMode = 0;
    std::atomic<MeterModeCode> MeterMode{MeterModeCode::Off}; // GUI writes at any time
    std::atomic<float> PeakLeft{0.0f};                        // player writes, GUI reads
    std::atomic<float> PeakRight{0.0f};
    std::uint8_t MeterHistoryMode = 0;
    std::int64_t RequestFrames = 0;
    std::int64_t ReadCount = 0;
    double SourceRate = 44100.0;
    double SampleRate = 44100.0;
    std::int32_t SampleKind = -1;
    std::int32_t ChannelCount = -1;
    void* DecoderHandle = nullptr;
    void* OpusHandle = nullptr;
    std::string SourceName;
    std::int8_t DecoderKind = -1;
    std::uint8_t BytesPerSample = 0;
    float Bpm = 0.0f;
    std::int32_t TargetOutput = -1;
    std::int32_t Position = 0;
    std::atomic<std::int32_t> SeekTarget{0}; // GUI and player thread
};

// Sets every field of data to its default.
void ResetStreamData(Tovra_Data& data);

// The frames of the block the last read left in an input's record. ReadCount counts in the
// decoder's terms, and the web input sets BytesPerSample so that their quotient is frames
// for every decoder:
//   mpg123    bytes delivered per channel  / bytes of a sample (2 for 16-bit, else 4)
//   fdk-aac   16-bit values of the block   / channel count
//   opusfile  frames per channel           / 1
inline std::int64_t BlockFrames(const Tovra_Data& data) {
    return data.BytesPerSample > 0 && data.ReadCount > 0 ? data.ReadCount / data.BytesPerSample : 0;
}
