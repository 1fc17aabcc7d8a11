/*
 * Paints a level between 0 and 1 as a bar growing from the bottom inside a one-pixel border.
 * Setters store the state and request a repaint; paintEvent derives the rest.
 */
#include "widgets/level_bar.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>

LevelBar::LevelBar(QWidget* parent, QColor top, QColor bottom)
    : QWidget(parent), top_(top), bottom_(bottom) {}

void LevelBar::setValue(double value) {
    // NaN would pass through the clamp and differ from every stored value; such input leaves the
    // last level standing.
    if (!std::isfinite(value)) {
        return;
    }
    value = std::clamp(value, 0.0, 1.0);
    if (value != value_) {
        value_ = value;
        update();
    }
}

void LevelBar::setBottomColor(QColor color) {
    bottom_ = color;
    update();
}

void LevelBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect().adjusted(1, 1, -1, -1);
    painter.fillRect(area, QColor(0, 0, 0, 60));
    const int filled = static_cast<int>(std::lround(value_ * area.height()));
    if (filled > 0) {
        // The fade spans the whole area, not the filled part, so a low level shows only the lower
        // colours.
        QLinearGradient fade(area.topLeft(), area.bottomLeft());
        fade.setColorAt(0.0, top_);
        fade.setColorAt(1.0, bottom_);
        painter.fillRect(QRect(area.left(), area.bottom() - filled + 1, area.width(), filled),
                         fade);
    }
    painter.setPen(QColor(0, 0, 0, 140));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
