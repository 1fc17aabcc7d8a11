/*
 * Paints a text over a colour, a face and an optional frame, and can resize itself to the text.
 * textArea gives the room left for the text, and layOut wraps the text to that width for both
 * fitHeight and paintEvent, so the measured and the painted lines agree. fitHeight runs after
 * changes to the text or the size, and tells heights set by others from those it took itself.
 */
#include "widgets/string_disp.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "widgets/frame_template.h"

StringDisp::StringDisp(QWidget* parent, Qt::Alignment alignment)
    : QWidget(parent), alignment_(alignment) {}

void StringDisp::setValue(const QString& value) {
    value_ = value;
    fitHeight();
    update();
}

void StringDisp::setFrame(const FrameTemplate* frame) {
    frame_ = frame;
    update();
}

void StringDisp::setFontColor(QColor color) {
    fontColor_ = color;
    update();
}

void StringDisp::setColor(QColor color) {
    color_ = color;
    update();
}

void StringDisp::setTextClearOfChildren(bool clear) {
    textClearOfChildren_ = clear;
    fitHeight();
    update();
}

void StringDisp::setGrowsToFitText(bool grows) {
    growsToFitText_ = grows;
    givenHeight_ = height();
    ownHeight_ = height();
    fitHeight();
}

QRect StringDisp::textArea() const {
    QRect content = frame_ != nullptr ? frame_->inner(rect()) : rect();
    if (textClearOfChildren_) {
        for (const QObject* child : children()) {
            const auto* widget = qobject_cast<const QWidget*>(child);
            // isHidden rather than isVisible, because children of a display not yet shown are not
            // visible either. A child at x = 150 sets the right edge to 148.
            if (widget != nullptr && !widget->isHidden() && widget->x() > content.left()) {
                content.setRight(std::min(content.right(), widget->x() - 2));
            }
        }
    }
    return content;
}

// The returned lines refer to the layout, so the caller must keep it alive while using them.
std::vector<QTextLine> StringDisp::layOut(QTextLayout& layout, int width, int* height) const {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setText(value_);
    layout.setFont(font());
    layout.setTextOption(option);
    std::vector<QTextLine> lines;
    qreal top = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Children or a frame can leave no width at all, so at least one pixel is used.
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, top));
        top += line.height();
        lines.push_back(line);
    }
    layout.endLayout();
    *height = static_cast<int>(std::ceil(top));
    return lines;
}

void StringDisp::resizeEvent(QResizeEvent*) {
    if (!fitting_) {
        fitHeight();
    }
}

void StringDisp::fitHeight() {
    if (!growsToFitText_) {
        return;
    }
    // A height the display did not take itself was given to it (a hidden widget gets its
    // resize event only when shown, so the height is compared instead).
    if (height() != ownHeight_) {
        givenHeight_ = height();
    }
    const QRect area = textArea();
    QTextLayout layout;
    int textHeight = 0;
    layOut(layout, area.width(), &textHeight);
    // Text height, plus what the frame takes, plus a descent to spare. Text 48, frame 4 and
    // descent 4 need 56; with room for 50 and a given height of 30 the display becomes 50 high,
    // and with a short text 30 again.
    const int needed = textHeight + (height() - area.height()) + fontMetrics().descent();
    // Never past the bottom of the parent.
    const int room = parentWidget() != nullptr ? parentWidget()->height() - y() : needed;
    const int wanted = std::max(givenHeight_, std::min(needed, room));
    if (wanted != height()) {
        // resize can call resizeEvent before it returns; the flag stops that from starting another
        // fit.
        fitting_ = true;
        resize(width(), wanted);
        fitting_ = false;
    }
    // Any later difference from this height means someone else resized the display.
    ownHeight_ = height();
}

void StringDisp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect();
    if (color_.isValid()) {
        painter.fillRect(area, color_);
    }
    face_.paint(painter, area);
    if (frame_ != nullptr) {
        frame_->paint(painter, area);
    }
    painter.setPen(fontColor_.isValid() ? fontColor_ : palette().color(QPalette::WindowText));
    painter.setFont(font());
    const QRect content = textArea();
    if (!textClearOfChildren_) {
        painter.drawText(content, static_cast<int>(alignment_), value_);
        return;
    }
    // The wrapped lines, placed in the area as the alignment asks; none runs past it.
    QTextLayout layout;
    int textHeight = 0;
    const std::vector<QTextLine> lines = layOut(layout, content.width(), &textHeight);
    painter.setClipRect(content);
    qreal top = content.top();
    if ((alignment_ & Qt::AlignVCenter) != 0) {
        top += (content.height() - textHeight) / 2.0;
    } else if ((alignment_ & Qt::AlignBottom) != 0) {
        top += content.height() - textHeight;
    }
    for (const QTextLine& line : lines) {
        qreal left = content.left();
        if ((alignment_ & Qt::AlignHCenter) != 0) {
            left += (content.width() - line.naturalTextWidth()) / 2.0;
        } else if ((alignment_ & Qt::AlignRight) != 0) {
            left += content.width() - line.naturalTextWidth();
        }
        // Each line already holds its own vertical offset from layOut, so all are drawn from the
        // same top.
        line.draw(&painter, QPointF(left, top));
    }
}
