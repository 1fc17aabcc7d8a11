// The three colour styles, chosen through the style menu and restored from the state file,
// read back from the widgets, their faces, palettes and pixels.

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>

#include "support/test_env.h"
#include "support/window_harness.h"
#include "widgets/grid_scroll_bar.h"

// Drives a real player window through its style menu or its saved state, then compares palettes,
// faces and grabbed pixels with a table of expected colours. kStyles holds one column per style,
// and a column's index is also the number that edstyle holds and the state file saves. ExpectStyle
// does the comparison and needs ShowEverything to have run first, since it samples three grid rows
// with the third focused. The tests share a fixture whose folder keeps the state file. PrintTo
// stands outside the unnamed namespace, beside QColor, so that googletest finds it when a colour
// comparison fails.
inline void PrintTo(const QColor& color, std::ostream* out) {
    *out << (color.isValid() ? color.name().toStdString() : std::string("(invalid)"));
}

using playertest::AppFolder;
using playertest::StartedWindow;

namespace {

// A colour of the table; nullopt is the platform's own (the toolkit's default).
using Colour = std::optional<QColor>;
using Face = std::pair<QColor, QColor>;

// The fields are filled by designated initializers, which must follow the order of declaration, so
// a field added or moved here has to keep its place in each column below. A Colour may be nullopt,
// while a plain QColor left out of a column would be an invalid colour and fail its comparison.
struct StyleColumn {
    // The action's name in the style submenu, used as the last step of the menu path and as the
    // trace text in failures.
    const char* item;
    Colour windowBackground;
    QColor windowFont;
    Colour clientBackground;
    QColor infoFont, gridFont, levelBottom;
    // Carbon gives 0x575757 here; the other two columns leave nullopt, so there the menus must
    // show the platform's window colour.
    Colour menuBackground;
    QColor menuFont, menuActiveFont, menuGlyph;
    // Each pair is the top colour, then the bottom colour.
    Face face7, face3, face4, face6, face9, face8, face2;
    QColor gridFocusedRow, gridColumns, gridHeader, gridZebra, dropDownGlyph, scrollBarGlyph;
    // The background of the wave strip's image, which is separate from the client area's colour.
    QColor wave;
};

// The QRgb cast is needed for black: a literal zero also converts to a null pointer, which makes
// QColor's constructors ambiguous. The QRgb constructor ignores the alpha byte, so these six-digit
// values are opaque. The constants must stay above kStyles, which copies them while it is
// initialized.
const QColor kBlack(QRgb(0x000000)), kWhite(0xFFFFFF), kDkGray(0x808080), kRed(0xFF0000),
    kDkRed(0xC00000);

// The table of the styles, one column per style, by property.
const StyleColumn kStyles[3] = {
    {
        .item = "lorvanestyle",
        .windowBackground = std::nullopt,
        .windowFont = kBlack,
        .clientBackground = QColor(0xB6C4AF),
        .infoFont = kBlack,
        .gridFont = kBlack,
        .levelBottom = QColor(0x616261),
        .menuBackground = std::nullopt,
        .menuFont = kBlack,
        .menuActiveFont = QColor(0xDE6B00),
        .menuGlyph = kBlack,
        .face7 = Face{QColor(0xBECCB6), QColor(0x787878)},
        .face3 = Face{QColor(0xFCFFFA), QColor(0xB6C4AF)},
        .face4 = Face{QColor(0xFCFFFA), QColor(0xF0E2C9)},
        .face6 = Face{QColor(0x8A8A8A), QColor(0x5E5E5E)},
        .face9 = Face{QColor(0xFFBDBD), kRed},
        .face8 = Face{QColor(0xFFF8EB), QColor(0xF0BB60)},
        .face2 = Face{QColor(0xA4B09D), QColor(0x5C5C5C)},
        .gridFocusedRow = QColor(0xFFDBA8),
        .gridColumns = QColor(0xE0E0E0),
        .gridHeader = QColor(0xBFCCB9),
        .gridZebra = QColor(0xF8FFF5),
        .dropDownGlyph = kBlack,
        .scrollBarGlyph = kBlack,
        .wave = QColor(0x5F605F),
    },
    {
        .item = "carbonstyle",
        .windowBackground = QColor(0x575757),
        .windowFont = kWhite,
        .clientBackground = QColor(0x5C5C5C),
        .infoFont = kWhite,
        .gridFont = kWhite,
        .levelBottom = QColor(0x0E0E0E),
        .menuBackground = QColor(0x575757),
        .menuFont = kWhite,
        .menuActiveFont = QColor(0xEDBA8A),
        .menuGlyph = kWhite,
        .face7 = Face{kDkGray, kBlack},
        .face3 = Face{kDkGray, kBlack},
        .face4 = Face{QColor(0xF09800), QColor(0x734900)},
        .face6 = Face{QColor(0x4C4C4C), kBlack},
        .face9 = Face{QColor(0xFFBDBD), kDkRed},
        .face8 = Face{QColor(0xFF9900), QColor(0x633C00)},
        .face2 = Face{kDkGray, kBlack},
        .gridFocusedRow = QColor(0xB86B00),
        .gridColumns = kBlack,
        .gridHeader = QColor(0x5C5C5C),
        .gridZebra = QColor(0x5C5C5C),
        .dropDownGlyph = kWhite,
        .scrollBarGlyph = kWhite,
        .wave = kBlack,
    },
    {
        .item = "silverstyle",
        .windowBackground = std::nullopt,
        .windowFont = kBlack,
        .clientBackground = std::nullopt,
        .infoFont = kBlack,
        .gridFont = kBlack,
        .levelBottom = QColor(0x666666),
        .menuBackground = std::nullopt,
        .menuFont = kBlack,
        .menuActiveFont = QColor(0xDE6B00),
        .menuGlyph = kBlack,
        .face7 = Face{QColor(0xF2F2F2), QColor(0x5C5C5C)},
        .face3 = Face{QColor(0xFCFFFA), QColor(0xA3A3A3)},
        .face4 = Face{QColor(0xFCFFFA), QColor(0xF0E2C9)},
        .face6 = Face{QColor(0x8A8A8A), QColor(0x5E5E5E)},
        .face9 = Face{QColor(0xFFBDBD), kRed},
        .face8 = Face{QColor(0xFFF8EB), QColor(0xF0BB60)},
        .face2 = Face{QColor(0xF2F2F2), QColor(0x5C5C5C)},
        .gridFocusedRow = QColor(0xFFDBA8),
        .gridColumns = QColor(0xE0E0E0),
        .gridHeader = QColor(0xD4D4D4),
        .gridZebra = QColor(0xF2F2F2),
        .dropDownGlyph = kBlack,
        .scrollBarGlyph = kBlack,
        .wave = QColor(0x636363),
    },
};

// Asks the application for its palette for this kind of widget, not the widget for its own, so a
// colour that a style has set on the widget does not leak into the expected value.
QColor PlatformWindow(const QWidget* widget) {
    return QApplication::palette(widget).color(QPalette::Window);
}

// Renders the widget with its children afresh at each call, so the pixel shows the present state
// without a screenshot of the screen.
QColor Pixel(QWidget* widget, QPoint at) {
    return widget->grab().toImage().pixelColor(at);
}

// Near: a gradient's end pixel or an antialiased edge differs by a step or two.
::testing::AssertionResult Near(const QColor& found, const QColor& wanted, int tolerance = 4) {
    // Each channel is judged by itself and alpha is ignored. With the default tolerance of 4, a
    // red of 0xF8 passes for 0xFC and 0xF7 does not; a tolerance of 0 asks for the exact colour.
    if (std::abs(found.red() - wanted.red()) <= tolerance &&
        std::abs(found.green() - wanted.green()) <= tolerance &&
        std::abs(found.blue() - wanted.blue()) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << found.name().toStdString() << " is not " << wanted.name().toStdString();
}

// Compares the colours the face object holds, not what is painted; the trace tells which of the
// faces failed.
void ExpectFace(const FaceTemplate* face, const Face& colours, const char* name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(face->top(), colours.first);
    EXPECT_EQ(face->bottom(), colours.second);
}

// Every row of the style table, read from the window; and what of it shows on screen.
void ExpectStyle(tlorvanefo& w, const StyleColumn& s) {
    SCOPED_TRACE(s.item);
    // Where the column has nullopt, the platform's colour is expected. This is what catches a
    // leftover: after Carbon's 0x575757, Silver must bring the platform's background back.
    EXPECT_EQ(w.palette().color(QPalette::Window), s.windowBackground.value_or(PlatformWindow(&w)));
    EXPECT_EQ(w.palette().color(QPalette::WindowText), s.windowFont);
    EXPECT_EQ(w.lte->palette().color(QPalette::WindowText), s.windowFont) << "a label's text";
    EXPECT_EQ(w.historyfn->lineEdit()->palette().color(QPalette::Text), s.windowFont)
        << "the URL field's text";
    // Worked out once, because the palette and the painted pixel must both match it. The fill is
    // flat, so the pixel is compared with tolerance 0.
    const QColor client = s.clientBackground.value_or(PlatformWindow(w.clientArea));
    EXPECT_EQ(w.clientArea->palette().color(QPalette::Window), client);
    EXPECT_TRUE(Near(Pixel(w.clientArea, QPoint(0, 10)), client, 0)) << "the client area";
    EXPECT_EQ(w.infopanel->fontColor(), s.infoFont);
    EXPECT_EQ(w.griddisp->palette().color(QPalette::Text), s.gridFont);
    EXPECT_EQ(w.vuLeft->bottomColor(), s.levelBottom);
    EXPECT_EQ(w.vuRight->bottomColor(), s.levelBottom);

    // The menu bar and its submenus.
    QMenu* config = w.menuItem({QStringLiteral("config")})->menu();
    for (QWidget* menu : std::initializer_list<QWidget*>{w.tmainmenu1, config}) {
        SCOPED_TRACE(menu->metaObject()->className());
        const QPalette colours = menu->palette();
        // The fallback is looked up for each menu by itself, since the platform palette can differ
        // between widget classes.
        EXPECT_EQ(colours.color(QPalette::Window), s.menuBackground.value_or(PlatformWindow(menu)));
        EXPECT_EQ(colours.color(QPalette::ButtonText), s.menuFont);
        EXPECT_EQ(colours.color(QPalette::Text), s.menuFont);
        EXPECT_EQ(colours.color(QPalette::HighlightedText), s.menuActiveFont);
    }
    // The glyph colours, where the style draws check marks and arrows from.
    for (QWidget* menu : std::initializer_list<QWidget*>{w.tmainmenu1, config}) {
        EXPECT_EQ(menu->palette().color(QPalette::Link), s.menuGlyph);
        EXPECT_EQ(menu->palette().color(QPalette::LinkVisited), s.menuGlyph);
    }

    ExpectFace(w.tfacecomp7, s.face7, "tfacecomp7");
    ExpectFace(w.tfacecomp3, s.face3, "tfacecomp3");
    ExpectFace(w.tfacecomp4, s.face4, "tfacecomp4");
    ExpectFace(w.tfacecomp6, s.face6, "tfacecomp6");
    ExpectFace(w.tfacecomp9, s.face9, "tfacecomp9");
    ExpectFace(w.tfacecomp8, s.face8, "tfacecomp8");
    ExpectFace(w.tfacecomp2, s.face2, "tfacecomp2");
    // The command panel shows its face: top colour at the top, bottom colour at the bottom.
    EXPECT_TRUE(Near(Pixel(w.panelcommand, QPoint(3, 0)), s.face2.first));
    // Rows count from 0, so the last one is height - 1. The default tolerance allows for a
    // gradient that stops just short of its end colour.
    EXPECT_TRUE(
        Near(Pixel(w.panelcommand, QPoint(3, w.panelcommand->height() - 1)), s.face2.second));

    PlaylistGrid* grid = w.griddisp;
    const QPalette cells = grid->palette();
    EXPECT_EQ(cells.color(QPalette::Highlight), s.gridFocusedRow);
    EXPECT_EQ(cells.color(QPalette::Base), s.gridColumns);
    EXPECT_EQ(cells.color(QPalette::AlternateBase), s.gridZebra);
    EXPECT_EQ(grid->header()->color(), s.gridHeader);
    EXPECT_EQ(w.historyfn->glyphColor(), s.dropDownGlyph);
    // The scroll area hands out its bar as a plain QScrollBar; the unchecked cast relies on the
    // grid using a GridScrollBar there.
    EXPECT_EQ(static_cast<GridScrollBar*>(grid->verticalScrollBar())->glyphColor(),
              s.scrollBarGlyph);
    // Rows 0 and 1 plain and zebra, row 2 focused; looked at away from the text and lines.
    const int x = grid->columnWidth(0) - 5;
    // Takes the middle of the row, 5 pixels inside the right edge of the first column. With a
    // column 100 wide and a row at y 20 that is 20 high, the point is (95, 30). The short "r0"
    // texts leave that spot free.
    const auto rowPixel = [&](int row) {
        return Pixel(grid->viewport(),
                     QPoint(x, grid->rowViewportPosition(row) + grid->rowHeight(row) / 2));
    };
    EXPECT_TRUE(Near(rowPixel(0), s.gridColumns, 0)) << "a plain row";
    EXPECT_TRUE(Near(rowPixel(1), s.gridZebra, 0)) << "a zebra row";
    EXPECT_TRUE(Near(rowPixel(2), s.gridFocusedRow, 0)) << "the focused row";
}

// googletest builds a new fixture for each test, so no test sees the state file of another.
class Styles : public ::testing::Test {
protected:
    void SetUp() override { LORVANE_REQUIRE_ENV("LORVANE_PROBE_ADDRESSES"); }

    // The grid and the wave strip shown, three rows, the third focused.
    static void ShowEverything(tlorvanefo& w) {
        ASSERT_TRUE(playertest::ClickMenu(w, {QStringLiteral("showgrid")}));
        ASSERT_TRUE(playertest::ClickMenu(w, {QStringLiteral("showwav")}));
        // The rows must exist before their cells are filled.
        w.griddisp->setRowCount(3);
        for (int row = 0; row < 3; ++row) {
            w.griddisp->setCell(0, row, QStringLiteral("r%1").arg(row));
        }
        // The row comes first here, whereas setCell above takes the column first: this focuses row
        // 2.
        w.griddisp->setCurrentCell(2, 0);
    }

    AppFolder folder_;
};

TEST_F(Styles, EveryStyleOfTheMenuSetsEveryPropertyOfTheTable) {
    StartedWindow started(folder_);
    tlorvanefo& w = started.window();
    ShowEverything(w);
    // No style has been chosen yet, so the window must come up in the first column's colours.
    ExpectStyle(w, kStyles[0]);
    // Each style after another one: nothing of the one before stays.
    for (const int style : {1, 2, 0, 1, 0, 2}) {
        // With the start in style 0, the steps are 0 to 1, 1 to 2, 2 to 0, 0 to 1, 1 to 0 and 0 to
        // 2.
        const StyleColumn& column = kStyles[style];
        ASSERT_TRUE(playertest::ClickMenu(
            w, {QStringLiteral("config"), QStringLiteral("style"), QLatin1String(column.item)}));
        EXPECT_EQ(w.edstyle->value(), style);
        ExpectStyle(w, column);
        // The wave strip starts again in the style's background.
        EXPECT_EQ(w.waveX, 1);
        // Read from the strip's image, not the screen. With waveX back at 1, the pixel at 5 lies
        // ahead of the drawing position and shows bare background.
        EXPECT_EQ(w.sliderimage.image.pixelColor(5, 5), column.wave);
    }
}

// Pixels of a menu's picture within one item's rectangle that show the given colour.
int PixelsNear(const QImage& picture, const QRect& item, const QColor& colour) {
    int count = 0;
    // QRect's bottom and right are the last pixels inside it, hence <=; the loops visit width x
    // height pixels. The item must lie within the picture.
    for (int y = item.top(); y <= item.bottom(); ++y) {
        for (int x = item.left(); x <= item.right(); ++x) {
            // The wide tolerance of 24 also counts the softened edges of antialiased letters.
            count += Near(picture.pixelColor(x, y), colour, 24) ? 1 : 0;
        }
    }
    return count;
}

// A disabled item (Refresh while a stream plays) shows greyed in every style: no pixel of it
// in the menu's font colour, as an enabled item has, yet its text is drawn.
TEST_F(Styles, DisabledMenuItemsAreGreyedInEveryStyle) {
    StartedWindow started(folder_);
    tlorvanefo& w = started.window();
    QMenu* config = w.menuItem({QStringLiteral("config")})->menu();
    QAction* refresh = w.menuItem({QStringLiteral("config"), QStringLiteral("refresh")});
    QAction* import = w.menuItem({QStringLiteral("config"), QStringLiteral("m3u")});
    for (const StyleColumn& column : kStyles) {
        SCOPED_TRACE(column.item);
        ASSERT_TRUE(playertest::ClickMenu(
            w, {QStringLiteral("config"), QStringLiteral("style"), QLatin1String(column.item)}));
        // Disabled by hand, so the test needs no playing stream.
        refresh->setEnabled(false);
        // popup() returns at once, unlike exec(), so the test can wait for the menu and grab it.
        config->popup(w.mapToGlobal(QPoint(0, 0)));
        ASSERT_TRUE(playertest::WaitFor([&] { return config->isVisible(); }));
        const QImage picture = config->grab().toImage();
        playertest::SaveScreenshot(*config, QStringLiteral("styles-disabled-item-") +
                                                QLatin1String(column.item));
        config->hide();
        // Undone before the next round, which goes through the same menu again.
        refresh->setEnabled(true);

        // Item rectangles are in the menu's own coordinates, which are those of the grabbed
        // picture.
        const QRect disabled = config->actionGeometry(refresh);
        const QRect enabled = config->actionGeometry(import);
        // Near the item's right end at half height, taken as the item's background.
        const QColor ground = picture.pixelColor(disabled.right() - 2, disabled.center().y());
        // Proves that the font colour can be found in this picture at all; otherwise the zero
        // expected next would mean little.
        EXPECT_GT(PixelsNear(picture, enabled, column.menuFont), 10) << "an enabled item";
        EXPECT_EQ(PixelsNear(picture, disabled, column.menuFont), 0) << "the disabled item";
        // If nothing were drawn, each pixel would match the background: an item of 200 x 20 would
        // count 4000. A smaller count means that some pixel stands out.
        EXPECT_LT(PixelsNear(picture, disabled, ground), disabled.width() * disabled.height())
            << "the disabled item's text is drawn";
    }
}

// The saved style comes back at start; a number that is no style leaves the form's colours.
TEST_F(Styles, TheSavedStyleIsAppliedAtStart) {
    struct Case {
        int saved;
        const char* checked; // the radio item checked after start-up
    };
    for (const Case& c :
         {Case{1, "carbonstyle"}, Case{2, "silverstyle"}, Case{5, "lorvanestyle"}}) {
        SCOPED_TRACE(c.saved);
        {
            // The inner scope matters: QSettings writes its values out when destroyed, and the
            // file must be complete before the window reads it.
            QSettings state(folder_.file(QStringLiteral("lorvane.ini")), QSettings::IniFormat);
            state.setValue(QStringLiteral("edstyle/value"), c.saved);
        }
        // Lives for one round, so the window is gone before the next round rewrites the state
        // file.
        StartedWindow started(folder_);
        tlorvanefo& w = started.window();
        ShowEverything(w);
        EXPECT_TRUE(w.menuItem({QStringLiteral("config"), QStringLiteral("style"),
                                QLatin1String(c.checked)})
                        ->isChecked());
        // The strip is cleared at every Start, in the background of the style in use.
        w.InitDrawLive();
        // Also keeps the index inside the three columns; 5 must not reach kStyles.
        if (c.saved <= 2) {
            ExpectStyle(w, kStyles[c.saved]);
            EXPECT_EQ(w.sliderimage.image.pixelColor(5, 5), kStyles[c.saved].wave);
            continue;
        }
        // No style applied: the form's design colours, and the strip's own background.
        EXPECT_EQ(w.edstyle->value(), 5);
        EXPECT_EQ(w.clientArea->palette().color(QPalette::Window), QColor(0xB6C4AF));
        EXPECT_EQ(w.palette().color(QPalette::WindowText), kBlack);
        // The form's design faces equal those of the first column, which therefore serves as the
        // expected value.
        ExpectFace(w.tfacecomp2, kStyles[0].face2, "tfacecomp2");
        ExpectFace(w.tfacecomp3, kStyles[0].face3, "tfacecomp3");
        ExpectFace(w.tfacecomp4, kStyles[0].face4, "tfacecomp4");
        ExpectFace(w.tfacecomp6, kStyles[0].face6, "tfacecomp6");
        ExpectFace(w.tfacecomp7, kStyles[0].face7, "tfacecomp7");
        ExpectFace(w.tfacecomp8, kStyles[0].face8, "tfacecomp8");
        ExpectFace(w.tfacecomp9, kStyles[0].face9, "tfacecomp9");
        EXPECT_EQ(w.griddisp->palette().color(QPalette::Highlight), QColor(0xFFDBA8));
        EXPECT_EQ(w.griddisp->palette().color(QPalette::AlternateBase), QColor(0xF8FFF5));
        // This tells "no style applied" from style 0: the other colours checked here are the same
        // in both, but style 0 would have made the strip 0x5F605F.
        EXPECT_EQ(w.sliderimage.image.pixelColor(5, 5), QColor(0xB6C4AF));
        playertest::SaveScreenshot(w, QStringLiteral("styles-saved-5"));
    }
}

} // namespace
