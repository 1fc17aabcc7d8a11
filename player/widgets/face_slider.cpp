/*
 * Maps a value from 0 to 1 onto QSlider's integer range and paints the track and knob from two
 * face templates. Dragging, keys and change signals remain QSlider's work. Where a template is
 * absent, the link's paint returns false and a palette colour is used instead.
 */
#include "widgets/face_slider.h"

#include <QPainter>
#include <QStyleOptionSlider>
#include <algorithm>
#include <cmath>

FaceSlider::FaceSlider(QWidget* parent) : QSlider(Qt::Vertical, parent) {
    setRange(0, kSteps);
    // One key step is 10 of 1000, or 0.01 of the value; a page step is 0.1.
    setSingleStep(kSteps / 100);
    setPageStep(kSteps / 10);
    setFocusPolicy(Qt::StrongFocus);
}

void FaceSlider::setValue(double value) {
    // NaN and the infinities leave the old value in place, since clamp cannot repair NaN and
    // lround has no meaningful result for it. Finite values are clamped and rounded: 1.7 gives
    // 1000 and 0.3337 gives 334.
    if (!std::isfinite(value)) {
        return;
    }
    QSlider::setValue(static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * kSteps)));
}

void FaceSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect knob =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const int trackWidth = std::max(4, width() / 4);
    const QRect track((width() - trackWidth) / 2, 1, trackWidth, height() - 2);
    if (!track_.paint(painter, track)) {
        painter.fillRect(track, palette().color(QPalette::Mid));
    }
    painter.setPen(QColor(0, 0, 0, 110));
    painter.drawRect(track.adjusted(0, 0, -1, -1));

    // Only the vertical position and height come from the style; the painted knob spans the
    // widget's width less a pixel on each side.
    const QRect shownKnob(1, knob.top(), width() - 2, knob.height());
    if (!knob_.paint(painter, shownKnob)) {
        painter.fillRect(shownKnob, palette().color(QPalette::Button));
    }
    painter.setPen(isEnabled() ? QColor(0, 0, 0, 150) : QColor(0, 0, 0, 70));
    painter.drawRect(shownKnob.adjusted(0, 0, -1, -1));
    painter.drawLine(shownKnob.left() + 3, shownKnob.center().y(), shownKnob.right() - 3,
                     shownKnob.center().y());
    if (!isEnabled()) {
        painter.fillRect(rect(), QColor(128, 128, 128, 70));
    }
    if (hasFocus()) {
        painter.setPen(QPen(QColor(0, 0, 0, 110), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}
