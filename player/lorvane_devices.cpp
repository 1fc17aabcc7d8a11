// The output device menu, filled from the audio library's device table.

#include <QAction>

#include "lorvane.h"
#include "ovra_flat.h"

namespace {
// Matches the numbered items 0 to 30 that buildMenu creates; a larger value would make item() look
// up names with no menu entry.
constexpr int kDeviceItems = 31;
}

void tlorvanefo::oncheckdevices() {
    if (!startedUp) {
        services_.scanDevices();
    } else {
        services_.resetDevices();
    }
    const auto item = [this](int number) {
        return menuItem(
            {QStringLiteral("config"), QStringLiteral("devices"), QString::number(number)});
    };
    QAction* byDefault = item(-1);
    byDefault->setVisible(true);
    // Everything is hidden first, so a shorter table than last time leaves no stale entries
    // showing.
    for (int number = 0; number < kDeviceItems; ++number) {
        item(number)->setVisible(false);
    }
    deviceItemCount = std::min(FlatDeviceCount, kDeviceItems);
    // Keeps the index inside the table: a count of 40 was cut to 31 above, and a negative one
    // becomes 0 here.
    deviceItemCount = std::clamp(deviceItemCount, 0, static_cast<int>(FlatDeviceTable.size()));
    for (int j = 0; j < deviceItemCount; ++j) {
        const Tovra_DeviceInfos& entry = FlatDeviceTable[static_cast<std::size_t>(j)];
        const QString prefix = j <= 9 ? QStringLiteral(" ") : QString();
        const QString name = QString::fromStdString(entry.NameText);
        if (entry.IsDefaultOutput) {
            byDefault->setText(QStringLiteral("-1 = Default = Out = ") + name);
        }
        QAction* device = item(j);
        // Input-only devices stay listed but cannot be picked.
        const bool inputOnly = entry.TypeText == "In";
        device->setEnabled(!inputOnly);
        device->setVisible(true);
        device->setText(prefix + QString::number(entry.Number) +
                        (inputOnly ? QStringLiteral(" = In ") : QStringLiteral(" = Out ")) +
                        QStringLiteral("= ") + name);
    }
    selectedDevice = edeviceselected->value();
    // The saved choice is shown and enabled even if the loop above left it hidden. Qt's setChecked
    // does not emit triggered, so onafterdevice does not run from here.
    if (selectedDevice != -1) {
        if (QAction* saved = item(selectedDevice)) {
            saved->setChecked(true);
            saved->setVisible(true);
            saved->setEnabled(true);
        } else {
            // A number no item stands for (an edited state file): the default device.
            selectedDevice = -1;
            edeviceselected->setValue(-1);
            byDefault->setChecked(true);
        }
    }
}

void tlorvanefo::onafterdevice() {
    const auto item = [this](int number) {
        return menuItem(
            {QStringLiteral("config"), QStringLiteral("devices"), QString::number(number)});
    };
    if (item(-1)->isChecked()) {
        selectedDevice = -1;
    } else {
        // The position in the list is stored, not the number in the caption. With nothing checked,
        // selectedDevice keeps its earlier value.
        for (int i = 0; i < deviceItemCount; ++i) {
            if (item(i)->isChecked()) {
                selectedDevice = i;
            }
        }
    }
    edeviceselected->setValue(selectedDevice);
}

void tlorvanefo::onupdevices() {
    // The device reset is skipped while the start button is disabled.
    if (btnStart->isEnabled()) {
        oncheckdevices();
    }
}
