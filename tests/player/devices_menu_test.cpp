// The output device menu " Set Audio Devices ": its items for device tables the test gives
// the window (where the machine has too few devices), the saved choice and refresh.

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>
#include <ostream>

#include "ovra_flat.h"
#include "support/test_env.h"
#include "support/window_harness.h"
#include "support/window_parts.h"

// Readable failures: texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

using playertest::AppFolder;
using playertest::StartedWindow;

namespace {

using namespace std::chrono_literals;
using playertest::DeviceItem;
using playertest::kDeviceItems;

// Runs the player's window on made-up device tables and checks what the device submenu shows,
// allows and stores. Device and Outputs build the entries, and FakeDevices passes them on through
// two callbacks: the scan copies the table into the globals FlatDeviceTable and FlatDeviceCount,
// the reset only counts its calls. A test has to fill devices_.table, and call SaveDevice if it
// needs a stored choice, before it constructs StartedWindow, because the window scans and reads
// its settings at start. Windows that a test starts one after the other share the settings in
// folder_.
Tovra_DeviceInfos Device(int number, const char* type, bool defaultOutput = false) {
    Tovra_DeviceInfos device;
    device.Number = number;
    device.NameText = "Device " + std::to_string(number) + " (" + type + ")";
    device.TypeText = type;
    device.IsDefaultOutput = defaultOutput;
    return device;
}

// Entries are numbered 0 to count - 1. The default of -1 equals none of them, so Outputs(5) flags
// no default output, while Outputs(5, 0) flags device 0.
std::vector<Tovra_DeviceInfos> Outputs(int count, int defaultOutput = -1) {
    std::vector<Tovra_DeviceInfos> table;
    for (int number = 0; number < count; ++number) {
        table.push_back(Device(number, "Out", number == defaultOutput));
    }
    return table;
}

// The window's device layer: this table at the scan; resets counted.
struct FakeDevices {
    // Read when the scan callback runs, not when Services() is called. A later change reaches the
    // window only with another scan.
    std::vector<Tovra_DeviceInfos> table;
    int scans = 0;
    int resets = 0;
    // Both callbacks hold this object's address, so it must outlive the window that receives them.
    // The tests keep to that: devices_ belongs to the fixture, the windows are locals of the test
    // bodies.
    WindowServices Services() {
        return {[this] {
                    ++scans;
                    // The count is a global of its own beside the vector, so both are set together
                    // to agree.
                    FlatDeviceTable = table;
                    FlatDeviceCount = static_cast<std::int32_t>(table.size());
                },
                [this] { ++resets; }};
    }
};

// The QSettings object is a local, and its destructor writes pending changes, so the value is in
// the file by the time this returns and a window started afterwards finds it.
void SaveDevice(const AppFolder& folder, int number) {
    QSettings state(folder.file(QStringLiteral("lorvane.ini")), QSettings::IniFormat);
    state.setValue(QStringLiteral("edeviceselected/value"), number);
}

class DeviceMenu : public ::testing::Test {
protected:
    void SetUp() override { LORVANE_REQUIRE_ENV("LORVANE_PROBE_ADDRESSES"); }
    // GoogleTest builds a new fixture for each test, so a saved choice carries over between
    // windows of one test but not from test to test.
    AppFolder folder_;
    FakeDevices devices_;
};

TEST_F(DeviceMenu, ItemsFollowTheDeviceTable) {
    struct Shown {
        int number;
        QString caption;
        bool enabled;
    };
    // Only the type "In" gives the word "In" and a disabled item; "Out", "In/Out" and even "None"
    // count as outputs. Device(1, "In/Out", true) is named "Device 1 (In/Out)", so its item reads
    // " 1 = Out = Device 1 (In/Out)" and the -1 item takes on the same name.
    const struct {
        const char* what;
        std::vector<Tovra_DeviceInfos> table;
        QString defaultCaption;
        std::vector<Shown> shown; // every other item of 0 to 30 is hidden
    } cases[] = {
        {"three devices, device 1 the default output",
         {Device(0, "Out"), Device(1, "In/Out", true), Device(2, "None")},
         QStringLiteral("-1 = Default = Out = Device 1 (In/Out)"),
         {{0, QStringLiteral(" 0 = Out = Device 0 (Out)"), true},
          {1, QStringLiteral(" 1 = Out = Device 1 (In/Out)"), true},
          {2, QStringLiteral(" 2 = Out = Device 2 (None)"), true}}},
        {"input-only devices are listed but cannot be chosen",
         {Device(0, "In"), Device(1, "In"), Device(2, "Out", true)},
         QStringLiteral("-1 = Default = Out = Device 2 (Out)"),
         {{0, QStringLiteral(" 0 = In = Device 0 (In)"), false},
          {1, QStringLiteral(" 1 = In = Device 1 (In)"), false},
          {2, QStringLiteral(" 2 = Out = Device 2 (Out)"), true}}},
        {"no default output: the design caption stays",
         {Device(0, "In")},
         QStringLiteral("-1 = Default"),
         {{0, QStringLiteral(" 0 = In = Device 0 (In)"), false}}},
        {"no devices", {}, QStringLiteral("-1 = Default"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        devices_.table = c.table;
        StartedWindow started(folder_, devices_.Services());
        tlorvanefo& w = started.window();
        EXPECT_EQ(w.deviceItemCount, static_cast<int>(c.table.size()));
        EXPECT_TRUE(DeviceItem(w, -1)->isVisible());
        // Holds in every round although the rounds share folder_, because no round manages to
        // choose another device.
        EXPECT_TRUE(DeviceItem(w, -1)->isChecked());
        EXPECT_EQ(DeviceItem(w, -1)->text(), c.defaultCaption);
        // Marks the numbers the case expects, so that the loop further down can require all the
        // others up to 30 to be hidden.
        std::vector<bool> listed(kDeviceItems, false);
        for (const Shown& item : c.shown) {
            SCOPED_TRACE(item.number);
            listed[static_cast<std::size_t>(item.number)] = true;
            EXPECT_TRUE(DeviceItem(w, item.number)->isVisible());
            EXPECT_EQ(DeviceItem(w, item.number)->isEnabled(), item.enabled);
            EXPECT_EQ(DeviceItem(w, item.number)->text(), item.caption);
        }
        for (int number = 0; number < kDeviceItems; ++number) {
            if (!listed[static_cast<std::size_t>(number)]) {
                EXPECT_FALSE(DeviceItem(w, number)->isVisible()) << number;
            }
        }
        EXPECT_EQ(DeviceItem(w, kDeviceItems), nullptr) << "room for 31 devices";
        // An input-only device cannot be chosen through the menu.
        for (const Shown& item : c.shown) {
            if (!item.enabled) {
                EXPECT_FALSE(
                    playertest::ClickMenu(w, {QStringLiteral("config"), QStringLiteral("devices"),
                                              QString::number(item.number)}));
                // Closes whatever the refused click left open, so that the next click starts from
                // closed menus.
                playertest::CloseMenus();
                EXPECT_EQ(w.selectedDevice, -1);
            }
        }
    }
}

TEST_F(DeviceMenu, FortyDevicesFillTheThirtyOneItems) {
    // The default output, 35, lies beyond the last item, 30, so it must not show up in the caption
    // of the -1 item either.
    devices_.table = Outputs(40, 35);
    StartedWindow started(folder_, devices_.Services());
    tlorvanefo& w = started.window();
    EXPECT_EQ(w.deviceItemCount, 31);
    for (int number = 0; number < kDeviceItems; ++number) {
        SCOPED_TRACE(number);
        EXPECT_TRUE(DeviceItem(w, number)->isVisible());
        EXPECT_TRUE(DeviceItem(w, number)->isEnabled());
        // Numbers up to 9 get a blank in front, so that the numbers line up.
        EXPECT_EQ(DeviceItem(w, number)->text(), QStringLiteral("%1 = Out = Device %2 (Out)")
                                                     .arg(number, 2, 10, QLatin1Char(' '))
                                                     .arg(number));
    }
    EXPECT_EQ(DeviceItem(w, -1)->text(), QStringLiteral("-1 = Default"))
        << "device 35 is not listed";
    ASSERT_TRUE(playertest::ClickMenu(w, {QStringLiteral("config"), QStringLiteral("devices")}));
    QMenu* menu = w.menuItem({QStringLiteral("config"), QStringLiteral("devices")})->menu();
    // The popup is waited for because the screenshot needs it on screen.
    ASSERT_TRUE(playertest::WaitFor([menu] { return menu->isVisible(); }, 2s));
    playertest::SaveScreenshot(*menu, QStringLiteral("devices-forty"));
    playertest::CloseMenus();
}

TEST_F(DeviceMenu, TheSavedDeviceIsCheckedAtStart) {
    // With 3 devices a saved 7 still has an item among the 31, so that item is shown, enabled and
    // checked, captioned without "In" or "Out" because the table has no entry for it. 99 and -5
    // have no item at all and fall back to -1.
    const struct {
        const char* what;
        int devices;
        int saved;
        int checked; // the item checked, and selectedDevice
        QString caption;
    } cases[] = {
        {"a saved device that exists", 5, 2, 2, QStringLiteral(" 2 = Out = Device 2 (Out)")},
        {"a saved device 0", 3, 0, 0, QStringLiteral(" 0 = Out = Device 0 (Out)")},
        {"a saved device above the count", 3, 7, 7, QStringLiteral(" 7 = Device 7")},
        {"a saved number that no item stands for", 3, 99, -1, QStringLiteral("-1 = Default")},
        {"below -1 as well", 3, -5, -1, QStringLiteral("-1 = Default")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        devices_.table = Outputs(c.devices);
        // Overwrites what the round before left in the shared settings file, and has to come
        // before the window starts.
        SaveDevice(folder_, c.saved);
        StartedWindow started(folder_, devices_.Services());
        tlorvanefo& w = started.window();
        QAction* item = DeviceItem(w, c.checked);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->isChecked());
        EXPECT_TRUE(item->isVisible());
        EXPECT_TRUE(item->isEnabled());
        EXPECT_EQ(item->text(), c.caption);
        EXPECT_EQ(w.selectedDevice, c.checked);
        // The setting itself is compared too: after a saved 99 it must hold -1, not just the
        // selection in use.
        EXPECT_EQ(w.edeviceselected->value(), c.checked);
    }
}

TEST_F(DeviceMenu, AChoiceIsKeptAndARefreshRebuildsTheItems) {
    devices_.table = Outputs(5, 0);
    {
        // The inner block ends this window's life before the second one starts on the same folder.
        StartedWindow started(folder_, devices_.Services());
        tlorvanefo& w = started.window();
        EXPECT_EQ(devices_.scans, 1);
        EXPECT_EQ(devices_.resets, 0);
        ASSERT_TRUE(playertest::ClickMenu(
            w, {QStringLiteral("config"), QStringLiteral("devices"), QStringLiteral("3")}));
        EXPECT_EQ(w.selectedDevice, 3);
        EXPECT_EQ(w.edeviceselected->value(), 3);
        // Going back to the default must be stored like any other choice; 4 is then chosen so that
        // the refresh and the restart have something other than the default to keep.
        ASSERT_TRUE(playertest::ClickMenu(
            w, {QStringLiteral("config"), QStringLiteral("devices"), QStringLiteral("-1")}));
        EXPECT_EQ(w.selectedDevice, -1);
        EXPECT_EQ(w.edeviceselected->value(), -1);
        ASSERT_TRUE(playertest::ClickMenu(
            w, {QStringLiteral("config"), QStringLiteral("devices"), QStringLiteral("4")}));

        // Refresh re-initialises the sound layer and rebuilds the items from the table.
        DeviceItem(w, 1)->setText(QStringLiteral("stale"));
        ASSERT_TRUE(
            playertest::ClickMenu(w, {QStringLiteral("config"), QStringLiteral("refresh")}));
        // Refresh goes through the reset callback and not the scan, so FlatDeviceTable is
        // unchanged and the "stale" caption is replaced from the same entries.
        EXPECT_EQ(devices_.scans, 1);
        EXPECT_EQ(devices_.resets, 1);
        EXPECT_EQ(DeviceItem(w, 1)->text(), QStringLiteral(" 1 = Out = Device 1 (Out)"));
        EXPECT_TRUE(DeviceItem(w, 4)->isChecked());
        EXPECT_EQ(w.selectedDevice, 4);
    }
    // Scans the same five devices again, so only the settings file can bring back device 4.
    StartedWindow restarted(folder_, devices_.Services());
    EXPECT_TRUE(DeviceItem(restarted.window(), 4)->isChecked());
    EXPECT_EQ(restarted->selectedDevice, 4);
}

} // namespace
