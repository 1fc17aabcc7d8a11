#include "widgets/level_bar.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "widgets/paint_box.h"

namespace {

// Qt's raster engine hands a fill of 96 rows or more to its pool of painting threads; for a
// bar a few pixels wide that hand-off wakes the pool many times a second for nothing. Bands
// of fewer rows stay on the GUI thread, and each pixel is blended once as before.
constexpr int kRowsPerBand = 64;

template <typename Paint> void InBands(const QRect& area, Paint paint) {
    for (int top = area.top(); top <= area.bottom(); top += kRowsPerBand) {
        paint(
            QRect(area.left(), top, area.width(), std::min(kRowsPerBand, area.bottom() - top + 1)));
    }
}

void FillInBands(QPainter& painter, const QRect& area, const QBrush& brush) {
    InBands(area, [&](const QRect& band) { painter.fillRect(band, brush); });
}

// The one-pixel frame a pen would draw around the rectangle, each pixel once.
void FrameInBands(QPainter& painter, const QRect& frame, const QColor& colour) {
    painter.fillRect(QRect(frame.left(), frame.top(), frame.width(), 1), colour);
    if (frame.height() > 1) {
        painter.fillRect(QRect(frame.left(), frame.bottom(), frame.width(), 1), colour);
    }
    if (frame.height() > 2) {
        const QRect sides(frame.left(), frame.top() + 1, 1, frame.height() - 2);
        FillInBands(painter, sides, colour);
        if (frame.width() > 1) {
            FillInBands(painter, sides.translated(frame.width() - 1, 0), colour);
        }
    }
}

} // namespace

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
        const QRect face = panel->rect().translated(-pos());
        InBands(rect(), [&](const QRect& band) {
            painter.setClipRect(band);
            panel->face()->paint(painter, face);
        });
        painter.setClipping(false);
    }
    const QRect area = levelArea();
    FillInBands(painter, area, QColor(0, 0, 0, 60));
    const int filled = filledHeight(value_);
    if (filled > 0) {
        QLinearGradient fade(area.topLeft(), area.bottomLeft());
        fade.setColorAt(0.0, top_);
        fade.setColorAt(1.0, bottom_);
        FillInBands(painter, QRect(area.left(), area.bottom() - filled + 1, area.width(), filled),
                    fade);
    }
    FrameInBands(painter, rect(), QColor(0, 0, 0, 140));
}
