#pragma once
// Reading and filling parts of the window that several tests share: the playlist grid's
// rows, the device menu's items, and menus left open.

#include <QString>
#include <ostream>
#include <vector>

class PlaylistGrid;
class QAction;
class tlorvanefo;

namespace playertest {

struct GridRow {
    QString name, genre, url;
    bool operator==(const GridRow&) const = default;
};
void PrintTo(const GridRow& row, std::ostream* out);

// The grid's rows, and the grid made to hold exactly these rows.
std::vector<GridRow> GridRows(const PlaylistGrid* grid);
void FillGrid(PlaylistGrid* grid, const std::vector<GridRow>& rows);

// The device menu holds the default item -1 and the items 0 to 30.
constexpr int kDeviceItems = 31;
QAction* DeviceItem(tlorvanefo& window, int number);

// Closes the menus a click path left open (one that ended at a disabled item).
void CloseMenus();

} // namespace playertest
