// The output device menu while streams play: refresh does nothing then, and with the real
// devices of PulseAudio and ALSA the chosen device is the one the next Start plays on.

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <gtest/gtest.h>

#include "ovra_flat.h"
#include "support/scoped_env.h"
#include "support/test_env.h"
#include "support/window_harness.h"
#include "support/window_parts.h"

using playertest::AppFolder;
using playertest::StartedWindow;
using namespace std::chrono_literals;

namespace {

using playertest::DeviceItem;
using playertest::kDeviceItems;

bool PlayingWithin(tlorvanefo& w) {
    return playertest::WaitFor([&] { return w.btnStop->isEnabled(); }, 15s);
}

class DeviceMenu : public ::testing::Test {
protected:
    void SetUp() override {
        LORVANE_REQUIRE_ENV("LORVANE_ICECAST_PORT");
        LORVANE_REQUIRE_ENV("LORVANE_PROBE_ADDRESSES");
    }
    void TearDown() override { FlatShutdown(); }
    AppFolder folder_;
};

TEST_F(DeviceMenu, RefreshWhilePlayingDoesNothing) {
    // Three devices from the test; the stream plays on the default output, PulseAudio's.
    int resets = 0;
    WindowServices devices{[] {
                               FlatDeviceTable.assign(3, Tovra_DeviceInfos{});
                               for (int number = 0; number < 3; ++number) {
                                   FlatDeviceTable[static_cast<std::size_t>(number)].Number =
                                       number;
                                   FlatDeviceTable[static_cast<std::size_t>(number)].NameText =
                                       "Device " + std::to_string(number);
                                   FlatDeviceTable[static_cast<std::size_t>(number)].TypeText =
                                       "Out";
                               }
                               FlatDeviceCount = 3;
                           },
                           [&resets] { ++resets; }};
    StartedWindow started(folder_, devices);
    tlorvanefo& w = started.window();
    w.historyfn->setValue(QString::fromStdString(testenv::IcecastUrl("/tone.mp3")));
    playertest::Click(w.btnStart);
    ASSERT_TRUE(PlayingWithin(w));
    DeviceItem(w, 1)->setText(QStringLiteral("stale"));
    EXPECT_FALSE(playertest::ClickMenu(w, {QStringLiteral("config"), QStringLiteral("refresh")}))
        << "the item is disabled while a stream plays";
    playertest::CloseMenus();
    w.guard([&] { w.onupdevices(); });
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(DeviceItem(w, 1)->text(), QStringLiteral("stale"));

    playertest::Click(w.btnStop);
    ASSERT_TRUE(playertest::ClickMenu(w, {QStringLiteral("config"), QStringLiteral("refresh")}));
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(DeviceItem(w, 1)->text(), QStringLiteral(" 1 = Out = Device 1"));
}

// The real devices: an ALSA device of the test's own that writes a WAV file, beside PulseAudio's
// "default" that plays into the capture sink. What the chosen device plays arrives there only.
class RealDevices : public ::testing::Test {
protected:
    void SetUp() override {
        LORVANE_REQUIRE_ENV("LORVANE_ICECAST_PORT");
        LORVANE_REQUIRE_ENV("LORVANE_PROBE_ADDRESSES");
        LORVANE_REQUIRE_ENV("XDG_RUNTIME_DIR");
        ASSERT_TRUE(alsa_.isValid());
        wave_ = alsa_.filePath(QStringLiteral("device.wav"));
        const QString devices = alsa_.filePath(QStringLiteral("devices.conf"));
        QFile conf(devices);
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write(QStringLiteral("pcm.lorvane_file { type plug slave { pcm \"lorvane_wav\" "
                                  "format S16_LE rate 44100 channels 2 } }\n"
                                  "pcm.lorvane_wav { type file slave { pcm { type null } } "
                                  "file \"%1\" format \"wav\" }\n")
                       .arg(wave_)
                       .toUtf8());
        conf.close();
        alsaConfig_ = std::make_unique<playertest::ScopedEnv>(
            "ALSA_CONFIG_PATH",
            (QStringLiteral("/usr/share/alsa/alsa.conf:") + devices).toLocal8Bit().constData());
        sink_ = std::make_unique<testenv::CaptureSink>();
        ASSERT_TRUE(sink_->Ok());
    }
    void TearDown() override { FlatShutdown(); }

