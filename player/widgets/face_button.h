#pragma once
// A push button with a face template, an optional frame template, an optional glyph
// from an image list, a caption and the integer Tag that the window uses as a flag.

#include <QColor>
#include <QPushButton>

#include "widgets/face_template.h"

class FrameTemplate;
class ImageList;

class FaceButton : public QPushButton {
    Q_OBJECT
public:
    explicit FaceButton(QWidget* parent);

    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    FaceTemplate* face() const { return face_.get(); }
    void setFace(FaceTemplate* face) { face_.set(face); }
    const FrameTemplate* frame() const { return frame_; }
    void setFrame(const FrameTemplate* frame);

    // The glyph: picture `index` of `images`, centred; -1 for none.
    void setGlyph(const ImageList* images, int index);
    int glyphIndex() const { return glyphIndex_; }
    const ImageList* glyphImages() const { return glyphImages_; }

    // The caption's colour; an invalid colour uses the palette's button text.
    QColor fontColor() const { return fontColor_; }
    void setFontColor(QColor color);
    // The colour under the face (shows where no face is set).
    QColor color() const { return color_; }
    void setColor(QColor color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int tag_ = 0;
    FaceLink face_{this};
    const FrameTemplate* frame_ = nullptr;
    const ImageList* glyphImages_ = nullptr;
    int glyphIndex_ = -1;
    QColor fontColor_;
    QColor color_;
};
