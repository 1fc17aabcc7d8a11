#pragma once
// The device table: PortAudio's devices, scanned on the GUI thread.
//
// Threads: GUI thread only. ScanDevices and ResetDeviceLayer end PortAudio for a moment, so
// no device output may be open while they run.

#include <cstdint>
#include <vector>

#include "loader/device_infos.h"

extern std::vector<Tovra_DeviceInfos> DeviceTable;
extern std::int32_t DeviceCount;
extern std::int32_t DefaultInputDevice;
extern std::int32_t DefaultOutputDevice;

// "None", "Out", "In" or "In/Out".
std::string DeviceTypeText(std::int32_t maxInputChannels, std::int32_t maxOutputChannels);

// Ends and starts PortAudio again; its result, paNotInitialized without PortAudio.
std::int32_t ResetDeviceLayer();
// Fills the table anew; the count and default devices stay as they were when PortAudio
// lists no device.
void ScanDevices();
