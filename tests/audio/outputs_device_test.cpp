// Device outputs on the real PortAudio, whose ALSA devices reach the test environment's
// PulseAudio: the defaults, what goes to Pa_OpenStream unchanged, and the disabled entry a
// rejected stream leaves.

#include <string>

#include <gtest/gtest.h>

#include "bindings/portaudio_binding.h"
#include "engine/player.h"
#include "loader/library_loader.h"
#include "ovra_flat.h"
#include "support/test_env.h"

namespace {

// Runs AddDeviceOutput against the real library and reads back the entry it leaves in the player.
// The call returns the new index or -1, but the entry is appended in both cases, so the tests can
// inspect what was requested even when the device refused it.
class DeviceOutput : public ::testing::Test {
protected:
    void SetUp() override {
        LORVANE_REQUIRE_ENV("PULSE_SERVER");
        const std::string lib = testenv::ExecutableDir() + "/lib/";
        ASSERT_EQ(LoadAudioLibraries((lib + "libportaudio.so.2").c_str(), nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr),
                  0);
        // The entry point is called on the next line, so an unset pointer has to end the set-up
        // here.
        ASSERT_NE(PortAudioApi.Pa_GetDefaultOutputDevice, nullptr);
        defaultDevice_ = PortAudioApi.Pa_GetDefaultOutputDevice();
        ASSERT_NE(defaultDevice_, paNoDevice) << "PortAudio sees no output device";
        // A failed ASSERT returns from SetUp, but TearDown still runs; the flag tells it whether
        // the set-up got to its end.
        loaded_ = true;
    }
    void TearDown() override {
        // The outputs close their streams while PortAudio is still loaded.
        player_.Outputs.clear();
        if (loaded_) {
            FreeAudioLibraries();
        }
    }

    double DefaultHighLatency(PaDeviceIndex device) {
        // PortAudio returns null for an index it does not know; -100.0 then stands in for the
        // latency instead of a null being dereferenced.
        const PaDeviceInfo* info = PortAudioApi.Pa_GetDeviceInfo(device);
        return info != nullptr ? info->defaultHighOutputLatency : -100.0;
    }

