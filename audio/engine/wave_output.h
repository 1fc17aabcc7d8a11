#pragma once
// WAV outputs: the writer's state of an output and the header's finishing steps.
//
// The GUI thread adds the output and writes the header (sizes 0) before the player starts;
// from Start on only the player thread touches the file.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// The WAV writer's state of an output.
struct WaveFileState {
    std::int16_t WaveError = 0;
    std::uint32_t WaveRate = 44100;
    std::uint16_t WaveBits = 32;
    std::uint16_t WaveChannels = 2;
    std::int8_t FileKind = -1;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> WaveStream{nullptr, &std::fclose};
    std::vector<std::uint8_t> WaveMemory; // WAV-through-memory outputs only
};

// A double rounded to a 64-bit integer, halves away from zero (sample rates given as doubles).
std::int64_t RoundHalfAway(double x);
// Player thread, once at the end of play: writes the sizes of what was written and closes
// the file. Throws std::runtime_error when the sizes cannot be written.
void FinishWaveFile(const std::string& filePath, WaveFileState& waveFile);
// Player thread, at the end of play of a WAV-through-memory output: 0, or 6 / 7 when the
// header could not be written; throws std::runtime_error on any other error.
std::uint16_t WriteWaveFromMemory(const std::string& filePath, WaveFileState& waveFile);
