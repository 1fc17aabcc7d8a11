// The playlist grid as the user meets it in the window: its buttons, clicks and double
// clicks on rows, the header, the keys, the mouse, the context menu, and what a restart
// keeps.

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>
#include <gtest/gtest.h>
#include <ostream>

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

using playertest::FillGrid;

// The texts of column 0 from the top row down, so one comparison checks both the row order and the
// row count. cell() takes the column first and the row second, the reverse of the model's index()
// and of setCurrentCell().
QStringList Names(const PlaylistGrid* grid) {
    QStringList names;
    for (int row = 0; row < grid->rowCount(); ++row) {
        names << grid->cell(0, row);
    }
    return names;
}

// The centre of a cell in viewport coordinates, so events at this point go to grid->viewport(),
// not to the grid. The scroll comes first because visualRect() depends on the scroll position; a
// point taken before another call may be stale if that call scrolled.
QPoint CellCentre(PlaylistGrid* grid, int row, int column = 0) {
    const QModelIndex cell = grid->model()->index(row, column);
    grid->scrollTo(cell);
    return grid->visualRect(cell).center();
}

// Through the window system, as a real mouse: a double click is press, release, press (with
// the double-click event), release.
void DoubleClickAt(QWidget* widget, QPoint at) {
    // The point is carried from the widget to the screen and from there into the top-level window.
    // windowHandle() is null until the window has a native window, so the window must have been
    // shown.
    QWindow* window = widget->window()->windowHandle();
    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier,
                       window->mapFromGlobal(widget->mapToGlobal(at)));
}

void ClickRow(PlaylistGrid* grid, int row) {
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(grid, row));
}

// Unlike ClickRow, which hands its events straight to the viewport, this one needs the row to be
// really on screen, because the window finds the widget under the point. The scroll in CellCentre
// sees to that.
void DoubleClickRow(PlaylistGrid* grid, int row) {
    DoubleClickAt(grid->viewport(), CellCentre(grid, row));
}

// Each test gets its own folder and window, with the grid shown and the window active. A failed
// ASSERT in SetUp keeps the test body from running, so the bodies use w_ and grid_ without
// checking them.
class PlaylistGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        LORVANE_REQUIRE_ENV("LORVANE_PROBE_ADDRESSES");
        started_ = std::make_unique<StartedWindow>(folder_);
        w_ = &started_->window();
        w_->activateWindow();
        // Key presses and focusWidget() depend on the keyboard focus, which a widget gets only in
        // the active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w_));
        ASSERT_TRUE(playertest::ClickMenu(*w_, {QStringLiteral("showgrid")}));
        ASSERT_TRUE(w_->griddisp->isVisible());
        grid_ = w_->griddisp;
    }

    // Declared before started_ so that it is destroyed after it: the window still has its folder
    // while it closes. A test can also end the window early and open a second one on the same
    // folder.
    AppFolder folder_;
    std::unique_ptr<StartedWindow> started_;
    // Both pointers lead into the window that started_ owns, and dangle once started_ is reset.
    tlorvanefo* w_ = nullptr;
    PlaylistGrid* grid_ = nullptr;
};

