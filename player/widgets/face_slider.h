#pragma once
// A vertical slider with a value from 0 to 1 (minimum at the bottom), its track painted
// with one face template and its knob with another. The change signal also fires when a
// handler sets a different value (QSlider::valueChanged).

#include <QSlider>

#include "widgets/face_template.h"

class FrameTemplate;

class FaceSlider : public QSlider {
    Q_OBJECT
public:
    // Steps of the integer range behind the 0..1 value: 0.5, 0.125 and the like are exact.
    static constexpr int kSteps = 1000;

    explicit FaceSlider(QWidget* parent);

    double value() const { return static_cast<double>(QSlider::value()) / kSteps; }
    void setValue(double value);

    void setTrackFace(FaceTemplate* face) { track_.set(face); }
    void setKnobFace(FaceTemplate* face) { knob_.set(face); }
    FaceTemplate* trackFace() const { return track_.get(); }
    FaceTemplate* knobFace() const { return knob_.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FaceLink track_{this};
    FaceLink knob_{this};
};
