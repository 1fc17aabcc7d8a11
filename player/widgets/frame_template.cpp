/*
 * Draws a border from eight equally sized pictures, tiling the edges and placing the corners once.
 * The picture list is not owned and must outlive the template.
 */
#include "widgets/frame_template.h"

#include <QPainter>

#include "widgets/image_list.h"

FrameTemplate::FrameTemplate(const QString& name, QMargins innerFrame, const ImageList* pictures,
                             int pictureOffset)
    : name_(name), innerFrame_(innerFrame), pictures_(pictures), pictureOffset_(pictureOffset) {}

void FrameTemplate::paint(QPainter& painter, const QRect& outer) const {
    // With fewer than eight pictures nothing is drawn, yet inner() still takes off its margins.
    if (pictures_ == nullptr || pictures_->count() < 8) {
        return;
    }
    const QSize piece = pictures_->size();
    // The pictures lie on the border, moved inwards by the (negative) offset's excess over
    // their own size, so that an offset of minus the picture size keeps them inside.
    const int shift = -pictureOffset_ - piece.width();
    // With 4-pixel pictures, an offset of -4 gives shift 0, -6 moves the border 2 pixels inwards,
    // and 0 moves it 4 outwards.
    const QRect area = outer.adjusted(shift, shift, -shift, -shift);
    const int left = area.left();
    const int top = area.top();
    // QRect::right() is the last pixel inside, hence the + 1: for an area 100 wide from 0, the
    // right pieces start at 96 and the edge between the corners is 92 long.
    const int right = area.right() - piece.width() + 1;
    const int bottom = area.bottom() - piece.height() + 1;
    const int innerWidth = right - left - piece.width();
    const int innerHeight = bottom - top - piece.height();
    // In an area too small for edges these are skipped, and the corners are still drawn and may
    // overlap.
    if (innerWidth > 0) {
        painter.drawTiledPixmap(QRect(left + piece.width(), top, innerWidth, piece.height()),
                                pictures_->picture(1));
        painter.drawTiledPixmap(QRect(left + piece.width(), bottom, innerWidth, piece.height()),
                                pictures_->picture(5));
    }
    if (innerHeight > 0) {
        painter.drawTiledPixmap(QRect(right, top + piece.height(), piece.width(), innerHeight),
                                pictures_->picture(3));
        painter.drawTiledPixmap(QRect(left, top + piece.height(), piece.width(), innerHeight),
                                pictures_->picture(7));
    }
    painter.drawPixmap(left, top, pictures_->picture(0));
    painter.drawPixmap(right, top, pictures_->picture(2));
    painter.drawPixmap(right, bottom, pictures_->picture(4));
    painter.drawPixmap(left, bottom, pictures_->picture(6));
}
