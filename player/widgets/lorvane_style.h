#pragma once
// The window's style: Fusion, with the check mark of the menu bar's check items drawn in
// the bar (menu bars of other styles show no check marks), and the glyphs of the main
// menu in its glyph colours (see MainMenuBar).

#include <QProxyStyle>

class LorvaneStyle : public QProxyStyle {
    Q_OBJECT
public:
    LorvaneStyle();

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;

private:
    void drawMenuItem(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;

    // While a menu item is drawn (GUI thread): whether it is the active one, for its arrow.
    mutable bool activeMenuItem_ = false;
};
