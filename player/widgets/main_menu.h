#pragma once
// The main menu: a menu bar whose items are found by the path of their object names
// (for example {"config", "devices", "3"}), whose check items show their mark in the bar
// too, whose items and submenu items show their hints (tool tips) where the pointer rests,
// and whose colours are set for the bar and every submenu at once.

#include <QColor>
#include <QMenuBar>
#include <QStringList>

class QMenu;

// Set on the bar and its menus: their palette's Link and LinkVisited are the glyph colours
// of an item and of the active item.
inline constexpr char kMenuGlyphsProperty[] = "lorvaneMenuGlyphs";

struct MenuColors {
    QColor background; // invalid: the platform's own
    QColor font;
    QColor activeFont;
    QColor glyph;
    QColor activeGlyph;
};

class MainMenuBar : public QMenuBar {
    Q_OBJECT
public:
    explicit MainMenuBar(QWidget* parent);

    // The item at path; null when a name along it is not there.
    QAction* item(const QStringList& path) const;

    // A submenu item named `name` in `parent` (null: the bar).
    QMenu* addSubmenu(QMenu* parent, const QString& name, const QString& caption);
    // A command item named `name` (may be empty) in `parent` (null: the bar).
    QAction* addItem(QMenu* parent, const QString& name, const QString& caption);

    void setColors(const MenuColors& colors);
    const MenuColors& colors() const { return colors_; }
    // The menu font of the bar and of every submenu.
    void setMenuFont(const QFont& font);

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
    bool event(QEvent* event) override;

private:
    void applyColors(QWidget* widget) const;

    MenuColors colors_;
};
