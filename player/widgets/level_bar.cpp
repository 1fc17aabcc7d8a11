#include "widgets/level_bar.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "widgets/paint_box.h"

LevelBar::LevelBar(QWidget* parent, QColor top, QColor bottom)
    : QWidget(parent), top_(top), bottom_(bottom) {}

QRect LevelBar::levelArea() const {
    return rect().adjusted(1, 1, -1, -1);
}

int LevelBar::filledHeight(double value) const {
    return static_cast<int>(std::lround(value * levelArea().height()));
}

const PaintBox* LevelBar::panelBehind() const {
    const auto* panel = qobject_cast<const PaintBox*>(parentWidget());
    if (panel == nullptr || !panel->coversItsRect() || panel->faceImage() != nullptr ||
        panel->onPaint) {
        return nullptr; // something is drawn behind the bar that it cannot repeat
    }
    return panel;
}

void LevelBar::followPanel() {
    setAttribute(Qt::WA_OpaquePaintEvent, panelBehind() != nullptr);
}

void LevelBar::setValue(double value) {
    if (!std::isfinite(value)) {
        return;
    }
    value = std::clamp(value, 0.0, 1.0);
    const int before = filledHeight(value_);
    const int after = filledHeight(value);
    value_ = value;
    if (before == after) {
        return;
    }
    followPanel();
    const QRect area = levelArea();
    const int low = std::min(before, after), high = std::max(before, after);
    update(QRect(area.left(), area.bottom() - high + 1, area.width(), high - low));
}

void LevelBar::setBottomColor(QColor color) {
    bottom_ = color;
    followPanel();
    update();
}

void LevelBar::paintEvent(QPaintEvent*) {
    followPanel();
    QPainter painter(this);
    if (const PaintBox* panel = panelBehind()) {
        // The panel's fade where the panel has it, so the pixels are the ones it paints.
        panel->face()->paint(painter, panel->rect().translated(-pos()));
    }
    const QRect area = levelArea();
    painter.fillRect(area, QColor(0, 0, 0, 60));
    const int filled = filledHeight(value_);
    if (filled > 0) {
        QLinearGradient fade(area.topLeft(), area.bottomLeft());
        fade.setColorAt(0.0, top_);
        fade.setColorAt(1.0, bottom_);
        painter.fillRect(QRect(area.left(), area.bottom() - filled + 1, area.width(), filled),
                         fade);
    }
    painter.setPen(QColor(0, 0, 0, 140));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
