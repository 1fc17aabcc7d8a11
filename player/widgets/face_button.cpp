/*
 * Paints a push button completely by itself, without the base class's painting, while QPushButton
 * still supplies clicks, the checked state and the text. The setters store a value and request a
 * repaint, and paintEvent lays the parts down from back to front. The frame and the image list are
 * plain pointers that are not owned and must outlive their use here, whereas the face link notices
 * when its template is destroyed.
 */
#include "widgets/face_button.h"

#include <QPainter>
#include <QStyleOptionFocusRect>

#include "widgets/frame_template.h"
#include "widgets/image_list.h"

FaceButton::FaceButton(QWidget* parent) : QPushButton(parent) {
    // Tab can reach the button, but a click does not take the focus from another widget.
    setFocusPolicy(Qt::TabFocus);
    setAutoDefault(false);
}

void FaceButton::setFrame(const FrameTemplate* frame) {
    frame_ = frame;
    update();
}

void FaceButton::setGlyph(const ImageList* images, int index) {
    glyphImages_ = images;
    glyphIndex_ = index;
    update();
}

void FaceButton::setFontColor(QColor color) {
    fontColor_ = color;
    update();
}

void FaceButton::setColor(QColor color) {
    color_ = color;
    update();
}

void FaceButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect();
    if (color_.isValid()) {
        painter.fillRect(area, color_);
    }
    face_.paint(painter, area);
    // Darkening comes before the frame and glyph, so those keep their colours while the button is
    // down.
    if (isDown() || isChecked()) {
        painter.fillRect(area, QColor(0, 0, 0, 48));
    }
    QRect content = area;
    if (frame_ != nullptr) {
        frame_->paint(painter, area);
        content = frame_->inner(area);
    } else {
        painter.setPen(QColor(0, 0, 0, 96));
        painter.drawRect(area.adjusted(0, 0, -1, -1));
    }
    if (glyphImages_ != nullptr && glyphIndex_ >= 0) {
        const QPixmap glyph = glyphImages_->picture(glyphIndex_);
        if (!glyph.isNull()) {
            // Width and height are limited separately, so an oversized glyph is squeezed: 28 x 28
            // in a 40 x 20 button becomes 28 x 20.
            const QSize shown = glyph.size().boundedTo(area.size());
            QRect target(QPoint(0, 0), shown);
            target.moveCenter(area.center());
            if (!isEnabled()) {
                painter.setOpacity(0.4);
            }
            painter.drawPixmap(target, glyph);
            painter.setOpacity(1.0);
        }
    }
    if (!text().isEmpty()) {
        QColor pen = fontColor_.isValid() ? fontColor_ : palette().color(QPalette::ButtonText);
        if (!isEnabled()) {
            // Averages each channel with mid-grey: 0 becomes 64 and 255 becomes 191.
            pen = QColor((pen.red() + 128) / 2, (pen.green() + 128) / 2, (pen.blue() + 128) / 2);
        }
        painter.setPen(pen);
        painter.setFont(font());
        painter.drawText(content, Qt::AlignCenter | Qt::TextShowMnemonic, text());
    }
    if (hasFocus()) {
        painter.setPen(QPen(QColor(0, 0, 0, 128), 1, Qt::DotLine));
        painter.drawRect(area.adjusted(2, 2, -3, -3));
    }
}
