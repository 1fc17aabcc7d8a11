#pragma once
// A text field with a drop-down history of the values entered before: at most 50
// entries, newest first, no duplicates; long entries shortened at their left end with the
// whole entry as a hint.
//
// Its value is committed by Enter or by a choice from the drop-down list; the change
// signal fires whenever the committed value changes, also when a handler sets it. A value
// the user commits goes to the top of the history by itself; a value a handler sets goes
// there only when the handler puts it there.
//
// Keys: Down, Alt+Down and F4 open the list (the arrows never step through the history,
// which would commit every entry on the way); Escape puts the committed value back; the
// whole text is selected when the field gets the focus, also by the first click.

#include <QColor>
#include <QComboBox>
#include <QStringList>

#include "widgets/face_template.h"

class HistoryEdit : public QComboBox {
    Q_OBJECT
public:
    static constexpr int kMaxHistory = 50;

    explicit HistoryEdit(QWidget* parent);

    QString value() const { return committed_; }
    void setValue(const QString& value);

    QStringList history() const;
    void setHistory(const QStringList& entries);
    // Puts value at the top: an equal older entry is removed, entries beyond the cap drop off.
    void addToHistory(const QString& value);

    FaceTemplate* face() const { return face_.get(); }
    void setFace(FaceTemplate* face) { face_.set(face); }
    QColor glyphColor() const { return glyphColor_; }
    void setGlyphColor(QColor color);
    // The colour of the chosen row in the drop-down list.
    void setHighlightColor(QColor color);
    QColor highlightColor() const { return highlightColor_; }

    void showPopup() override;
    void hidePopup() override;

Q_SIGNALS:
    void valueChanged();
    // The drop-down list has closed, with or without a choice.
    void afterDropDown();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void keepEditClear();
    void commitEntered(const QString& value);
    void commit(const QString& value);

    QString committed_;
    FaceLink face_{this};
    QColor glyphColor_{Qt::black};
    QColor highlightColor_;
    bool popupOpen_ = false;
};
