// The URL history with Select>Play, the clear-history question and the playlist grid.

#include <QAction>
#include <QCoreApplication>
#include <QThread>

#include "lorvane.h"
#include "panel_text.h"

namespace {
// The column numbers match those used by the M3U import and export, with the genre in column 1
// between these two.
constexpr int kNameColumn = 0;
constexpr int kUrlColumn = 2;
} // namespace

// Does nothing until start-up is complete, so values set before then cannot start playback.
void tlorvanefo::onchangehistory() {
    if (!startedUp || !runselect->value()) {
        return;
    }
    onstop();
    // The window may be closed while events are processed; playback must not start again after
    // that.
    if (!processmessages()) {
        return;
    }
    QThread::msleep(300);
    onplay();
}

void tlorvanefo::afterdropdown() {
    setWindowTitle(QStringLiteral("Lorvane"));
    stationName = windowTitle();
}

void tlorvanefo::onafterplayafter() {
    runselect->setValue(
        menuItem({QStringLiteral("config"), QStringLiteral("playaf")})->isChecked());
}

// Shares its box with showMessage, which hides the yes button, labels the other OK and sets a
// hint. All three have to be set again here.
void tlorvanefo::showclear() {
    messagedlg->move(messagedlg->x(), 20);
    messagedlg->setValue(QStringLiteral("  Delete all URL history ?"));
    messagedlg->setToolTip(QString());
    byes->show();
    bno->setText(QStringLiteral("No"));
    messagedlg->setFontColor(windowFontColor);
    bno->setFontColor(windowFontColor);
    byes->setFontColor(windowFontColor);
    messagedlg->show();
    messagedlg->raise();
}

void tlorvanefo::onclearhist() {
    historyfn->setHistory(thistoryedit2->history());
    messagedlg->hide();
}

void tlorvanefo::cancelclear() {
    messagedlg->hide();
}

// Any cell event on a focused row takes over the station name, but only a double click on a row
// with a non-blank address puts that address into the history field.
void tlorvanefo::oncellev(bool doubleClick) {
    if (!startedUp || !griddisp->isVisible()) {
        return;
    }
    const int row = griddisp->focusedRow();
    if (row < 0) {
        return;
    }
    stationName = griddisp->cell(kNameColumn, row);
    const QString url = griddisp->cell(kUrlColumn, row);
    if (doubleClick && !TrimBlanksAndControls(url).isEmpty()) {
        historyfn->addToHistory(url);
        historyfn->setValue(url);
    }
}

void tlorvanefo::addrow() {
    griddisp->setRowCount(griddisp->rowCount() + 1);
}

void tlorvanefo::deleterow() {
    const int row = griddisp->focusedRow();
    // The last remaining row is kept, and without a focused row nothing is removed.
    if (griddisp->rowCount() > 1 && row >= 0) {
        griddisp->removeRow(row);
    }
}

void tlorvanefo::showlis() {
    griddisp->setVisible(!griddisp->isVisible());
    onchangeshowwave();
}
