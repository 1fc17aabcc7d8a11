#pragma once
// A vertical level bar filling upwards, value 0 to 1, its filled part painted with a fade
// from the top colour (a full level) to the bottom colour.

#include <QColor>
#include <QWidget>

class LevelBar : public QWidget {
    Q_OBJECT
public:
    LevelBar(QWidget* parent, QColor top, QColor bottom);

    double value() const { return value_; }
    void setValue(double value);
    QColor topColor() const { return top_; }
    QColor bottomColor() const { return bottom_; }
    void setBottomColor(QColor color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double value_ = 0.0;
    QColor top_;
    QColor bottom_;
};
