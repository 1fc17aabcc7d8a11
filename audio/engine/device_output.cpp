// Device outputs: a PortAudio output stream (DeviceStream) that the player thread feeds with
// blocking writes. Added on the GUI thread before the player starts; opened here, started by
// Start, written and closed by the player thread.

#include "bindings/portaudio_binding.h"
#include "engine/player.h"

namespace {

constexpr double kDefaultSampleRate = 44100.0;
constexpr std::int32_t kDefaultChannels = 2;
constexpr std::int32_t kDefaultChunkFrames = 512;
constexpr std::int64_t kDefaultBlockElements = 65536;

PaSampleFormat DeviceSampleFormat(std::int32_t sampleKind) {
    switch (sampleKind) {
    case kSampleFloat32:
        return paFloat32;
    case kSampleInt32:
        return paInt32;
    default:
        return paInt16;
    }
}

} // namespace

// Returns the new output's index, or -1: with no device to default to nothing is added;
// when the stream does not open the output stays in Outputs, disabled.
std::int32_t Tovra_Player::AddDeviceOutput(std::int32_t device, double latency, double sampleRate,
                                           std::int32_t channels, std::int32_t sampleKind,
                                           std::int32_t blockFrames, std::int32_t chunkFrames) {
    if (device == -1) {
        if (PortAudioApi.Pa_GetDefaultOutputDevice == nullptr) {
            return -1;
        }
        device = PortAudioApi.Pa_GetDefaultOutputDevice();
        if (device == paNoDevice) {
            return -1;
        }
    }

    Outputs.push_back(std::make_unique<Tovra_OutStream>());
    Tovra_OutStream& output = *Outputs.back();
    Tovra_Data& data = output.StreamData;
    data.Enabled = false;
    data.MeterMode.store(MeterModeCode::Off, std::memory_order_relaxed);
    data.MeterHistoryMode = 0;
    output.DeviceParams.hostApiSpecificStreamInfo = nullptr;

    output.DeviceParams.device = device;
    data.SampleRate = sampleRate == -1.0 ? kDefaultSampleRate : sampleRate;

    bool latencyKnown = true;
    if (latency == -1.0) {
        const PaDeviceInfo* info = PortAudioApi.Pa_GetDeviceInfo != nullptr
                                       ? PortAudioApi.Pa_GetDeviceInfo(device)
                                       : nullptr;
        // A device PortAudio does not know has no default latency; it cannot open either.
        latencyKnown = info != nullptr;
        output.DeviceParams.suggestedLatency = latencyKnown ? info->defaultHighOutputLatency : 0.0;
    } else {
        output.DeviceParams.suggestedLatency = latency;
    }

    output.DeviceParams.sampleFormat = DeviceSampleFormat(sampleKind);
    data.SampleKind = sampleKind == -1 ? kSampleInt16 : sampleKind;

    data.ChannelCount = channels == -1 ? kDefaultChannels : channels;
    output.DeviceParams.channelCount = data.ChannelCount;

    // No channels leave nothing to divide the default block among.
    const std::int64_t defaultFrames =
        data.ChannelCount > 0 ? kDefaultBlockElements / data.ChannelCount : 0;
    data.RequestFrames = blockFrames == -1 ? defaultFrames : blockFrames;
    const std::int64_t elements = std::int64_t{data.ChannelCount} * data.RequestFrames;
    data.Samples.assign(static_cast<std::size_t>(elements > 0 ? elements : 0), 0.0f);

    data.EndpointKind = kEndpointDevice;

    if (!latencyKnown || output.Device.Open(output.DeviceParams, data.SampleRate,
                                            static_cast<unsigned long>(
                                                chunkFrames == -1 ? kDefaultChunkFrames
                                                                  : chunkFrames)) != paNoError) {
        return -1;
    }
    data.DecoderHandle = output.Device.Native();
    data.Enabled = true;
    return static_cast<std::int32_t>(Outputs.size() - 1);
}