    // The device number of the ALSA device with this name in the window's table, or -2.
    static int NumberOf(const std::string& name) {
        for (const Tovra_DeviceInfos& device : FlatDeviceTable) {
            if (device.NameText == name) {
                return device.Number;
            }
        }
        return -2;
    }

    // The samples the file device has written so far (after its 44-byte header).
    std::vector<std::int16_t> FileSamples() const {
        QFile file(wave_);
        if (!file.open(QIODevice::ReadOnly) || file.size() <= 44) {
            return {};
        }
        file.seek(44);
        const QByteArray data = file.readAll();
        std::vector<std::int16_t> samples(static_cast<std::size_t>(data.size()) / 2);
        std::memcpy(samples.data(), data.constData(), samples.size() * 2);
        return samples;
    }

    static bool Tone(const std::vector<std::int16_t>& samples, double frequency) {
        const std::size_t frames = samples.size() / 2;
        if (frames < 44100) {
            return false;
        }
        return std::abs(testenv::EstimateFrequency(samples, 2, 0, frames - 22050, 22050, 44100) -
                        frequency) < frequency * 0.01;
    }

    // Starts the shared 440 Hz stream and waits until `heard` hears it.
    void PlayUntil(tlorvanefo& w, const std::function<bool()>& heard) {
        w.historyfn->setValue(QString::fromStdString(testenv::IcecastUrl("/tone.mp3")));
        playertest::Click(w.btnStart);
        ASSERT_TRUE(PlayingWithin(w));
        bool got = false;
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (!got && std::chrono::steady_clock::now() < deadline) {
            playertest::Pump(200ms);
            got = heard();
        }
        EXPECT_TRUE(got) << "the tone did not arrive";
    }

    QTemporaryDir alsa_;
    QString wave_;
    std::unique_ptr<playertest::ScopedEnv> alsaConfig_;
    std::unique_ptr<testenv::CaptureSink> sink_;
    AppFolder folder_;
};

TEST_F(RealDevices, StartPlaysOnTheChosenDeviceOnly) {
    int fileDevice = -2;
    {
        StartedWindow started(folder_);
        tlorvanefo& w = started.window();
        fileDevice = NumberOf("lorvane_file");
        ASSERT_GE(fileDevice, 0) << "the test's ALSA device is not in the table";
        ASSERT_LT(fileDevice, kDeviceItems);
        EXPECT_TRUE(DeviceItem(w, fileDevice)->text().endsWith(QStringLiteral("= lorvane_file")));
        ASSERT_TRUE(playertest::ClickMenu(
            w, {QStringLiteral("config"), QStringLiteral("devices"), QString::number(fileDevice)}));
        ASSERT_EQ(w.selectedDevice, fileDevice);
    }
    // After a restart the saved device is checked, and the first Start plays on it.
    StartedWindow started(folder_);
    tlorvanefo& w = started.window();
    ASSERT_TRUE(DeviceItem(w, fileDevice)->isChecked());
    PlayUntil(w, [&] { return Tone(FileSamples(), 440); });
    EXPECT_LT(testenv::FirstNonSilentFrame(sink_->Samples(), 2), 0) << "nothing in the sink";
    playertest::Click(w.btnStop);

    // The default device, PulseAudio's: now the sink hears it and the file gets nothing.
    ASSERT_TRUE(playertest::ClickMenu(
        w, {QStringLiteral("config"), QStringLiteral("devices"), QStringLiteral("-1")}));
    ASSERT_EQ(w.selectedDevice, -1);
    playertest::Pump(300ms);
    const std::size_t fileSamples = FileSamples().size();
    PlayUntil(w, [&] { return Tone(sink_->Samples(), 440); });
    EXPECT_EQ(FileSamples().size(), fileSamples) << "the file device got more";
    playertest::Click(w.btnStop);
}

} // namespace
