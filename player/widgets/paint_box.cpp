/*
 * Paints a widget in layers: the face, then the bitmap at (0, 0) in its own size, then whatever
 * onPaint adds. Mouse events go to onMouse with a kind that tells them apart. The opacity of the
 * face is mirrored in a widget attribute, worked out again when a face is set and when that face
 * reports a change.
 */
#include "widgets/paint_box.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPainter>

PaintBox::PaintBox(QWidget* parent) : QWidget(parent) {}

void PaintBox::setFace(FaceTemplate* face) {
    // The old link goes first, so that a face no longer shown can't trigger followFace. On the
    // first call the connection is empty and this does nothing.
    QObject::disconnect(faceChanged_);
    face_.set(face);
    if (face != nullptr) {
        faceChanged_ = connect(face, &FaceTemplate::changed, this, &PaintBox::followFace);
    }
    followFace();
}

bool PaintBox::coversItsRect() const {
    const FaceTemplate* face = face_.get();
    return face != nullptr && face->top().alpha() == 255 && face->bottom().alpha() == 255;
}

void PaintBox::followFace() {
    // With this attribute Qt doesn't paint what lies behind the widget, so it must be off for a
    // translucent face or old pixels would show through.
    setAttribute(Qt::WA_OpaquePaintEvent, coversItsRect());
}

void PaintBox::setFaceImage(const BitmapComp* bitmap) {
    faceImage_ = bitmap;
    update();
}

void PaintBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A bitmap shown whole over the box hides its face: painting that face for nothing would
    // also hand its rows to the toolkit's pool of painting threads.
    const bool faceHidden = faceImage_ != nullptr && !faceImage_->masked &&
                            !faceImage_->image.hasAlphaChannel() &&
                            QRect(QPoint(0, 0), faceImage_->image.size()).contains(rect());
    // An opaque 200 by 100 image hides the face of a box up to that size; in a box 201 wide a
    // strip stays uncovered and the face is painted.
    if (!faceHidden) {
        face_.paint(painter, rect());
    }
    if (faceImage_ != nullptr && !faceImage_->image.isNull()) {
        if (faceImage_->masked && faceImage_->transparentColor.isValid()) {
            QPixmap shown = QPixmap::fromImage(faceImage_->image);
            // The pixels of the colour are the ones the mask leaves out (Qt's "in colour" mask).
            shown.setMask(QBitmap::fromImage(faceImage_->image.createMaskFromColor(
                faceImage_->transparentColor.rgb(), Qt::MaskInColor)));
            painter.drawPixmap(0, 0, shown);
        } else {
            painter.drawImage(0, 0, faceImage_->image);
        }
    }
    if (onPaint) {
        onPaint(painter);
    }
}

void PaintBox::mousePressEvent(QMouseEvent* event) {
    if (onMouse) {
        onMouse(MouseEventKind::Press, *event);
    }
}

void PaintBox::mouseReleaseEvent(QMouseEvent* event) {
    if (onMouse) {
        onMouse(MouseEventKind::Release, *event);
    }
}

void PaintBox::mouseDoubleClickEvent(QMouseEvent* event) {
    if (onMouse) {
        onMouse(MouseEventKind::DoubleClick, *event);
    }
}

void PaintBox::mouseMoveEvent(QMouseEvent* event) {
    if (onMouse) {
        onMouse(MouseEventKind::Move, *event);
    }
}
