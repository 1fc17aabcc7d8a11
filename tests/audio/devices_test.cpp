// The device table: the type rule, and PortAudio's real ALSA devices as PulseAudio (and
// ALSA devices of the test's own) provide them.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

#include "library_test_support.h"
#include "loader/device_table.h"
#include "loader/library_loader.h"

namespace {

using libtest::LibDir;

TEST(DeviceTypeText, FollowsTheChannelCounts) {
    const struct {
        std::int32_t in, out;
        const char* text;
    } cases[] = {
        {0, 0, "None"}, {2, 0, "In"},    {0, 2, "Out"},      {2, 2, "In/Out"},
        {1, 0, "In"},   {0, 128, "Out"}, {32, 32, "In/Out"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeviceTypeText(c.in, c.out), c.text) << c.in << "/" << c.out;
    }
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

class DeviceTableTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("JACK_NO_START_SERVER", "1", 1); }
    void TearDown() override {
        FreeAudioLibraries();
        libtest::UnloadAllBindings();
        DeviceTable.clear();
        DeviceCount = 0;
        DefaultInputDevice = -1;
        DefaultOutputDevice = -1;
    }

    static std::int32_t LoadPortAudio(const std::string& path) {
        return LoadAudioLibraries(path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr);
    }
    // A table left over from an earlier scan, and default numbers to see whether a scan
    // touches them.
    static void FillWithStaleEntries() {
        DeviceTable.assign(3, Tovra_DeviceInfos{});
        DeviceCount = 3;
        DefaultInputDevice = 7;
        DefaultOutputDevice = 8;
    }
    static void ExpectEmptyTableWithDefaultsKept() {
        EXPECT_TRUE(DeviceTable.empty());
        EXPECT_EQ(DeviceCount, 0);
        EXPECT_EQ(DefaultInputDevice, 7);
        EXPECT_EQ(DefaultOutputDevice, 8);
    }

    static const Tovra_DeviceInfos* Find(const std::string& name) {
        for (const Tovra_DeviceInfos& entry : DeviceTable) {
            if (entry.NameText == name) {
                return &entry;
            }
        }
        return nullptr;
    }
};

TEST_F(DeviceTableTest, WithoutPortAudioNothingIsScanned) {
    FillWithStaleEntries();
    ScanDevices();
    ExpectEmptyTableWithDefaultsKept();
    EXPECT_LT(ResetDeviceLayer(), 0);
}

TEST_F(DeviceTableTest, ADeviceCountErrorLeavesAnEmptyTable) {
    // This PortAudio never initialises, so every device count is an error.
    LoadPortAudio(LORVANE_FAILING_PORTAUDIO);
    ASSERT_TRUE(PortAudioLib.IsOpen());
    FillWithStaleEntries();
    ScanDevices();
    ExpectEmptyTableWithDefaultsKept();
}

TEST_F(DeviceTableTest, NoDevicesLeavesAnEmptyTable) {
    // No sound card here, and a PulseAudio that is not there: ALSA offers nothing.
    const ScopedEnv noPulse("PULSE_SERVER", "unix:/nonexistent.invalid/pulse/native");
    ASSERT_EQ(LoadPortAudio(LibDir() + "libportaudio.so.2"), 0);
    FillWithStaleEntries();
    ScanDevices();
    ExpectEmptyTableWithDefaultsKept();
}

