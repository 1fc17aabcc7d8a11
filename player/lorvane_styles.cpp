// Scaling the window to the screen's font height and the three colour styles.

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QToolTip>

#include "layout_math.h"
#include "lorvane.h"

namespace {

// Works on its own copy, so the caller's font is unchanged. QFont does not accept a pixel size of
// zero or less, hence the lower limit of 1.
QFont WithPixelHeight(QFont font, int height) {
    font.setPixelSize(std::max(1, height));
    return font;
}

// One style's colours; an invalid colour is the platform's own.
struct StyleColors {
    // StyleTable fills these fields by position. Nearly all are colours, so two swapped entries
    // would still compile: a new field needs its value at the same place in all three styles.
    QColor windowBackground;
    QColor windowFont;
    QColor clientBackground;
    QColor infoFont;
    QColor gridFont;
    QColor levelBottom;
    MenuColors menu;
    // The number in each name is that of the tfacecomp the pair goes to. The order is not numeric,
    // and the table's rows follow it.
    std::pair<QColor, QColor> face7, face3, face4, face6, face9, face8, face2;
    QColor gridFocusedRow;
    QColor gridColumns;
    QColor gridHeader;
    QColor gridZebra;
    QColor dropDownGlyph;
    QColor scrollBarGlyph;
};

// Returns the full set of colours for one style. setstyle lets only 0 to 2 through, so the default
// branch serves style 0.
StyleColors StyleTable(int style) {
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    // The digits are red, green and blue. This constructor ignores the alpha part, so the colours
    // are opaque without a leading FF.
    const QColor dkgray(0x808080);
    const QColor red(0xFF0000);
    const QColor dkred(0xC00000);
    // A default QColor is invalid; setstyle tests for that and takes the application's window
    // colour instead.
    const QColor platform;
    switch (style) {
    case 1: // Carbon
        // The only style with a window background of its own and white text.
        return {QColor(0x575757),
                white,
                QColor(0x5C5C5C),
                white,
                white,
                QColor(0x0E0E0E),
                MenuColors{QColor(0x575757), white, QColor(0xEDBA8A), white, white},
                {dkgray, black},
                {dkgray, black},
                {QColor(0xF09800), QColor(0x734900)},
                {QColor(0x4C4C4C), black},
                {QColor(0xFFBDBD), dkred},
                {QColor(0xFF9900), QColor(0x633C00)},
                {dkgray, black},
                QColor(0xB86B00),
                black,
                QColor(0x5C5C5C),
                QColor(0x5C5C5C),
                white,
                white};
    case 2: // Silver
        // Both backgrounds are left to the platform here, so the window and the client area get
        // the same colour.
        return {platform,
                black,
                platform,
                black,
                black,
                QColor(0x666666),
                MenuColors{platform, black, QColor(0xDE6B00), black, black},
                {QColor(0xF2F2F2), QColor(0x5C5C5C)},
                {QColor(0xFCFFFA), QColor(0xA3A3A3)},
                {QColor(0xFCFFFA), QColor(0xF0E2C9)},
                {QColor(0x8A8A8A), QColor(0x5E5E5E)},
                {QColor(0xFFBDBD), red},
                {QColor(0xFFF8EB), QColor(0xF0BB60)},
                {QColor(0xF2F2F2), QColor(0x5C5C5C)},
                QColor(0xFFDBA8),
                QColor(0xE0E0E0),
                QColor(0xD4D4D4),
                QColor(0xF2F2F2),
                black,
                black};
    default: // the form's own colours
        // The menu colours and the pairs for faces 4, 6, 9 and 8 equal those of Silver; the client
        // area, level and header colours are among those that differ.
        return {platform,
                black,
                QColor(0xB6C4AF),
                black,
                black,
                QColor(0x616261),
                MenuColors{platform, black, QColor(0xDE6B00), black, black},
                {QColor(0xBECCB6), QColor(0x787878)},
                {QColor(0xFCFFFA), QColor(0xB6C4AF)},
                {QColor(0xFCFFFA), QColor(0xF0E2C9)},
                {QColor(0x8A8A8A), QColor(0x5E5E5E)},
                {QColor(0xFFBDBD), red},
                {QColor(0xFFF8EB), QColor(0xF0BB60)},
                {QColor(0xA4B09D), QColor(0x5C5C5C)},
                QColor(0xFFDBA8),
                QColor(0xE0E0E0),
                QColor(0xBFCCB9),
                QColor(0xF8FFF5),
                black,
                black};
    }
}

} // namespace

