#pragma once
// A text display: one or more lines of text in an alignment of its own, over a colour,
// a face template and an optional frame template. Its value is its text.

#include <QColor>
#include <QTextLayout>
#include <QWidget>
#include <vector>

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
    // Keeps the text left of the display's visible child widgets (a message box's buttons),
    // wrapped where it is longer than that: at word boundaries, and inside a word (a long
    // path) that is wider than the room on its own.
    void setTextClearOfChildren(bool clear);
    // Grows the display downwards while its text needs more lines than its height shows,
    // and back to the height it was given when the text is short again.
    void setGrowsToFitText(bool grows);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect textArea() const;
    // The text's lines, wrapped to width; their height in *height.
    std::vector<QTextLine> layOut(QTextLayout& layout, int width, int* height) const;
    void fitHeight();

    QString value_;
    Qt::Alignment alignment_;
    int tag_ = 0;
    FaceLink face_{this};
    const FrameTemplate* frame_ = nullptr;
    QColor fontColor_;
    QColor color_;
    bool textClearOfChildren_ = false;
    bool growsToFitText_ = false;
    // The height others gave the display, the one it last took itself, and whether a
    // resize is its own.
    int givenHeight_ = 0;
    int ownHeight_ = -1;
    bool fitting_ = false;
};
