#pragma once
// The window's style: Fusion, with the check mark of the menu bar's check items drawn in
// the bar (menu bars of other styles show no check marks).

#include <QProxyStyle>

class LorvaneStyle : public QProxyStyle {
    Q_OBJECT
public:
    LorvaneStyle();

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
};