TEST_F(PlaylistGridTest, TheButtonsAddRowsAndDeleteTheFocusedOneButNeverTheLast) {
    EXPECT_TRUE(w_->baddrow->isVisible());
    EXPECT_TRUE(w_->bdelrow->isVisible());
    ASSERT_EQ(grid_->rowCount(), 6) << "the design rows";
    playertest::Click(w_->baddrow);
    ASSERT_EQ(grid_->rowCount(), 7);
    for (int row = 0; row < 7; ++row) {
        // The three texts joined are empty only if each of them is. The rows then get the names r0
        // to r6, so that later checks can tell which one was deleted.
        EXPECT_EQ(grid_->cell(0, row) + grid_->cell(1, row) + grid_->cell(2, row), QString());
        grid_->setCell(0, row, QStringLiteral("r%1").arg(row));
    }

    // Filling cells by program focuses no row, and -1 stands for that; the delete button then has
    // nothing to act on.
    ASSERT_EQ(grid_->focusedRow(), -1);
    playertest::Click(w_->bdelrow);
    EXPECT_EQ(grid_->rowCount(), 7) << "no row is focused";

    ClickRow(grid_, 2);
    ASSERT_EQ(grid_->focusedRow(), 2);
    playertest::Click(w_->bdelrow);
    EXPECT_EQ(Names(grid_),
              (QStringList{QStringLiteral("r0"), QStringLiteral("r1"), QStringLiteral("r3"),
                           QStringLiteral("r4"), QStringLiteral("r5"), QStringLiteral("r6")}));
    // Five rounds, with left from 6 down to 2, each deleting the top row: r0, r1, r3, r4 and r5 go
    // and r6 remains.
    for (int left = 6; left > 1; --left) {
        ClickRow(grid_, 0);
        playertest::Click(w_->bdelrow);
    }
    ASSERT_EQ(grid_->rowCount(), 1);
    // The last row is focused first, so that it survives by the rule for the last row and not for
    // want of a focused one.
    ClickRow(grid_, 0);
    playertest::Click(w_->bdelrow);
    EXPECT_EQ(Names(grid_), QStringList{QStringLiteral("r6")}) << "the last row stays";
}

TEST_F(PlaylistGridTest, AClickNamesTheStationAndADoubleClickTakesTheUrl) {
    const QString spaced = QStringLiteral(" http://127.0.0.1:9/jazz.mp3 ");
    // Each row is name, genre, URL. The first URL has blanks around it to show that it is taken
    // untouched, the second is nothing but blanks and a tab.
    FillGrid(grid_, {{QStringLiteral("Jazz Station"), QStringLiteral("Jazz"), spaced},
                     {QStringLiteral("Blank Station"), QStringLiteral("-"), QStringLiteral(" \t ")},
                     {QStringLiteral("Rock Station"), QStringLiteral("Rock"),
                      QStringLiteral("http://127.0.0.1:9/rock.mp3")}});
    w_->historyfn->setValue(QStringLiteral("http://127.0.0.1:9/before.mp3"));
    w_->historyfn->addToHistory(QStringLiteral("http://127.0.0.1:9/before.mp3"));
    const QStringList historyBefore = w_->historyfn->history();

    // A single click changes the station name only; the caption and the URL field keep what they
    // had.
    ClickRow(grid_, 2);
    EXPECT_EQ(w_->stationName, QStringLiteral("Rock Station"));
    EXPECT_EQ(w_->windowTitle(), QStringLiteral("Lorvane")) << "the caption waits for Start";
    EXPECT_EQ(w_->historyfn->value(), QStringLiteral("http://127.0.0.1:9/before.mp3"));

    // The name still changes here, as with a click, while the URL field and its history stay as
    // they were.
    DoubleClickRow(grid_, 1);
    EXPECT_EQ(w_->stationName, QStringLiteral("Blank Station"));
    EXPECT_EQ(w_->historyfn->value(), QStringLiteral("http://127.0.0.1:9/before.mp3"))
        << "a blank URL is no URL";
    EXPECT_EQ(w_->historyfn->history(), historyBefore);

    DoubleClickRow(grid_, 0);
    EXPECT_EQ(w_->stationName, QStringLiteral("Jazz Station"));
    EXPECT_EQ(w_->historyfn->value(), spaced) << "the cell as it is, not trimmed";
    EXPECT_EQ(w_->historyfn->currentText(), spaced);
    // value(0) gives an empty text for an empty list, so a missing entry fails the check instead
    // of stopping the program.
    EXPECT_EQ(w_->historyfn->history().value(0), spaced);
    EXPECT_TRUE(w_->btnStart->isEnabled()) << "Select>Play is off: nothing plays";

    // Below the last row there is no cell: nothing changes.
    w_->stationName = QStringLiteral("unchanged");
    // Three pixels above the viewport's lower edge, well below three rows. The station name was
    // set to a text that no row has, so a click wrongly given to a row would show.
    DoubleClickAt(grid_->viewport(), QPoint(10, grid_->viewport()->height() - 3));
    EXPECT_EQ(w_->stationName, QStringLiteral("unchanged"));
    EXPECT_EQ(w_->historyfn->value(), spaced);
}

