/*
 * Editable combo box that keeps two texts apart: what the edit shows, and committed_, which is the
 * value callers read. Enter and a choice from the list both go through commitEntered, which
 * updates the history, then the edit, then the committed value; setValue skips the history step.
 * Both paths end in commit, the one place that emits valueChanged. popupOpen_ follows the list
 * from showPopup to hidePopup and decides whether keyPressEvent handles a key itself. The widget
 * paints its own ground and arrow, so the edit on top must stay transparent.
 */
#include "widgets/history_edit.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QTimer>

HistoryEdit::HistoryEdit(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    // QComboBox must not add entered text by itself, because addToHistory alone decides order,
    // duplicates and the cap.
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    setMaxVisibleItems(100);
    setFocusPolicy(Qt::StrongFocus);
    view()->setTextElideMode(Qt::ElideLeft);

    QLineEdit* edit = lineEdit();
    edit->setFrame(false);
    keepEditClear();
    edit->installEventFilter(this);
    // Both handlers pass on a copy of the text, since commitEntered clears and rebuilds the list
    // it may have come from.
    connect(edit, &QLineEdit::returnPressed, this, [this] { commitEntered(lineEdit()->text()); });
    connect(this, &QComboBox::activated, this,
            [this](int index) { commitEntered(itemText(index)); });
}

void HistoryEdit::keepEditClear() {
    // The field shows its face through the edit. Only the edit's ground is its own: its text
    // keeps the window's font colour, which the colour styles change. A palette change of
    // the window can bring the platform's ground back, so it is cleared again after each.
    QLineEdit* edit = lineEdit();
    // This test also ends a loop: setPalette below sends the edit another PaletteChange,
    // eventFilter calls back here, and the second call finds alpha 0.
    if (edit->palette().brush(QPalette::Base).color().alpha() == 0) {
        return;
    }
    QPalette clear = edit->palette();
    clear.setBrush(QPalette::Base, Qt::transparent);
    edit->setPalette(clear);
}

bool HistoryEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lineEdit() && event->type() == QEvent::PaletteChange) {
        keepEditClear();
    }
    return QComboBox::eventFilter(watched, event);
}

// Replaces text typed but not yet committed. Setting the value already committed still resets the
// edit but emits nothing.
void HistoryEdit::setValue(const QString& value) {
    lineEdit()->setText(value);
    commit(value);
}

QStringList HistoryEdit::history() const {
    QStringList entries;
    for (int i = 0; i < count(); ++i) {
        entries << itemText(i);
    }
    return entries;
}

void HistoryEdit::setHistory(const QStringList& entries) {
    // Clearing and refilling a combo box changes its edit's text, so the text is saved here and
    // put back at the end.
    const QString text = lineEdit()->text();
    clear();
    QStringList kept;
    for (const QString& entry : entries) {
        // The first of equal entries stays: "a", "b", "a" becomes "a", "b".
        if (!kept.contains(entry) && kept.size() < kMaxHistory) {
            kept << entry;
        }
    }
    for (const QString& entry : kept) {
        addItem(entry);
        setItemData(count() - 1, entry, Qt::ToolTipRole);
    }
    // With no current row the list claims no choice; this also empties the edit, so the text must
    // be restored after it.
    setCurrentIndex(-1);
    lineEdit()->setText(text);
}

void HistoryEdit::addToHistory(const QString& value) {
    QStringList entries = history();
    // Adding "b" to "a", "b", "c" gives "b", "a", "c". A new value on a full list makes 51
    // entries, and the oldest drops off.
    entries.removeAll(value);
    entries.prepend(value);
    while (entries.size() > kMaxHistory) {
        entries.removeLast();
    }
    setHistory(entries);
}

void HistoryEdit::setGlyphColor(QColor color) {
    glyphColor_ = color;
    update();
}

void HistoryEdit::setHighlightColor(QColor color) {
    highlightColor_ = color;
    // The list keeps dark text on a light ground in every style.
    QPalette shades = view()->palette();
    shades.setColor(QPalette::Base, Qt::white);
    shades.setColor(QPalette::Text, Qt::black);
    shades.setColor(QPalette::Highlight, color);
    shades.setColor(QPalette::HighlightedText, Qt::black);
    view()->setPalette(shades);
}

void HistoryEdit::showPopup() {
    popupOpen_ = true;
    QComboBox::showPopup();
}

void HistoryEdit::hidePopup() {
    // The list closes before the signal, and the flag is cleared first too, so a handler may open
    // the list again. A call with no list open emits nothing.
    QComboBox::hidePopup();
    if (popupOpen_) {
        popupOpen_ = false;
        Q_EMIT afterDropDown();
    }
}

void HistoryEdit::commitEntered(const QString& value) {
    // The history is updated before commit, so valueChanged handlers already find the value on
    // top. Entering the committed value again moves it up without a signal.
    addToHistory(value);
    lineEdit()->setText(value);
    commit(value);
}

void HistoryEdit::commit(const QString& value) {
    if (value == committed_) {
        return;
    }
    // Stored before the signal, so a handler that sets the same value again returns early instead
    // of recursing.
    committed_ = value;
    Q_EMIT valueChanged();
}

void HistoryEdit::keyPressEvent(QKeyEvent* event) {
    const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
    if (!popupOpen_) {
        switch (event->key()) {
        case Qt::Key_Escape:
            // Only the text goes back; the committed value is unchanged, so there is no signal and
            // no history entry.
            lineEdit()->setText(committed_);
            lineEdit()->selectAll();
            event->accept();
            return;
        case Qt::Key_Down:
        case Qt::Key_PageDown:
            if (!control) {
                showPopup();
                event->accept();
                return;
            }
            break;
        case Qt::Key_Up:
        case Qt::Key_PageUp:
            if (!control) {
                // Swallowed, because QComboBox would step to another entry.
                event->accept();
                return;
            }
            break;
        default:
            break;
        }
    }
    QComboBox::keyPressEvent(event);
}

void HistoryEdit::focusInEvent(QFocusEvent* event) {
    // The edit is the combo box's focus proxy: the focus arrives here, not at the edit.
    QComboBox::focusInEvent(event);
    // After the click that brought the focus has placed the cursor.
    QTimer::singleShot(0, lineEdit(), &QLineEdit::selectAll);
}

void HistoryEdit::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect();
    if (!face_.paint(painter, area)) {
        painter.fillRect(area, palette().color(QPalette::Base));
    }
    painter.setPen(QColor(0, 0, 0, 110));
    painter.drawRect(area.adjusted(0, 0, -1, -1));

    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The style gives the arrow's place, so the triangle sits where the style expects the
    // drop-down button.
    const QRect arrowBox =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
    // A box 20 wide and 24 high gives half = 5: the triangle spans 5 pixels to each side, from 2
    // above the centre to 3 below. Small boxes stop at 3.
    const int half = std::max(3, std::min(arrowBox.width(), arrowBox.height()) / 4);
    const QPoint centre = arrowBox.center();
    const QPoint triangle[3] = {QPoint(centre.x() - half, centre.y() - half / 2),
                                QPoint(centre.x() + half, centre.y() - half / 2),
                                QPoint(centre.x(), centre.y() + half / 2 + 1)};
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(glyphColor_);
    painter.drawPolygon(triangle, 3);
}
