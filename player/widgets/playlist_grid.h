#pragma once
// The playlist grid: rows of text cells with a one-row header that sorts by the clicked
// column, zebra rows, whole-row selection, rows moved with the mouse and with keys, rows
// inserted and deleted with keys, a context menu, and a cell event for button releases.

#include <QColor>
#include <QHeaderView>
#include <QTableWidget>
#include <functional>

#include "widgets/face_template.h"

class PlaylistGridHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit PlaylistGridHeader(QWidget* parent);
    FaceTemplate* face() const { return face_.get(); }
    void setFace(FaceTemplate* face) { face_.set(face); }
    QColor color() const { return color_; }
    void setColor(QColor color);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    bool viewportEvent(QEvent* event) override;

private:
    FaceLink face_{viewport()};
    QColor color_;
};

class PlaylistGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit PlaylistGrid(QWidget* parent);

    // Cell text; an absent cell reads as empty.
    QString cell(int column, int row) const;
    void setCell(int column, int row, const QString& text);
    // The focused row: the row of the current cell, -1 when no cell is focused.
    int focusedRow() const;

    PlaylistGridHeader* header() const { return header_; }
    void setDataRowHeight(int height);
    int dataRowHeight() const { return rowHeight_; }
    void setHeaderRowHeight(int height);
    void setScrollBarWidth(int width);
    int scrollBarWidth() const { return scrollBarWidth_; }

    // Colours of the grid: the focused row's cells, the zebra rows, the columns' background.
    void setFocusedRowColor(QColor color);
    QColor focusedRowColor() const { return focusedRowColor_; }
    void setZebraColor(QColor color);
    QColor zebraColor() const { return zebraColor_; }
    void setColumnColor(QColor color);
    QColor columnColor() const { return columnColor_; }
    void setFontColor(QColor color);
    QColor fontColor() const { return fontColor_; }
    void setScrollBarGlyphColor(QColor color);
    QColor scrollBarGlyphColor() const { return scrollBarGlyphColor_; }

    // Moves row `from` to `to`, keeping it focused.
    void moveRow(int from, int to);
    void insertEmptyRow(int row);

    // A button release on a cell: whether it ended a double click. The window guards it.
    std::function<void(bool doubleClick)> onCellRelease;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;

private:
    void applyPalette();
    void deleteFocusedRow();
    QTableWidgetItem* itemAt(int column, int row);

    PlaylistGridHeader* header_;
    int rowHeight_ = 18;
    int scrollBarWidth_ = 10;
    QColor focusedRowColor_;
    QColor zebraColor_;
    QColor columnColor_;
    QColor fontColor_{Qt::black};
    QColor scrollBarGlyphColor_{Qt::black};
    int sortedColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    int dragRow_ = -1;
    QPoint dragStart_;
    bool dragging_ = false;
    bool doubleClickPending_ = false;
};
