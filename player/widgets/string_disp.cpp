#include "widgets/string_disp.h"

#include <QPainter>

#include "widgets/frame_template.h"

StringDisp::StringDisp(QWidget* parent, Qt::Alignment alignment)
    : QWidget(parent), alignment_(alignment) {}

void StringDisp::setValue(const QString& value) {
    value_ = value;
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
    update();
}

void StringDisp::setElideMode(Qt::TextElideMode mode) {
    elideMode_ = mode;
    update();
}

void StringDisp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect();
    if (color_.isValid()) {
        painter.fillRect(area, color_);
    }
    face_.paint(painter, area);
    QRect content = area;
    if (frame_ != nullptr) {
        frame_->paint(painter, area);
        content = frame_->inner(area);
    }
    int flags = static_cast<int>(alignment_);
    if (textClearOfChildren_ || elideMode_ != Qt::ElideNone) {
        for (const QObject* child : children()) {
            const auto* widget = qobject_cast<const QWidget*>(child);
            if (widget != nullptr && !widget->isHidden() && widget->x() > content.left()) {
                content.setRight(std::min(content.right(), widget->x() - 2));
            }
        }
    }
    QString shown = value_;
    if (elideMode_ != Qt::ElideNone) {
        QStringList lines = value_.split(QLatin1Char('\n'));
        for (QString& line : lines) {
            line = fontMetrics().elidedText(line, elideMode_, content.width());
        }
        shown = lines.join(QLatin1Char('\n'));
    } else if (textClearOfChildren_) {
        flags |= Qt::TextWordWrap;
    }
    painter.setPen(fontColor_.isValid() ? fontColor_ : palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(content, flags, shown);
}
