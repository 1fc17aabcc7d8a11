#include "widgets/lorvane_style.h"

#include <algorithm>

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QStyleOptionMenuItem>
#include <QWidget>

#include "widgets/main_menu.h"

namespace {

bool IsBarCheckItem(const QStyleOption* option) {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    return item != nullptr && item->checkType != QStyleOptionMenuItem::NotCheckable;
}

bool HasMenuGlyphs(const QWidget* widget) {
    return widget != nullptr && widget->property(kMenuGlyphsProperty).toBool();
}

int BoxSize(const QStyleOption* option) {
    return option->fontMetrics.height() * 3 / 4;
}

// The colour of the shadow line that Fusion draws under the items of a menu bar.
QColor BarShadow(const QPalette& palette) {
    const QColor window = palette.window().color();
    const QColor darker = window.darker(120);
    const QColor outline = window.darker(140).lighter(140);
    const auto merged = [](int a, int b) { return (a * 60) / 100 + (b * 40) / 100; };
    return QColor(merged(darker.red(), outline.red()), merged(darker.green(), outline.green()),
                  merged(darker.blue(), outline.blue()));
}

} // namespace

LorvaneStyle::LorvaneStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QSize LorvaneStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                     const QSize& size, const QWidget* widget) const {
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_MenuBarItem && IsBarCheckItem(option)) {
        result.rwidth() += BoxSize(option) + 4;
    }
    // A menu bar of a fixed height takes its items only when they fit in it.
    if (type == CT_MenuBarItem && widget != nullptr &&
        widget->minimumHeight() == widget->maximumHeight() && widget->maximumHeight() > 0) {
        const int room = widget->maximumHeight() -
                         2 * pixelMetric(PM_MenuBarVMargin, option, widget) -
                         2 * pixelMetric(PM_MenuBarPanelWidth, option, widget);
        result.setHeight(std::max(1, std::min(result.height(), room)));
    }
    return result;
}

void LorvaneStyle::drawControl(ControlElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const {
    if (element == CE_MenuBarEmptyArea) {
        // Fusion ends each item of the bar with a shadow line but leaves the gaps between
        // them and the rest of the bar without one: the bar gets its line whole.
        QProxyStyle::drawControl(element, option, painter, widget);
        painter->save();
        painter->setPen(BarShadow(option->palette));
        painter->drawLine(option->rect.bottomLeft(), option->rect.bottomRight());
        painter->restore();
        return;
    }
    if (element == CE_MenuItem && HasMenuGlyphs(widget)) {
        activeMenuItem_ = (option->state & State_Selected) != 0;
        drawMenuItem(option, painter, widget);
        activeMenuItem_ = false;
        return;
    }
    if (element != CE_MenuBarItem || !IsBarCheckItem(option)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    const int box = BoxSize(option);
    QStyleOptionMenuItem shifted(*item);
    shifted.rect.adjust(box + 4, 0, 0, 0);
    // The item's own background first, over the whole rectangle.
    QStyleOptionMenuItem background(*item);
    background.text.clear();
    QProxyStyle::drawControl(element, &background, painter, widget);
    QProxyStyle::drawControl(element, &shifted, painter, widget);

    const QRect frame(item->rect.left() + 4, item->rect.center().y() - box / 2, box, box);
    const bool active = (item->state & State_Selected) != 0;
    const QColor pen =
        HasMenuGlyphs(widget)
            ? item->palette.color(active ? QPalette::LinkVisited : QPalette::Link)
            : item->palette.color(active ? QPalette::HighlightedText : QPalette::ButtonText);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(QRectF(frame).adjusted(0.5, 0.5, -0.5, -0.5));
    if (item->checked) {
        QPen mark(pen, std::max(1.5, box / 6.0));
        painter->setPen(mark);
        const QPointF points[3] = {QPointF(frame.left() + box * 0.2, frame.top() + box * 0.5),
                                   QPointF(frame.left() + box * 0.42, frame.top() + box * 0.75),
                                   QPointF(frame.left() + box * 0.8, frame.top() + box * 0.25)};
        painter->drawPolyline(points, 3);
    }
    painter->restore();
}

void LorvaneStyle::drawMenuItem(const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    const bool activeRadioMark = item != nullptr && activeMenuItem_ && item->checked &&
                                 (item->checkType & QStyleOptionMenuItem::Exclusive) != 0;
    if (!activeRadioMark) {
        QProxyStyle::drawControl(CE_MenuItem, option, painter, widget);
        return;
    }
    // Fusion paints the radio mark of the active item in the active font colour: the item is
    // painted with the glyph colour there, then again in its own colours right of the mark's
    // column (Fusion's: 4 pixels and the check column).
    QStyleOptionMenuItem glyph(*item);
    glyph.palette.setColor(QPalette::HighlightedText, item->palette.color(QPalette::LinkVisited));
    QProxyStyle::drawControl(CE_MenuItem, &glyph, painter, widget);
    const int markColumn =
        4 + std::max({static_cast<int>(item->rect.height() * 0.79), item->maxIconWidth, 21});
    painter->save();
    painter->setClipRect(item->rect.adjusted(markColumn, 0, 0, 0), Qt::IntersectClip);
    QProxyStyle::drawControl(CE_MenuItem, option, painter, widget);
    painter->restore();
}

void LorvaneStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                 QPainter* painter, const QWidget* widget) const {
    const bool arrow = element == PE_IndicatorArrowRight || element == PE_IndicatorArrowLeft;
    const bool check = element == PE_IndicatorCheckBox;
    if ((!arrow && !check) || !HasMenuGlyphs(widget)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // Fusion draws a submenu's arrow in WindowText and a check mark in Text.
    const QColor colour =
        option->palette.color(activeMenuItem_ ? QPalette::LinkVisited : QPalette::Link);
    if (const auto* box = qstyleoption_cast<const QStyleOptionButton*>(option); check && box) {
        QStyleOptionButton glyph(*box);
        glyph.palette.setColor(QPalette::Text, colour);
        QProxyStyle::drawPrimitive(element, &glyph, painter, widget);
        return;
    }
    QStyleOption glyph(*option);
    glyph.palette.setColor(QPalette::WindowText, colour);
    QProxyStyle::drawPrimitive(element, &glyph, painter, widget);
}
