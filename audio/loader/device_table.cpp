// The device table: PortAudio's devices as the window's output menu shows them.
//
// Threads: GUI thread only. ScanDevices and ResetDeviceLayer end PortAudio for a moment, so
// no device output may be open while they run.

#include "loader/device_table.h"
#include "bindings/portaudio_binding.h"

// Rebuilds a list of audio devices by restarting PortAudio, which enumerates the hardware when it
// initialises, and copying each device's record into plain values and strings. A scan empties the
// table, restarts the layer, reads the default device numbers and only then describes the devices,
// because each description is compared with those defaults. The count is written last, so a scan
// that returns early leaves an empty table and a count of 0.
std::vector<Tovra_DeviceInfos> DeviceTable;
std::int32_t DeviceCount = 0;
// -1 equals paNoDevice; device numbers start at 0, so no entry is marked as default while it
// stands.
std::int32_t DefaultInputDevice = -1;
std::int32_t DefaultOutputDevice = -1;

// Only zero or nonzero matters: 2 inputs and 0 outputs give "In", 0 and 2 give "Out".
std::string DeviceTypeText(std::int32_t maxInputChannels, std::int32_t maxOutputChannels) {
    const bool hasInput = maxInputChannels != 0;
    const bool hasOutput = maxOutputChannels != 0;
    if (hasInput && hasOutput) {
        return "In/Out";
    }
    if (hasInput) {
        return "In";
    }
    if (hasOutput) {
        return "Out";
    }
    return "None";
}

std::int32_t ResetDeviceLayer() {
    // Without PortAudio there is no device layer to reset.
    if (!PortAudioLib.IsOpen() || PortAudioApi.Pa_Terminate == nullptr ||
        PortAudioApi.Pa_Initialize == nullptr) {
        return paNotInitialized;
    }
    PortAudioApi.Pa_Terminate();
    return PortAudioApi.Pa_Initialize();
}

namespace {
// The table needs its own copy, since PortAudio owns these strings and they do not outlive
// Pa_Terminate.
std::string CopyText(const char* text) {
    return text == nullptr ? std::string() : text;
}

Tovra_DeviceInfos DescribeDevice(PaDeviceIndex device) {
    Tovra_DeviceInfos entry;
    entry.Number = device;
    entry.IsDefaultInput = device == DefaultInputDevice;
    entry.IsDefaultOutput = device == DefaultOutputDevice;
    const PaDeviceInfo* info = PortAudioApi.Pa_GetDeviceInfo(device);
    // Without a record the entry keeps its number and zero channels, so its type becomes "None".
    if (info != nullptr) {
        entry.NameText = CopyText(info->name);
        entry.MaxInputChannels = info->maxInputChannels;
        entry.MaxOutputChannels = info->maxOutputChannels;
        entry.DefaultSampleRate = info->defaultSampleRate;
        entry.HighInputLatency = info->defaultHighInputLatency;
        entry.LowInputLatency = info->defaultLowInputLatency;
        entry.HighOutputLatency = info->defaultHighOutputLatency;
        entry.LowOutputLatency = info->defaultLowOutputLatency;
        const PaHostApiInfo* hostApi = PortAudioApi.Pa_GetHostApiInfo(info->hostApi);
        if (hostApi != nullptr) {
            entry.HostApiText = CopyText(hostApi->name);
        }
    }
    entry.TypeText = DeviceTypeText(entry.MaxInputChannels, entry.MaxOutputChannels);
    return entry;
}
} // namespace

void ScanDevices() {
    DeviceCount = 0;
    DeviceTable.clear();
    // The result is not needed here: after a failed restart the device count comes back negative
    // and ends the scan.
    ResetDeviceLayer();
    if (!PortAudioLib.IsOpen() || PortAudioApi.Pa_GetDeviceCount == nullptr ||
        PortAudioApi.Pa_GetDefaultOutputDevice == nullptr ||
        PortAudioApi.Pa_GetDefaultInputDevice == nullptr ||
        PortAudioApi.Pa_GetDeviceInfo == nullptr || PortAudioApi.Pa_GetHostApiInfo == nullptr) {
        return;
    }
    if (PortAudioApi.Pa_GetDeviceCount() <= 0) {
        return; // no devices or an error: the default device numbers stay as they were
    }
    const PaDeviceIndex count = PortAudioApi.Pa_GetDeviceCount();
    if (count <= 0) {
        return;
    }
    DefaultOutputDevice = PortAudioApi.Pa_GetDefaultOutputDevice();
    DefaultInputDevice = PortAudioApi.Pa_GetDefaultInputDevice();
    DeviceTable.reserve(static_cast<std::size_t>(count));
    for (PaDeviceIndex device = 0; device < count; ++device) {
        // A device without a record still gets an entry, which keeps the table index equal to
        // Number.
        DeviceTable.push_back(DescribeDevice(device));
    }
    DeviceCount = count;
}
