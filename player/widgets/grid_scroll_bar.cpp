/*
 * Paints a vertical scroll bar whose two arrow buttons and knob share one face and one optional
 * frame. The part positions come from the style, and scrolling stays with QScrollBar. The frame is
 * not owned and must outlive its use here.
 */
#include "widgets/grid_scroll_bar.h"

#include <QPainter>
#include <QStyleOptionSlider>

#include "widgets/frame_template.h"

GridScrollBar::GridScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

void GridScrollBar::setExtent(int width) {
    extent_ = width;
    // Makes the layout ask for sizeHint() again, which reports the new width; a repaint alone
    // would not resize the bar.
    updateGeometry();
}

void GridScrollBar::setGlyphColor(QColor color) {
    glyphColor_ = color;
    update();
}

void GridScrollBar::setButtonFrame(const FrameTemplate* frame) {
    buttonFrame_ = frame;
    update();
}

QSize GridScrollBar::sizeHint() const {
    return {extent_, QScrollBar::sizeHint().height()};
}

void GridScrollBar::paintButton(QPainter& painter, const QRect& area) const {
    if (!buttonFace_.paint(painter, area)) {
        painter.fillRect(area, palette().color(QPalette::Button));
    }
    if (buttonFrame_ != nullptr) {
        buttonFrame_->paint(painter, area);
    } else {
        painter.setPen(QColor(0, 0, 0, 100));
        painter.drawRect(area.adjusted(0, 0, -1, -1));
    }
}

void GridScrollBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    const auto part = [&](QStyle::SubControl control) {
        return style()->subControlRect(QStyle::CC_ScrollBar, &option, control, this);
    };
    painter.fillRect(rect(), palette().color(QPalette::Window).darker(110));
    const QRect up = part(QStyle::SC_ScrollBarSubLine);
    const QRect down = part(QStyle::SC_ScrollBarAddLine);
    const QRect knob = part(QStyle::SC_ScrollBarSlider);
    paintButton(painter, up);
    paintButton(painter, down);
    // With nothing to scroll the knob is left out, though both arrows remain.
    if (maximum() > minimum()) {
        paintButton(painter, knob);
    }
    // Switched on only after the buttons, so their one-pixel border lines stay sharp.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? glyphColor_ : QColor(128, 128, 128));
    const auto arrow = [&](const QRect& box, bool pointsUp) {
        // A quarter of the shorter side, but at least 2: a 16 x 16 button gives 4, so the arrow is
        // 8 wide.
        const int half = std::max(2, std::min(box.width(), box.height()) / 4);
        const QPoint c = box.center();
        // The sign turns the arrow over, as the base lies half a tip to one side of the centre and
        // the point half a tip to the other. With half = 4, the upward arrow runs from 2 below the
        // centre to 2 above; the downward one gets an extra pixel at its point.
        const int tip = pointsUp ? -half : half;
        const QPoint points[3] = {QPoint(c.x() - half, c.y() - tip / 2),
                                  QPoint(c.x() + half, c.y() - tip / 2),
                                  QPoint(c.x(), c.y() + tip / 2 + (pointsUp ? 0 : 1))};
        painter.drawPolygon(points, 3);
    };
    arrow(up, true);
    arrow(down, false);
}
