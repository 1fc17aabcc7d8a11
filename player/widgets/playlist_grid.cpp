/*
 * Builds a three-column table whose rows the user sorts, edits, moves, inserts and deletes. Keys,
 * mouse drags and the context menu end in a few row operations, moveRow, insertEmptyRow and
 * deleteFocusedRow, which keep row heights and items in order. A handler on the model fills each
 * inserted row with items. A press, the moves after it and the release share the drag fields, and
 * a double click leaves a flag that the next release reports. Colours are kept in fields and put
 * into the palette together.
 */
#include "widgets/playlist_grid.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

#include "m3u.h"
#include "widgets/grid_scroll_bar.h"

namespace {

constexpr int kNameColumn = 0;

// Name left, genre centred, URL right; an edited cell keeps no line break (a paste into
// the editor can bring one).
class ColumnAlignmentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            model->setData(index, WithoutLineBreaks(line->text()), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // Set after the base call, which may take an alignment from the model, so the column's own
        // one wins.
        option->displayAlignment = Alignment(index.column());
    }

public:
    // Static and public because the header aligns its captions by the same rule.
    static Qt::Alignment Alignment(int column) {
        switch (column) {
        case 0:
            return Qt::AlignLeft | Qt::AlignVCenter;
        case 1:
            return Qt::AlignCenter;
        default:
            return Qt::AlignRight | Qt::AlignVCenter;
        }
    }
};

} // namespace

PlaylistGridHeader::PlaylistGridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    // Without this the header emits no sectionClicked, and sorting depends on that signal.
    setSectionsClickable(true);
    setHighlightSections(false);
    setSectionResizeMode(QHeaderView::Fixed);
    setStretchLastSection(false);
}

void PlaylistGridHeader::setColor(QColor color) {
    color_ = color;
    viewport()->update();
}

// Paints from back to front: the flat colour if one is set, the face, a thin frame, then the
// caption. The painter is shared between sections, so its state is saved and restored.
void PlaylistGridHeader::paintSection(QPainter* painter, const QRect& rect,
                                      int logicalIndex) const {
    painter->save();
    if (color_.isValid()) {
        painter->fillRect(rect, color_);
    }
    face_.paint(*painter, rect);
    painter->setPen(QColor(0, 0, 0, 90));
    // A one-pixel pen draws one pixel beyond the rectangle's width and height; taking one off
    // keeps the frame inside the section.
    painter->drawRect(rect.adjusted(0, 0, -1, -1));
    painter->setPen(palette().color(QPalette::WindowText));
    const QString caption = model()->headerData(logicalIndex, orientation()).toString();
    painter->drawText(rect.adjusted(3, 0, -3, 0),
                      static_cast<int>(ColumnAlignmentDelegate::Alignment(logicalIndex)), caption);
    painter->restore();
}

bool PlaylistGridHeader::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const int column = logicalIndexAt(help->pos());
        if (column >= 0) {
            const QString caption = model()->headerData(column, orientation()).toString();
            // The 6 is the 3-pixel margin on both sides in paintSection. In a section 60 wide, a
            // caption of 56 needs 62 and gets a tooltip; one of 54 just fits.
            if (fontMetrics().horizontalAdvance(caption) + 6 > sectionSize(column)) {
                QToolTip::showText(help->globalPos(), caption, this);
            } else {
                QToolTip::hideText();
            }
            return true;
        }
    }
    return QHeaderView::viewportEvent(event);
}

PlaylistGrid::PlaylistGrid(QWidget* parent) : QTableWidget(0, 3, parent) {
    header_ = new PlaylistGridHeader(this);
    setHorizontalHeader(header_);
    // Must come before setScrollBarWidth below. That method and setScrollBarGlyphColor cast the
    // vertical scroll bar to this type, so no other kind may be installed.
    setVerticalScrollBar(new GridScrollBar(this));
    setHorizontalHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Genre"), QStringLiteral("URL")});
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Editing starts from the keyboard only, so a double click doesn't open an editor.
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setAlternatingRowColors(true);
    setTabKeyNavigation(true);
    setWordWrap(false);
    setItemDelegate(new ColumnAlignmentDelegate(this));
    setDataRowHeight(rowHeight_);
    setHeaderRowHeight(16);
    setScrollBarWidth(scrollBarWidth_);
    connect(header_, &QHeaderView::sectionClicked, this, [this](int column) {
        // A second click on the same column reverses the order; another column starts ascending.
        // The sort runs once per click, so rows moved or edited later stay where they are.
        sortOrder_ = column == sortedColumn_ && sortOrder_ == Qt::AscendingOrder
                         ? Qt::DescendingOrder
                         : Qt::AscendingOrder;
        sortedColumn_ = column;
        sortItems(column, sortOrder_);
    });
    // Every cell holds an item, so that sorting and reading treat empty cells alike.
    connect(model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                for (int row = first; row <= last; ++row) {
                    for (int column = 0; column < columnCount(); ++column) {
                        itemAt(column, row);
                    }
                }
            });
}