    bool loaded_ = false;
    PaDeviceIndex defaultDevice_ = paNoDevice;
    // GoogleTest builds a new fixture for each test, so Outputs starts empty and the first index
    // is 0.
    Tovra_Player player_;
};

TEST_F(DeviceOutput, DefaultsOpenTheDefaultDeviceWithSixteenBitStereo) {
    // A -1 asks for the default in each place: device, latency, rate, channels, sample kind and
    // block size.
    ASSERT_EQ(player_.AddDeviceOutput(-1, -1.0, -1.0, -1, -1, -1, -1), 0);
    const Tovra_OutStream& output = *player_.Outputs[0];
    const Tovra_Data& data = output.StreamData;
    EXPECT_TRUE(data.Enabled);
    EXPECT_NE(data.DecoderHandle, nullptr);
    EXPECT_EQ(data.EndpointKind, kEndpointDevice);
    EXPECT_EQ(data.MeterMode.load(), MeterModeCode::Off);
    EXPECT_EQ(data.MeterHistoryMode, 0);
    EXPECT_EQ(data.SampleRate, 44100.0);
    EXPECT_EQ(data.SampleKind, kSampleInt16);
    EXPECT_EQ(data.ChannelCount, 2);
    EXPECT_EQ(data.RequestFrames, 32768);
    // Counted in samples, not frames: 32768 frames of 2 channels make 65536.
    EXPECT_EQ(data.Samples.size(), 65536u);
    EXPECT_EQ(output.DeviceParams.device, defaultDevice_);
    EXPECT_EQ(output.DeviceParams.channelCount, 2);
    EXPECT_EQ(output.DeviceParams.sampleFormat, paInt16);
    // Exact equality works for these doubles because both sides come from the same device record
    // and nothing is calculated.
    EXPECT_EQ(output.DeviceParams.suggestedLatency, DefaultHighLatency(defaultDevice_));
    EXPECT_EQ(output.DeviceParams.hostApiSpecificStreamInfo, nullptr);
}

TEST_F(DeviceOutput, ArgumentsShapeTheBlockAndTheStreamParameters) {
    struct Case {
        std::int32_t channels, sampleKind, blockFrames;
        double latency;
        std::int64_t frames;
        std::size_t elements;
        std::int32_t storedKind;
        PaSampleFormat format;
    };
    // Without a block size the block is 65536 samples divided by the channels, rounded down to
    // whole frames. Six channels give 65536 / 6 = 10922 frames, and 10922 * 6 = 65532 samples, so
    // four are left out. An explicit 16384 counts frames, which makes 32768 samples in stereo.
    const std::vector<Case> cases = {
        {1, 2, -1, -1.0, 65536, 65536, 2, paInt16},
        {2, 0, -1, 0.0, 32768, 65536, 0, paFloat32},
        {6, 1, -1, 0.25, 10922, 65532, 1, paInt32},
        {2, 3, -1, -1.0, 32768, 65536, 3, paInt16}, // kept as 3, opened as 16-bit
        {2, 0, 16384, -1.0, 16384, 32768, 0, paFloat32},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        const std::int32_t index = player_.AddDeviceOutput(-1, c.latency, 48000.0, c.channels,
                                                           c.sampleKind, c.blockFrames, -1);
        ASSERT_EQ(player_.Outputs.size(), i + 1);
        const Tovra_OutStream& output = *player_.Outputs[i];
        // Whether a device accepts six channels or 32-bit samples depends on the machine, so the
        // expected index follows Enabled. The stored parameters are checked either way.
        EXPECT_EQ(index, output.StreamData.Enabled ? static_cast<std::int32_t>(i) : -1);
        EXPECT_EQ(output.StreamData.RequestFrames, c.frames);
        EXPECT_EQ(output.StreamData.Samples.size(), c.elements);
        EXPECT_EQ(output.StreamData.SampleKind, c.storedKind);
        EXPECT_EQ(output.StreamData.SampleRate, 48000.0);
        EXPECT_EQ(output.DeviceParams.sampleFormat, c.format);
        EXPECT_EQ(output.DeviceParams.channelCount, c.channels);
        // Only exactly -1.0 asks for the device's default; 0.0 goes to PortAudio as it is.
        EXPECT_EQ(output.DeviceParams.suggestedLatency,
                  c.latency == -1.0 ? DefaultHighLatency(defaultDevice_) : c.latency);
    }
    // Stereo and mono streams open on the PulseAudio device.
    EXPECT_TRUE(player_.Outputs[0]->StreamData.Enabled);
    EXPECT_TRUE(player_.Outputs[1]->StreamData.Enabled);
}

TEST_F(DeviceOutput, RejectedStreamsLeaveADisabledEntry) {
    struct Case {
        const char* what;
        std::int32_t device;
        double latency, sampleRate;
        std::int32_t channels;
    };
    // The last row needs the default latency of a device that has no record, so the lookup must
    // cope with a null and still end in an ordinary rejection.
    const std::vector<Case> cases = {
        {"negative rate, given unchanged", -1, -1.0, -5.0, 2},
        {"too many channels", -1, -1.0, 44100.0, 4096},
        {"unknown device", 9999, 0.0, 44100.0, 2},
        {"unknown device, default latency", 9999, -1.0, 44100.0, 2},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(player_.AddDeviceOutput(c.device, c.latency, c.sampleRate, c.channels, 0, -1, -1),
                  -1);
        // The entry is added although the call returned -1, so a caller must not take the size of
        // Outputs for the number of open streams.
        ASSERT_EQ(player_.Outputs.size(), i + 1);
        const Tovra_Data& data = player_.Outputs[i]->StreamData;
        EXPECT_FALSE(data.Enabled);
        EXPECT_EQ(data.DecoderHandle, nullptr);
        // Only -1.0 selects the default rate; -5.0 is stored as given and left for PortAudio to
        // refuse.
        EXPECT_EQ(data.SampleRate, c.sampleRate);
    }
    // The next good add gets the index after the disabled entries.
    EXPECT_EQ(player_.AddDeviceOutput(-1, -1.0, -1.0, -1, -1, -1, -1),
              static_cast<std::int32_t>(cases.size()));
}

} // namespace
