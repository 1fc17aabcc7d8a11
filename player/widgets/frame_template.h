#pragma once
// A frame template: inner frame widths and eight small pictures (four corners, four
// edges) painted around a widget's border.

#include <QMargins>
#include <QRect>
#include <QString>

class ImageList;
class QPainter;

class FrameTemplate {
public:
    // Picture order in the list: top-left, top, top-right, right, bottom-right, bottom,
    // bottom-left, left. pictureOffset moves each picture outwards (negative: inwards)
    // from the widget's outer edge.
    FrameTemplate(const QString& name, QMargins innerFrame, const ImageList* pictures,
                  int pictureOffset);

    const QString& name() const { return name_; }
    QMargins innerFrame() const { return innerFrame_; }
    int pictureOffset() const { return pictureOffset_; }
    const ImageList* pictures() const { return pictures_; }

    void paint(QPainter& painter, const QRect& outer) const;
    // The area inside the frame.
    QRect inner(const QRect& outer) const { return outer.marginsRemoved(innerFrame_); }

private:
    QString name_;
    QMargins innerFrame_;
    const ImageList* pictures_;
    int pictureOffset_;
};
