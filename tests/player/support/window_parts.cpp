/*
 * Turns the playlist grid's cells into plain rows that tests can compare and print, writes such
 * rows back, and reaches the window's device items and open popups.
 */
#include "support/window_parts.h"

#include <QAction>
#include <QApplication>

#include "lorvane.h"

namespace playertest {

void PrintTo(const GridRow& row, std::ostream* out) {
    *out << "{" << row.name.toStdString() << " | " << row.genre.toStdString() << " | "
         << row.url.toStdString() << "}";
}

std::vector<GridRow> GridRows(const PlaylistGrid* grid) {
    std::vector<GridRow> rows;
    for (int row = 0; row < grid->rowCount(); ++row) {
        rows.push_back({grid->cell(0, row), grid->cell(1, row), grid->cell(2, row)});
    }
    return rows;
}

void FillGrid(PlaylistGrid* grid, const std::vector<GridRow>& rows) {
    // Sized first, since the loop runs to the grid's own count and indexes rows by it; the two
    // must agree.
    grid->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < grid->rowCount(); ++i) {
        const GridRow& row = rows[static_cast<std::size_t>(i)];
        grid->setCell(0, i, row.name);
        grid->setCell(1, i, row.genre);
        grid->setCell(2, i, row.url);
    }
}

QAction* DeviceItem(tlorvanefo& window, int number) {
    return window.menuItem(
        {QStringLiteral("config"), QStringLiteral("devices"), QString::number(number)});
}

void CloseMenus() {
    // Closing a submenu can leave its parent as the active popup, so this asks again until none
    // remains.
    while (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
    }
}

} // namespace playertest
