#pragma once
// A text display: one or more lines of text in an alignment of its own, over a colour,
// a face template and an optional frame template. Its value is its text.

#include <QColor>
#include <QWidget>

#include "widgets/face_template.h"

class FrameTemplate;

class StringDisp : public QWidget {
    Q_OBJECT
public:
    StringDisp(QWidget* parent, Qt::Alignment alignment);

    QString value() const { return value_; }
    void setValue(const QString& value);

    Qt::Alignment alignment() const { return alignment_; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    FaceTemplate* face() const { return face_.get(); }
    void setFace(FaceTemplate* face) { face_.set(face); }
    const FrameTemplate* frame() const { return frame_; }
    void setFrame(const FrameTemplate* frame);

    // Invalid colours: the palette's text colour, no background colour.
    QColor fontColor() const { return fontColor_; }
    void setFontColor(QColor color);
    QColor color() const { return color_; }
    void setColor(QColor color);
    // Keeps the text left of the display's visible child widgets (a message box's buttons).
    void setTextClearOfChildren(bool clear);
    // With a mode other than Qt::ElideNone, a line too wide for the display, or for the room
    // left of its visible child widgets, is shown elided on its line; the value keeps it whole.
    void setElideMode(Qt::TextElideMode mode);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString value_;
    Qt::Alignment alignment_;
    int tag_ = 0;
    FaceLink face_{this};
    const FrameTemplate* frame_ = nullptr;
    QColor fontColor_;
    QColor color_;
    bool textClearOfChildren_ = false;
    Qt::TextElideMode elideMode_ = Qt::ElideNone;
};
