/*
 * Paints in three layers, each over the last: the face, the optional bitmap, then whatever onPaint
 * draws with the same painter. Mouse events are handed to onMouse with their kind.
 */
#include "widgets/paint_box.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPainter>

PaintBox::PaintBox(QWidget* parent) : QWidget(parent) {}

// Only the pointer is kept, so the bitmap must outlive its use here or be replaced by null first.
void PaintBox::setFaceImage(const BitmapComp* bitmap) {
    faceImage_ = bitmap;
    update();
}

void PaintBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    face_.paint(painter, rect());
    if (faceImage_ != nullptr && !faceImage_->image.isNull()) {
        if (faceImage_->masked && faceImage_->transparentColor.isValid()) {
            // Built anew at each paint, so changes to the bitmap component show at the next
            // repaint.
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

// QWidget's handler is not called, so the event stays accepted and does not reach the parent, even
// without an onMouse handler.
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
