#pragma once
// A paint box: a plain area with a face template, optionally showing a bitmap component
// over its face, and handlers for its paint and mouse events.

#include <QColor>
#include <QImage>
#include <QWidget>
#include <functional>

#include "widgets/face_template.h"

// A bitmap component: a picture that other widgets show. With its mask on, the pixels of
// its transparent colour are not drawn.
struct BitmapComp {
    QImage image;
    bool masked = false;
    QColor transparentColor;
};

enum class MouseEventKind { Press, Release, Move, DoubleClick };

class PaintBox : public QWidget {
    Q_OBJECT
public:
    explicit PaintBox(QWidget* parent);

    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    FaceTemplate* face() const { return face_.get(); }
    // A box with an opaque face covers its whole rectangle: its repaints then leave what lies
    // behind it alone.
    void setFace(FaceTemplate* face);
    bool coversItsRect() const;
    // The bitmap drawn over the face at (0, 0); not owned, may be null.
    void setFaceImage(const BitmapComp* bitmap);
    const BitmapComp* faceImage() const { return faceImage_; }

    // Run inside paint and mouse events; the window guards them.
    std::function<void(QPainter&)> onPaint;
    std::function<void(MouseEventKind, const QMouseEvent&)> onMouse;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    int tag_ = 0;
    void followFace();

    FaceLink face_{this};
    QMetaObject::Connection faceChanged_;
    const BitmapComp* faceImage_ = nullptr;
};