// The steps build on one another: the order that one step leaves is the start of the next, so
// adding or moving a step changes the expectations after it.
TEST_F(PlaylistGridTest, TheHeaderSortsAndKeysAndMouseMoveInsertAndDeleteRows) {
    // The fill order b, c, a differs from both sorted orders: by genre 1, 2, 3 it becomes c, b, a,
    // and by name a, b, c. A header click that did nothing could not pass.
    FillGrid(grid_, {{QStringLiteral("b"), QStringLiteral("2"), QStringLiteral("u-b")},
                     {QStringLiteral("c"), QStringLiteral("1"), QStringLiteral("u-c")},
                     {QStringLiteral("a"), QStringLiteral("3"), QStringLiteral("u-a")}});
    // The keyboard focus arriving focuses a cell.
    ASSERT_EQ(grid_->focusedRow(), -1);
    grid_->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(grid_->focusedRow(), 0);

    // A clipped header caption shows whole as a hint.
    QHeaderView* header = grid_->horizontalHeader();
    const int genreWidth = grid_->columnWidth(1);
    // Too narrow for the caption, yet wide enough for the point 4 pixels into the section. The old
    // width is put back before the header is clicked.
    grid_->setColumnWidth(1, 12);
    const QPoint genre(header->sectionViewportPosition(1) + 4, header->height() / 2);
    QHelpEvent hint(QEvent::ToolTip, genre, header->viewport()->mapToGlobal(genre));
    // sendEvent() returns after the event is handled, so the hint can be read at once.
    QApplication::sendEvent(header->viewport(), &hint);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Genre"));
    QToolTip::hideText();
    grid_->setColumnWidth(1, genreWidth);

    const auto clickHeader = [&](int column) {
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, Qt::NoModifier,
            QPoint(header->sectionViewportPosition(column) + 4, header->height() / 2));
    };
    clickHeader(1);
    EXPECT_EQ(Names(grid_),
              (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}))
        << "by genre";
    EXPECT_EQ(grid_->cell(2, 0), QStringLiteral("u-c")) << "whole rows move";
    clickHeader(0);
    EXPECT_EQ(Names(grid_),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}))
        << "by name";

    grid_->setFocus();
    ClickRow(grid_, 0);
    QTest::keyClick(grid_, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(Names(grid_),
              (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(grid_->focusedRow(), 1) << "the moved row keeps the focus";
    QTest::keyClick(grid_, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(Names(grid_),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));

    // Dragged with the mouse from the first row to the third.
    QTest::mousePress(grid_->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(grid_, 0));
    // The pointer passes over the middle row on its way, as a real drag does. The row is moved,
    // not swapped: a, b, c becomes b, c, a, where a swap of the ends would give c, b, a.
    QTest::mouseMove(grid_->viewport(), CellCentre(grid_, 1));
    QTest::mouseMove(grid_->viewport(), CellCentre(grid_, 2));
    QTest::mouseRelease(grid_->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(grid_, 2));
    EXPECT_EQ(Names(grid_),
              (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")}));
    EXPECT_EQ(grid_->cell(2, 2), QStringLiteral("u-a"));

    ClickRow(grid_, 1);
    // The empty row goes in above the focused one and takes the focus at index 1, so the
    // Ctrl+Delete that follows removes that same row.
    QTest::keyClick(grid_, Qt::Key_Insert);
    EXPECT_EQ(Names(grid_), (QStringList{QStringLiteral("b"), QString(), QStringLiteral("c"),
                                         QStringLiteral("a")}));
    EXPECT_EQ(grid_->focusedRow(), 1);
    QTest::keyClick(grid_, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(Names(grid_),
              (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")}));

    // Down from the last row appends one; Tab runs through the columns and wraps.
    ClickRow(grid_, 2);
    QTest::keyClick(grid_, Qt::Key_Down);
    EXPECT_EQ(grid_->rowCount(), 4);
    EXPECT_EQ(grid_->focusedRow(), 3);
    // Row first, then column: this is the last column of the first row, from where Tab goes on to
    // the start of the next row. From the last cell of the last row, (3, 2), it returns to (0, 0).
    grid_->setCurrentCell(0, 2);
    QTest::keyClick(grid_, Qt::Key_Tab);
    EXPECT_EQ(grid_->currentRow(), 1);
    EXPECT_EQ(grid_->currentColumn(), 0);
    grid_->setCurrentCell(3, 2);
    QTest::keyClick(grid_, Qt::Key_Tab);
    EXPECT_EQ(grid_->currentRow(), 0);
    EXPECT_EQ(grid_->currentColumn(), 0);

    // A cell is edited by typing into it.
    grid_->setCurrentCell(3, 0);
    // The key that opens the editor is also its first character: "N" and then "ew Station" make
    // the whole name. The rest must go to the editor, which holds the focus by then.
    QTest::keyClicks(grid_, QStringLiteral("N"));
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, grid_) << "a key opens the cell's editor";
    QTest::keyClicks(editor, QStringLiteral("ew Station"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The editor hands its text over from the event loop.
    ASSERT_TRUE(playertest::WaitFor([&] { return QApplication::focusWidget() == grid_; }));
    EXPECT_EQ(grid_->cell(0, 3), QStringLiteral("New Station"));

    // The name column copies and pastes.
    QTest::keyClick(grid_, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("New Station"));
    grid_->setCurrentCell(0, 0);
    QTest::keyClick(grid_, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(grid_->cell(0, 0), QStringLiteral("New Station"));
    // A pasted line break becomes a blank, in the cell and in its editor: a name in the
    // grid never splits into lines of an exported file.
    QApplication::clipboard()->setText(QStringLiteral("Two\nLines\r\nName"));
    // Each line break character becomes one blank of its own, so "\n" leaves one and "\r\n" leaves
    // two before "Name".
    QTest::keyClick(grid_, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(grid_->cell(0, 0).toStdString(), "Two Lines  Name");
    grid_->setCurrentCell(1, 0);
    QTest::keyClicks(grid_, QStringLiteral("X"));
    // Looked up again, since the editor of the earlier cell is not the one opened here. This paste
    // goes through the editor, the one before through the grid's own key handling.
    editor = QApplication::focusWidget();
    ASSERT_NE(editor, grid_);
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(playertest::WaitFor([&] { return QApplication::focusWidget() == grid_; }));
    EXPECT_FALSE(grid_->cell(0, 1).contains(u'\n')) << grid_->cell(0, 1).toStdString();
}

TEST_F(PlaylistGridTest, TheContextMenuAndTheWheel) {
    // Enough rows to overflow the viewport, or the wheel would have nothing to scroll.
    grid_->setRowCount(40);
    ClickRow(grid_, 0);
    QStringList offered;
    // Queued before the menu is asked for, because sending the request returns only once the menu
    // has closed; the timer fires while the menu is open. Without a menu the list stays empty and
    // the comparison below fails.
    QTimer::singleShot(0, [&offered] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            return;
        }
        for (QAction* action : menu->actions()) {
            offered << action->text();
        }
        QAction* append = menu->actions().value(1);
        // Choosing the second entry both appends the row and closes the menu, which lets the
        // sending of the request return.
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                          menu->actionGeometry(append).center());
    });
    QContextMenuEvent request(QContextMenuEvent::Mouse, CellCentre(grid_, 0),
                              grid_->viewport()->mapToGlobal(CellCentre(grid_, 0)));
    QApplication::sendEvent(grid_->viewport(), &request);
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Insert row"), QStringLiteral("Append row"),
                                    QStringLiteral("Delete row")}));
    EXPECT_EQ(grid_->rowCount(), 41);

    QScrollBar* bar = grid_->verticalScrollBar();
    grid_->scrollToTop();
    ASSERT_EQ(bar->value(), 0);
    const QPointF inside(20, 20);
    // An angle of -120 is one notch of a common wheel turned towards the user, which scrolls down.
    QWheelEvent wheel(inside, grid_->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid_->viewport(), &wheel);
    EXPECT_GT(bar->value(), 0);
}

TEST_F(PlaylistGridTest, ARestartKeepsTheRowsTheHistoryAndSelectPlay) {
    // Texts that saving could spoil: letters outside ASCII, a semicolon inside a genre, a wholly
    // empty row between two others and a row without a genre.
    FillGrid(grid_,
             {{QStringLiteral("Öl Radio"), QStringLiteral("Folk ; Pop"),
               QStringLiteral("http://127.0.0.1:9/öl.mp3")},
              {QString(), QString(), QString()},
              {QStringLiteral("Last"), QString(), QStringLiteral("http://127.0.0.1:9/last")}});
    // The entry added last stands first, so "one" is expected before "two". The current URL is set
    // without being added, and must not turn up in the history.
    w_->historyfn->addToHistory(QStringLiteral("http://127.0.0.1:9/two"));
    w_->historyfn->addToHistory(QStringLiteral("http://127.0.0.1:9/one"));
    w_->historyfn->setValue(QStringLiteral("http://127.0.0.1:9/current"));
    ASSERT_TRUE(playertest::ClickMenu(*w_, {QStringLiteral("config"), QStringLiteral("playaf")}));
    ASSERT_TRUE(w_->runselect->value());
    // The first window must be gone, with its state written, before the second opens on the same
    // folder. From here on w_ and grid_ must not be used.
    started_.reset();

    StartedWindow restarted(folder_);
    tlorvanefo& w = restarted.window();
    // Nobody clicks the menu after the restart, so the grid's being shown is itself something that
    // was kept. Three rows, not the six design rows, show that the saved list replaced them.
    EXPECT_TRUE(w.griddisp->isVisible());
    ASSERT_EQ(w.griddisp->rowCount(), 3);
    EXPECT_EQ(w.griddisp->cell(0, 0), QStringLiteral("Öl Radio"));
    EXPECT_EQ(w.griddisp->cell(1, 0), QStringLiteral("Folk ; Pop"));
    EXPECT_EQ(w.griddisp->cell(2, 0), QStringLiteral("http://127.0.0.1:9/öl.mp3"));
    EXPECT_EQ(w.griddisp->cell(0, 1) + w.griddisp->cell(1, 1) + w.griddisp->cell(2, 1), QString());
    EXPECT_EQ(w.griddisp->cell(0, 2), QStringLiteral("Last"));
    EXPECT_EQ(w.griddisp->cell(2, 2), QStringLiteral("http://127.0.0.1:9/last"));
    EXPECT_EQ(w.historyfn->history(), (QStringList{QStringLiteral("http://127.0.0.1:9/one"),
                                                   QStringLiteral("http://127.0.0.1:9/two")}));
    EXPECT_EQ(w.historyfn->value(), QStringLiteral("http://127.0.0.1:9/current"));
    EXPECT_TRUE(w.runselect->value());
    EXPECT_TRUE(w.menuItem({QStringLiteral("config"), QStringLiteral("playaf")})->isChecked());
    // This matters because Select>Play is now on: a restored URL must not count as one the user
    // has just chosen.
    EXPECT_TRUE(w.btnStart->isEnabled()) << "restoring the URL starts nothing";
}

} // namespace
