#pragma once
// A face template: a vertical fade of two colours, the first at the top, that widgets
// paint as their face. Recolouring a template repaints every widget that uses it.

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QPainter;
class QWidget;

class FaceTemplate : public QObject {
    Q_OBJECT
public:
    FaceTemplate(const QString& name, QColor top, QColor bottom, QObject* parent);

    QColor top() const { return top_; }
    QColor bottom() const { return bottom_; }
    void setColors(QColor top, QColor bottom);

    void paint(QPainter& painter, const QRect& area) const;

Q_SIGNALS:
    void changed();

private:
    QColor top_;
    QColor bottom_;
};

// The face a widget shows: follows the template's changes with a repaint.
class FaceLink {
public:
    explicit FaceLink(QWidget* owner) : owner_(owner) {}
    ~FaceLink();
    FaceLink(const FaceLink&) = delete;
    FaceLink& operator=(const FaceLink&) = delete;

    void set(FaceTemplate* face);
    FaceTemplate* get() const { return face_; }
    // Paints the face over area; false when the widget has none.
    bool paint(QPainter& painter, const QRect& area) const;

private:
    QWidget* owner_;
    QPointer<FaceTemplate> face_;
    QMetaObject::Connection repaint_;
};
