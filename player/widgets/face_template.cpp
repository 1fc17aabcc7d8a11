/*
 * Fills areas with a two-colour fade and keeps widgets in step with it. A FaceLink subscribes its
 * owner to the template's change signal, so setColors leads to a repaint of each linked widget.
 */
#include "widgets/face_template.h"

#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

FaceTemplate::FaceTemplate(const QString& name, QColor top, QColor bottom, QObject* parent)
    : QObject(parent), top_(top), bottom_(bottom) {
    setObjectName(name);
}

void FaceTemplate::setColors(QColor top, QColor bottom) {
    top_ = top;
    bottom_ = bottom;
    Q_EMIT changed();
}

void FaceTemplate::paint(QPainter& painter, const QRect& area) const {
    QLinearGradient fade(area.topLeft(), area.bottomLeft());
    fade.setColorAt(0.0, top_);
    fade.setColorAt(1.0, bottom_);
    painter.fillRect(area, fade);
}

FaceLink::~FaceLink() {
    QObject::disconnect(repaint_);
}

void FaceLink::set(FaceTemplate* face) {
    if (face == face_) {
        return;
    }
    // Without this the owner would go on repainting for its former template.
    QObject::disconnect(repaint_);
    face_ = face;
    if (face != nullptr) {
        QWidget* owner = owner_;
        repaint_ =
            QObject::connect(face, &FaceTemplate::changed, owner, [owner] { owner->update(); });
    }
    owner_->update();
}

bool FaceLink::paint(QPainter& painter, const QRect& area) const {
    // The QPointer turns null when the template is destroyed, so the widget falls back to its own
    // background.
    if (face_.isNull()) {
        return false;
    }
    face_->paint(painter, area);
    return true;
}