// Sets fonts, positions and sizes for one font height. Everything is computed from the design
// sizes and not from the current ones, so repeated calls do not add up rounding errors. fontScale
// must already hold the same height, since onchangeshowwave works from it.
void tlorvanefo::resizesp(std::int32_t fontHeight) {
    const int h = fontHeight;
    const auto scaled = [h](double design) { return ScaleDesignSize(design, h); };

    setFont(WithPixelHeight(font(), h));
    tmainmenu1->setMenuFont(WithPixelHeight(tmainmenu1->font(), h));
    // The window's heights leave round(18 h / 12) for the main menu above the client area.
    tmainmenu1->setFixedHeight(RoundHalfEven(18.0 * h / 12.0));
    // A widget with a font of its own does not follow the window's, so these are set one by one.
    for (QWidget* widget : std::initializer_list<QWidget*>{messagedlg, byes, bno, griddisp}) {
        widget->setFont(WithPixelHeight(widget->font(), h));
    }
    // The drop-down list is a separate view with its own font, which the field's font need not
    // reach.
    historyfn->view()->setFont(WithPixelHeight(historyfn->view()->font(), h));
    QToolTip::setFont(WithPixelHeight(QToolTip::font(), h));
    // With a class name, the font applies only to message boxes and leaves the application's other
    // widgets alone.
    QApplication::setFont(WithPixelHeight(QApplication::font("QMessageBox"), h), "QMessageBox");

    griddisp->setFontColor(windowFontColor);

    const auto scaleChildren = [&](QWidget* parent) {
        for (QObject* child : parent->children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (widget == nullptr) {
                continue;
            }
            // One list serves all three containers, so object names must differ across them: with
            // a repeated name the last entry would win. A widget without an entry keeps its
            // geometry.
            for (const LayoutEntry& entry : designLayout) {
                if (entry.name == widget->objectName()) {
                    widget->setGeometry(scaled(entry.bounds_x), scaled(entry.bounds_y),
                                        scaled(entry.bounds_cx), scaled(entry.bounds_cy));
                }
            }
        }
    };
    scaleChildren(clientArea);

    griddisp->setDataRowHeight(scaled(15));
    griddisp->setColumnWidth(0, scaled(138));
    griddisp->setColumnWidth(1, scaled(70));
    griddisp->setColumnWidth(2, scaled(122));
    griddisp->setHeaderRowHeight(scaled(18));
    griddisp->setScrollBarWidth(scaled(12));

    infopanel->setFont(WithPixelHeight(infopanel->font(), h));
    // A square as high as the info panel, the same size restorePicture goes back to.
    PimgPreview->resize(infopanel->height(), infopanel->height());

    panelcommand->setFont(WithPixelHeight(panelcommand->font(), h));
    scaleChildren(panelcommand);
    messagedlg->setFont(WithPixelHeight(messagedlg->font(), h));
    scaleChildren(messagedlg);

    // Placed from these design numbers, whatever the recorded layout says about it.
    typurl->setGeometry(scaled(315), scaled(1), scaled(30), scaled(13));

    // The old limits are lifted first, or they would hold back the new width when the scale
    // changes.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setMaximumWidth(scaled(346));
    // Equal limits fix the width, and restorePicture later reads the normal width from the
    // minimum. The height is left to onchangeshowwave.
    setMinimumWidth(maximumWidth());
    resize(maximumWidth(), height());

    // Needs the new width and the scaled positions, so it follows them.
    onchangeshowwave();
    setstyle(edstyle->value());
}

void tlorvanefo::setstyle(std::int32_t style) {
    // An unknown number leaves the present colours as they are.
    if (style < 0 || style > 2) {
        return;
    }
    const StyleColors colors = StyleTable(style);
    // Taken from the application because the window's own palette may still hold the previous
    // style's colours.
    const QPalette platform = QApplication::palette();

    windowColor = colors.windowBackground;
    // Kept in a field because showMessage and showclear colour the message box from it whenever
    // they open it.
    windowFontColor = colors.windowFont;
    QPalette window = palette();
    window.setColor(QPalette::Window,
                    windowColor.isValid() ? windowColor : platform.color(QPalette::Window));
    // Qt uses separate roles for text on windows, on buttons and in entry fields, so all three
    // need the colour.
    for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
        window.setColor(role, windowFontColor);
    }
    setPalette(window);

    clientColor = colors.clientBackground;
    QPalette client = clientArea->palette();
    // A colour is set even when the style has none; otherwise the client area would keep the last
    // style's background.
    client.setColor(QPalette::Window,
                    clientColor.isValid() ? clientColor : platform.color(QPalette::Window));
    clientArea->setPalette(client);

    infopanel->setFontColor(colors.infoFont);
    griddisp->setFontColor(colors.gridFont);
    vuLeft->setBottomColor(colors.levelBottom);
    vuRight->setBottomColor(colors.levelBottom);
    tmainmenu1->setColors(colors.menu);

    tfacecomp7->setColors(colors.face7.first, colors.face7.second);
    tfacecomp3->setColors(colors.face3.first, colors.face3.second);
    tfacecomp4->setColors(colors.face4.first, colors.face4.second);
    tfacecomp6->setColors(colors.face6.first, colors.face6.second);
    tfacecomp9->setColors(colors.face9.first, colors.face9.second);
    tfacecomp8->setColors(colors.face8.first, colors.face8.second);
    tfacecomp2->setColors(colors.face2.first, colors.face2.second);

    griddisp->setFocusedRowColor(colors.gridFocusedRow);
    griddisp->setColumnColor(colors.gridColumns);
    griddisp->header()->setColor(colors.gridHeader);
    griddisp->setZebraColor(colors.gridZebra);
    historyfn->setGlyphColor(colors.dropDownGlyph);
    griddisp->setScrollBarGlyphColor(colors.scrollBarGlyph);
}

void tlorvanefo::onexeclorvanestyle() {
    const auto checked = [this](const char* name) {
        return menuItem({QStringLiteral("config"), QStringLiteral("style"), QLatin1String(name)})
            ->isChecked();
    };
    // The first marked entry wins. With none marked, edstyle keeps its value and the same style is
    // applied again.
    if (checked("lorvanestyle")) {
        edstyle->setValue(0);
    } else if (checked("carbonstyle")) {
        edstyle->setValue(1);
    } else if (checked("silverstyle")) {
        edstyle->setValue(2);
    }
    setstyle(edstyle->value());
    // The strip's background depends on edstyle, so this comes after the new value is set. It also
    // clears the wave drawn so far and starts again at column 1.
    InitDrawLive();
}
