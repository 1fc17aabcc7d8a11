#include "widgets/main_menu.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QStyleOptionMenuItem>
#include <QToolTip>

namespace {

// QAction gives its caption as the tool tip when no hint was set (without its "&" marks and
// "...", trimmed); that is no hint here.
bool HasHint(const QAction* action) {
    // "&Open..." is reduced to "Open", which equals the default tip and so counts as no hint. A
    // hint set to that same text is not shown either.
    QString caption = action->text();
    caption.remove(QStringLiteral("..."));
    caption.remove(QLatin1Char('&'));
    return !action->toolTip().isEmpty() && action->toolTip() != caption.trimmed();
}

} // namespace

MainMenuBar::MainMenuBar(QWidget* parent) : QMenuBar(parent) {
    // A native bar would be drawn by the platform, outside the palette, check marks and tool tips
    // handled here.
    setNativeMenuBar(false);
}

QAction* MainMenuBar::item(const QStringList& path) const {
    QList<QAction*> level = actions();
    QAction* found = nullptr;
    for (const QString& name : path) {
        found = nullptr;
        for (QAction* candidate : level) {
            // Items may have an empty name, so an empty name in the path matches nothing. Among
            // equal names on one level the first wins.
            if (!name.isEmpty() && candidate->objectName() == name) {
                found = candidate;
                break;
            }
        }
        if (found == nullptr) {
            return nullptr;
        }
        // An item without a submenu leaves an empty level, so any further name in the path returns
        // null. An empty path returns null as well.
        level = found->menu() != nullptr ? found->menu()->actions() : QList<QAction*>();
    }
    return found;
}

QMenu* MainMenuBar::addSubmenu(QMenu* parent, const QString& name, const QString& caption) {
    // The parent menu owns the new one, which lets the recursive findChildren in setColors and
    // setMenuFont reach nested menus.
    auto* menu = new QMenu(caption, parent != nullptr ? static_cast<QWidget*>(parent) : this);
    menu->setToolTipsVisible(true);
    // The name goes on the menu's action, not the menu, because item compares the names of
    // actions.
    menu->menuAction()->setObjectName(name);
    if (parent != nullptr) {
        parent->addMenu(menu);
    } else {
        addMenu(menu);
    }
    // A menu added after setColors gets the current colours here.
    applyColors(menu);
    return menu;
}

QAction* MainMenuBar::addItem(QMenu* parent, const QString& name, const QString& caption) {
    auto* action = new QAction(caption, parent != nullptr ? static_cast<QObject*>(parent) : this);
    action->setObjectName(name);
    if (parent != nullptr) {
        parent->addAction(action);
    } else {
        addAction(action);
    }
    return action;
}

void MainMenuBar::setColors(const MenuColors& colors) {
    colors_ = colors;
    applyColors(this);
    for (QMenu* menu : findChildren<QMenu*>()) {
        applyColors(menu);
    }
}

void MainMenuBar::setMenuFont(const QFont& font) {
    setFont(font);
    for (QMenu* menu : findChildren<QMenu*>()) {
        menu->setFont(font);
    }
}

void MainMenuBar::applyColors(QWidget* widget) const {
    QPalette colours = QApplication::palette(widget);
    if (colors_.background.isValid()) {
        for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) {
            colours.setColor(role, colors_.background);
        }
    }
    const QColor background = colours.color(QPalette::Window);
    if (colors_.font.isValid()) {
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
            colours.setColor(role, colors_.font);
        }
    }
    if (colors_.activeFont.isValid()) {
        colours.setColor(QPalette::HighlightedText, colors_.activeFont);
        // A quiet highlight, so that the active item shows by its font colour.
        colours.setColor(QPalette::Highlight, background.lightness() > 96
                                                  ? background.darker(118)
                                                  : background.lighter(150));
    }
    // The glyphs (check marks, submenu arrows) have colours of their own, kept in roles that
    // no menu text uses; LorvaneStyle draws them from there.
    colours.setColor(QPalette::Link,
                     colors_.glyph.isValid() ? colors_.glyph : colours.color(QPalette::ButtonText));
    colours.setColor(QPalette::LinkVisited, colors_.activeGlyph.isValid()
                                                ? colors_.activeGlyph
                                                : colours.color(QPalette::ButtonText));
    // Disabled items greyed, as the toolkit's own menus show them: their text and glyphs
    // halfway between the font colour and the ground (each colour above was set for every
    // state, the disabled one too).
    const QColor font = colours.color(QPalette::Active, QPalette::Text);
    const QColor greyed((font.red() + background.red()) / 2,
                        (font.green() + background.green()) / 2,
                        (font.blue() + background.blue()) / 2);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                            QPalette::HighlightedText, QPalette::Link, QPalette::LinkVisited}) {
        colours.setColor(QPalette::Disabled, role, greyed);
    }
    // The toolkit etches disabled text with its light colour (white), which on a dark
    // ground would stand out more than the text itself.
    if (background.lightness() < 128) {
        colours.setColor(QPalette::Disabled, QPalette::Light, background.lighter(130));
    }
    widget->setProperty(kMenuGlyphsProperty, true);
    widget->setPalette(colours);
}

bool MainMenuBar::event(QEvent* event) {
    // The bar itself shows no tool tips of its actions; its items' hints show as a menu's do.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        QAction* action = actionAt(help->pos());
        if (action != nullptr && HasHint(action)) {
            // The item's rectangle makes the tip vanish once the pointer leaves that item.
            QToolTip::showText(help->globalPos(), action->toolTip(), this, actionGeometry(action));
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QMenuBar::event(event);
}

void MainMenuBar::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenuBar::initStyleOption(option, action);
    // LorvaneStyle recognises a check item by checkType and then reserves room for its box. Items
    // that open a submenu are left out.
    if (action->isCheckable() && action->menu() == nullptr) {
        option->checkType = QStyleOptionMenuItem::NonExclusive;
        option->checked = action->isChecked();
    }
}
