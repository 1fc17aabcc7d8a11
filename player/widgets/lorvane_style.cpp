#include "widgets/lorvane_style.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

namespace {

bool IsBarCheckItem(const QStyleOption* option) {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    return item != nullptr && item->checkType != QStyleOptionMenuItem::NotCheckable;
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
        item->palette.color(active ? QPalette::HighlightedText : QPalette::ButtonText);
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
