#pragma once
// A vertical level bar filling upwards, value 0 to 1, its filled part painted with a fade
// from the top colour (a full level) to the bottom colour.
//
// On a paint box whose face covers it (the window's command panel) the bar paints that face
// itself and so covers its whole rectangle: a level update then repaints the bar alone, and
// only the rows whose fill changed, never the panel behind it.

#include <QColor>
#include <QWidget>

class PaintBox;

class LevelBar : public QWidget {
    Q_OBJECT
public:
    LevelBar(QWidget* parent, QColor top, QColor bottom);

    double value() const { return value_; }
    // Repaints only when the filled height in pixels changes.
    void setValue(double value);
    QColor topColor() const { return top_; }
    QColor bottomColor() const { return bottom_; }
    void setBottomColor(QColor color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The rectangle inside the frame, where the level shows.
    QRect levelArea() const;
    int filledHeight(double value) const;
    // The panel whose face the bar paints under itself; null when it cannot (it then lets
    // the toolkit paint what lies behind it, as a see-through widget).
    const PaintBox* panelBehind() const;
    void followPanel();

    double value_ = 0.0;
    QColor top_;
    QColor bottom_;
};
