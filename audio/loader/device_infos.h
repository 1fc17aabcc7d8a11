#pragma once
// One entry of the device table: a PortAudio device as the window's output menu shows it.

#include <cstdint>
#include <string>

struct Tovra_DeviceInfos {
    std::int32_t Number = 0;
    std::string NameText;
    std::string TypeText; // "None", "Out", "In" or "In/Out"
    bool IsDefaultInput = false;
    bool IsDefaultOutput = false;
    std::int32_t MaxInputChannels = 0;
    std::int32_t MaxOutputChannels = 0;
    double DefaultSampleRate = 0.0;
    double HighInputLatency = 0.0;
    double LowInputLatency = 0.0;
    double HighOutputLatency = 0.0;
    double LowOutputLatency = 0.0;
    std::string HostApiText;
};