// Returns the cell's item, creating it if absent; the table then owns it. The arguments are column
// first, while Qt's item and setItem take the row first.
QTableWidgetItem* PlaylistGrid::itemAt(int column, int row) {
    QTableWidgetItem* cellItem = item(row, column);
    if (cellItem == nullptr) {
        cellItem = new QTableWidgetItem();
        setItem(row, column, cellItem);
    }
    return cellItem;
}

QString PlaylistGrid::cell(int column, int row) const {
    const QTableWidgetItem* cellItem = item(row, column);
    return cellItem != nullptr ? cellItem->text() : QString();
}

void PlaylistGrid::setCell(int column, int row, const QString& text) {
    // Positions outside the table are dropped before itemAt can create an item that has no cell to
    // go to.
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) {
        return;
    }
    itemAt(column, row)->setText(text);
}

int PlaylistGrid::focusedRow() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

void PlaylistGrid::setDataRowHeight(int height) {
    rowHeight_ = height;
    // The style's own minimum could otherwise keep rows taller than asked.
    verticalHeader()->setMinimumSectionSize(1);
    // The default serves rows added later; the loop sets those already there.
    verticalHeader()->setDefaultSectionSize(height);
    for (int row = 0; row < rowCount(); ++row) {
        setRowHeight(row, height);
    }
}

void PlaylistGrid::setHeaderRowHeight(int height) {
    header_->setFixedHeight(height);
}

void PlaylistGrid::setScrollBarWidth(int width) {
    scrollBarWidth_ = width;
    static_cast<GridScrollBar*>(verticalScrollBar())->setExtent(width);
    // Lays the view out again, so that the viewport gets the width the scroll bar gave up or gives
    // up what it took.
    updateGeometries();
}

void PlaylistGrid::setFocusedRowColor(QColor color) {
    focusedRowColor_ = color;
    applyPalette();
}

void PlaylistGrid::setZebraColor(QColor color) {
    zebraColor_ = color;
    applyPalette();
}

void PlaylistGrid::setColumnColor(QColor color) {
    columnColor_ = color;
    applyPalette();
}

void PlaylistGrid::setFontColor(QColor color) {
    fontColor_ = color;
    applyPalette();
}

void PlaylistGrid::setScrollBarGlyphColor(QColor color) {
    scrollBarGlyphColor_ = color;
    static_cast<GridScrollBar*>(verticalScrollBar())->setGlyphColor(color);
}

// Writes all the colours at once from the fields, so the setters can be called in any order.
void PlaylistGrid::applyPalette() {
    QPalette colours = palette();
    if (columnColor_.isValid()) {
        colours.setColor(QPalette::Base, columnColor_);
    } else {
        // Without a column colour the background returns to the application's, which undoes one
        // set earlier.
        colours.setColor(QPalette::Base, QApplication::palette().color(QPalette::Base));
    }
    if (zebraColor_.isValid()) {
        colours.setColor(QPalette::AlternateBase, zebraColor_);
    }
    if (focusedRowColor_.isValid()) {
        colours.setColor(QPalette::Highlight, focusedRowColor_);
    }
    // Focused and plain rows share one text colour; only the background marks the focus.
    colours.setColor(QPalette::HighlightedText, fontColor_);
    colours.setColor(QPalette::Text, fontColor_);
    setPalette(colours);
}

// The index to is the row's final place. Moving 0 to 2 in A B C D leaves B C D, and inserting at 2
// gives B C A D, so no correction is needed when moving down.
void PlaylistGrid::moveRow(int from, int to) {
    if (from == to || from < 0 || to < 0 || from >= rowCount() || to >= rowCount()) {
        return;
    }
    QList<QTableWidgetItem*> moved;
    for (int column = 0; column < columnCount(); ++column) {
        // Taken out before removeRow, which would delete the items along with the row. Until
        // setItem below they belong to this method.
        moved << takeItem(from, column);
    }
    removeRow(from);
    insertRow(to);
    for (int column = 0; column < columnCount(); ++column) {
        // The rowsInserted handler has already put blank items in the new row; takeItem passes
        // them to the caller, who must delete them.
        delete takeItem(to, column);
        setItem(to, column, moved[column]);
    }
    setRowHeight(to, rowHeight_);
    // currentColumn is -1 when no cell is current, so the first column is used then.
    setCurrentCell(to, std::max(0, currentColumn()));
}

void PlaylistGrid::insertEmptyRow(int row) {
    insertRow(row);
    setRowHeight(row, rowHeight_);
}

void PlaylistGrid::deleteFocusedRow() {
    const int row = focusedRow();
    // The last remaining row can't be deleted.
    if (rowCount() > 1 && row >= 0) {
        removeRow(row);
    }
}