TEST_F(DeviceTableTest, ListsPortAudiosAlsaDevicesThroughPulseAudio) {
    LORVANE_REQUIRE_ENV("XDG_RUNTIME_DIR");
    // Besides PulseAudio's "pulse" and "default", one output-only and one input-only ALSA
    // device of the test's own, so that every type text a device can have shows up.
    libtest::TempFolder folder;
    ASSERT_TRUE(folder.Ok());
    const std::string ownDevices =
        folder.Write("devices.conf", "pcm.lorvane_out { type asym playback.pcm \"null\" }\n"
                                     "pcm.lorvane_in { type asym capture.pcm \"null\" }\n");
    const ScopedEnv alsaConfig("ALSA_CONFIG_PATH", "/usr/share/alsa/alsa.conf:" + ownDevices);

    ASSERT_EQ(LoadPortAudio(LibDir() + "libportaudio.so.2"), 0);
    FillWithStaleEntries();
    ScanDevices();
    ASSERT_GE(DeviceCount, 4);
    ASSERT_EQ(DeviceTable.size(), static_cast<std::size_t>(DeviceCount));

    int defaultOutputs = 0;
    int defaultInputs = 0;
    for (std::int32_t i = 0; i < DeviceCount; ++i) {
        const Tovra_DeviceInfos& entry = DeviceTable[static_cast<std::size_t>(i)];
        SCOPED_TRACE(entry.NameText);
        EXPECT_EQ(entry.Number, i);
        EXPECT_FALSE(entry.NameText.empty());
        EXPECT_EQ(entry.HostApiText, "ALSA");
        EXPECT_EQ(entry.TypeText, DeviceTypeText(entry.MaxInputChannels, entry.MaxOutputChannels));
        EXPECT_EQ(entry.IsDefaultOutput, i == DefaultOutputDevice);
        EXPECT_EQ(entry.IsDefaultInput, i == DefaultInputDevice);
        defaultOutputs += entry.IsDefaultOutput ? 1 : 0;
        defaultInputs += entry.IsDefaultInput ? 1 : 0;
        EXPECT_GT(entry.DefaultSampleRate, 0.0);
        if (entry.MaxOutputChannels > 0) {
            EXPECT_GT(entry.LowOutputLatency, 0.0);
            EXPECT_GE(entry.HighOutputLatency, entry.LowOutputLatency);
        }
        if (entry.MaxInputChannels > 0) {
            EXPECT_GT(entry.LowInputLatency, 0.0);
            EXPECT_GE(entry.HighInputLatency, entry.LowInputLatency);
        }
    }
    EXPECT_EQ(defaultOutputs, 1);
    EXPECT_EQ(defaultInputs, 1);

    const Tovra_DeviceInfos* pulse = Find("pulse");
    const Tovra_DeviceInfos* byDefault = Find("default");
    const Tovra_DeviceInfos* outOnly = Find("lorvane_out");
    const Tovra_DeviceInfos* inOnly = Find("lorvane_in");
    ASSERT_NE(pulse, nullptr);
    ASSERT_NE(byDefault, nullptr);
    ASSERT_NE(outOnly, nullptr);
    ASSERT_NE(inOnly, nullptr);
    EXPECT_EQ(pulse->TypeText, "In/Out");
    EXPECT_GE(pulse->MaxOutputChannels, 2);
    EXPECT_EQ(pulse->DefaultSampleRate, 44100.0) << "the sink's rate";
    EXPECT_TRUE(byDefault->IsDefaultOutput);
    EXPECT_EQ(byDefault->TypeText, "In/Out");
    EXPECT_EQ(outOnly->TypeText, "Out");
    EXPECT_EQ(outOnly->MaxInputChannels, 0);
    EXPECT_EQ(inOnly->TypeText, "In");
    EXPECT_EQ(inOnly->MaxOutputChannels, 0);

    // A reset alone leaves the table; a new scan replaces it.
    const std::int32_t count = DeviceCount;
    EXPECT_EQ(ResetDeviceLayer(), paNoError);
    EXPECT_EQ(DeviceCount, count);
    EXPECT_EQ(DeviceTable.size(), static_cast<std::size_t>(count));
    ScanDevices();
    EXPECT_EQ(DeviceCount, count);
    EXPECT_EQ(DeviceTable.size(), static_cast<std::size_t>(count));
    EXPECT_NE(Find("pulse"), nullptr);

    // The table survives the end of PortAudio (its texts are copies).
    FreeAudioLibraries();
    EXPECT_EQ(DeviceTable[static_cast<std::size_t>(DefaultOutputDevice)].NameText, "default");
}

} // namespace
