#include "widgets/string_disp.h"

#include <QPainter>
#include <algorithm>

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
            if (widget != nullptr && !widget->isHidden() && widget->x() > content.left()) {
                content.setRight(std::min(content.right(), widget->x() - 2));
            }
        }
    }
    return content;
}

int StringDisp::textFlags() const {
    return static_cast<int>(alignment_) | (textClearOfChildren_ ? Qt::TextWordWrap : 0);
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
    const int needed =
        fontMetrics()
            .boundingRect(QRect(0, 0, std::max(1, area.width()), 1 << 20), textFlags(), value_)
            .height() +
        (height() - area.height()) + fontMetrics().descent();
    // Never past the bottom of the parent.
    const int room = parentWidget() != nullptr ? parentWidget()->height() - y() : needed;
    const int wanted = std::max(givenHeight_, std::min(needed, room));
    if (wanted != height()) {
        fitting_ = true;
        resize(width(), wanted);
        fitting_ = false;
    }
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
    painter.drawText(textArea(), textFlags(), value_);
}
