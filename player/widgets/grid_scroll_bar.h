#pragma once
// The grid's vertical scroll bar: a width of its own, its buttons and knob painted with a
// face template and a frame template, its arrows in a glyph colour.

#include <QColor>
#include <QScrollBar>

#include "widgets/face_template.h"

class FrameTemplate;

class GridScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit GridScrollBar(QWidget* parent);

    void setExtent(int width);
    int extent() const { return extent_; }
    void setGlyphColor(QColor color);
    QColor glyphColor() const { return glyphColor_; }
    void setButtonFace(FaceTemplate* face) { buttonFace_.set(face); }
    FaceTemplate* buttonFace() const { return buttonFace_.get(); }
    void setButtonFrame(const FrameTemplate* frame);
    const FrameTemplate* buttonFrame() const { return buttonFrame_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintButton(QPainter& painter, const QRect& area) const;

    int extent_ = 10;
    QColor glyphColor_{Qt::black};
    FaceLink buttonFace_{this};
    const FrameTemplate* buttonFrame_ = nullptr;
};