// Handles the row keys itself and passes the rest to the base class, including Ctrl+Up on the
// first row and Ctrl+Down on the last.
void PlaylistGrid::keyPressEvent(QKeyEvent* event) {
    const int row = focusedRow();
    const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
    if (control && event->key() == Qt::Key_Up && row > 0) {
        moveRow(row, row - 1);
        return;
    }
    if (control && event->key() == Qt::Key_Down && row >= 0 && row + 1 < rowCount()) {
        moveRow(row, row + 1);
        return;
    }
    if (event->key() == Qt::Key_Insert && event->modifiers() == Qt::NoModifier) {
        // The new row goes above the focused one, or to the top when there is none, and takes the
        // focus.
        const int at = row >= 0 ? row : 0;
        insertEmptyRow(at);
        setCurrentCell(at, std::max(0, currentColumn()));
        return;
    }
    if (control && event->key() == Qt::Key_Delete) {
        deleteFocusedRow();
        return;
    }
    // Copy and paste work on the text of the name cell alone, and not while an editor is open.
    if (currentColumn() == kNameColumn && row >= 0 && state() != QAbstractItemView::EditingState) {
        if (event->matches(QKeySequence::Copy)) {
            QApplication::clipboard()->setText(cell(kNameColumn, row));
            return;
        }
        if (event->matches(QKeySequence::Paste)) {
            setCell(kNameColumn, row, WithoutLineBreaks(QApplication::clipboard()->text()));
            return;
        }
    }
    QTableWidget::keyPressEvent(event);
}

QModelIndex PlaylistGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    // Moving down past the last row appends a row.
    if (cursorAction == MoveDown && rowCount() > 0 && focusedRow() == rowCount() - 1) {
        // With 5 rows and row 4 focused, the new row goes in at 5, and rowCount() - 1 below is
        // then 5.
        insertEmptyRow(rowCount());
        return model()->index(rowCount() - 1, std::max(0, currentColumn()));
    }
    return QTableWidget::moveCursor(cursorAction, modifiers);
}

void PlaylistGrid::mousePressEvent(QMouseEvent* event) {
    QTableWidget::mousePressEvent(event);
    dragging_ = false;
    // Remembers which row a drag would move; -1, for another button or a press below the rows,
    // means no drag.
    dragRow_ = event->button() == Qt::LeftButton ? rowAt(event->position().toPoint().y()) : -1;
    dragStart_ = event->position().toPoint();
}

void PlaylistGrid::mouseMoveEvent(QMouseEvent* event) {
    // During a left-button drag the base class isn't called, so Qt doesn't change the selection as
    // the pointer crosses other rows.
    if (dragRow_ < 0 || (event->buttons() & Qt::LeftButton) == 0) {
        QTableWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    // Small shifts in a click don't count. With a drag distance of 10, a shift of 4 across and 5
    // down adds up to 9 and is ignored. Once a drag has begun the distance is no longer tested.
    if (!dragging_ && (at - dragStart_).manhattanLength() < QApplication::startDragDistance()) {
        return;
    }
    dragging_ = true;
    const int over = rowAt(at.y());
    if (over >= 0 && over != dragRow_) {
        moveRow(dragRow_, over);
        // The row now sits under the pointer, so the next step must start from there.
        dragRow_ = over;
    }
}

void PlaylistGrid::mouseReleaseEvent(QMouseEvent* event) {
    QTableWidget::mouseReleaseEvent(event);
    dragRow_ = -1;
    dragging_ = false;
    // Read and cleared before the cell test and the handler, so a double click that ends outside
    // the cells isn't reported by a later release. Qt sends a release after each of the two
    // clicks; only the second one reports true.
    const bool doubleClick = doubleClickPending_;
    doubleClickPending_ = false;
    // Only a release over a cell is a cell event; below the last row there is none.
    if (onCellRelease && indexAt(event->position().toPoint()).isValid()) {
        onCellRelease(doubleClick);
    }
}

void PlaylistGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableWidget::mouseDoubleClickEvent(event);
    doubleClickPending_ = true;
}

void PlaylistGrid::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    const int row = focusedRow();
    menu.addAction(QStringLiteral("Insert row"), this, [this, row] {
        const int at = row >= 0 ? row : 0;
        insertEmptyRow(at);
        setCurrentCell(at, 0);
    });
    menu.addAction(QStringLiteral("Append row"), this, [this] {
        insertEmptyRow(rowCount());
        setCurrentCell(rowCount() - 1, 0);
    });
    QAction* remove =
        menu.addAction(QStringLiteral("Delete row"), this, [this] { deleteFocusedRow(); });
    // The same condition as in deleteFocusedRow, so the entry is enabled only when it would do
    // something.
    remove->setEnabled(rowCount() > 1 && row >= 0);
    menu.exec(event->globalPos());
}

void PlaylistGrid::focusInEvent(QFocusEvent* event) {
    QTableWidget::focusInEvent(event);
    // Gives the keys a row to act on when the grid is entered with no current cell.
    if (!currentIndex().isValid() && rowCount() > 0) {
        setCurrentCell(0, 0);
    }
}
