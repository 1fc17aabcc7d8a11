// The form as the user meets it: every widget and menu item in its place, with its kind,
// texts, hints, faces, shortcuts and states; the window's own settings, components and fonts.

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>
#include <optional>
#include <set>

#include "layout_math.h"
#include "support/scoped_env.h"
#include "support/test_env.h"
#include "support/window_harness.h"

using playertest::AppFolder;
using playertest::StartedWindow;

namespace {

// ---- The widget tree

enum State : unsigned {
    // The states are bits, and kShown is the absence of both, so a row can combine them: btnResume
    // is kHidden | kDisabled, while 0 means neither hidden nor disabled. The menu table further
    // down uses the same bits.
    kShown = 0,
    kHidden = 1u << 0,
    kDisabled = 1u << 1,
};

// One expected widget. The name is the object name that findChild looks up, and parent is the
// object name of the direct parent, so x and y are relative to that parent and not to the window.
struct WidgetRow {
    const char* name;
    const char* kind;
    const char* parent;
    // A negative cx means that the width is not checked, as for eurlname with -1. The other three
    // numbers are compared in each row, and y may itself be negative: edrecformat sits at -1.
    int x, y, cx, cy;
    const char* text; // caption, text or value as the widget kind shows it
    const char* hint;
    const char* face; // the face template, "" for none
    // Any combination of the State bits. It describes the widget's own hidden flag: byes is kShown
    // although the message box around it is kHidden.
    unsigned state;
};

// The design values, in the toolkit's child order of each parent as the layout table
// records them; the settings on the info panel (not in that table) at the end.
const WidgetRow kWidgets[] = {
    {"panelcommand", "PaintBox", "container", 0, 69, 346, 86, "", "", "tfacecomp2", kShown},
    {"historyfn", "HistoryEdit", "container", 2, 0, 342, 22,
     "https://ice1.somafm.com/groovesalad-128-mp3",
     " History of Cue URL, Paste here the link wanted.", "tfacecomp3", kShown},
    {"infopanel", "StringDisp", "container", 0, 23, 346, 47, "", "", "tfacecomp3", kShown},
    {"messagedlg", "StringDisp", "container", 51, 1, 237, 38, "  Delete all URL history ?", "",
     "tfacecomp3", kHidden},
    {"panelwave", "PaintBox", "container", 1, 154, 346, 81, "", "", "tfacecomp2", kShown},
    {"griddisp", "PlaylistGrid", "container", 1, 237, 344, 98, "", "2x Click to select a URL", "",
     kHidden},
    {"baddrow", "FaceButton", "container", 15, 368, 150, 16, "Add row", "", "tfacecomp3", kShown},
    {"bdelrow", "FaceButton", "container", 182, 368, 150, 16, "Delete selected row", "",
     "tfacecomp3", kShown},
    {"PimgPreview", "PaintBox", "container", 0, 23, 47, 47, "", "Click the image to enlarge/reduce",
     "", kHidden},
    {"byes", "FaceButton", "messagedlg", 150, 10, 40, 19, "Yes", "", "tfacecomp3", kShown},
    {"bno", "FaceButton", "messagedlg", 195, 10, 35, 19, "No", "", "tfacecomp3", kShown},
    {"breset", "FaceButton", "panelcommand", 235, 48, 30, 18, "=1",
     " Reset to tempo/pitch original ", "tfacecomp7", kShown},
    {"edvolr", "FaceSlider", "panelcommand", 180, 22, 24, 58, "1", " Change Right volume ",
     "tfacecomp2", kShown},
    {"vuRight", "LevelBar", "panelcommand", 211, 6, 14, 74, "0", "", "", kShown},
    {"vuLeft", "LevelBar", "panelcommand", 129, 6, 14, 74, "0", "", "", kShown},
    {"edvol", "FaceSlider", "panelcommand", 150, 22, 24, 58, "1", " Change Left volume ",
     "tfacecomp2", kShown},
    {"btnStop", "FaceButton", "panelcommand", 82, 43, 28, 28, "", " Stop player ", "tfacecomp6",
     kDisabled},
    {"btnResume", "FaceButton", "panelcommand", 52, 43, 28, 28, "", " Resume player ", "tfacecomp6",
     kHidden | kDisabled},
    {"btnPause", "FaceButton", "panelcommand", 52, 43, 28, 28, "", " Pause player ", "tfacecomp6",
     kDisabled},
    {"btnStart", "FaceButton", "panelcommand", 22, 43, 28, 28, "", "Start player ", "tfacecomp7",
     kShown},
    {"edtempo", "FaceSlider", "panelcommand", 270, 22, 24, 58, "0.5", "Change tempo", "tfacecomp2",
     kShown},
    {"edpitch", "FaceSlider", "panelcommand", 312, 22, 24, 58, "0.5", " Change Pitch ",
     "tfacecomp2", kShown},
    {"lvl", "QLabel", "panelcommand", 150, 4, 21, 17, "100", "", "", kShown},
    {"lvr", "QLabel", "panelcommand", 180, 4, 21, 17, "100", "", "", kShown},
    {"lte", "QLabel", "panelcommand", 258, 4, 39, 17, "Tempo", "", "", kShown},
    {"lpi", "QLabel", "panelcommand", 307, 4, 27, 17, "Pitch", "", "", kShown},
    {"btempo", "FaceButton", "panelcommand", 235, 24, 30, 18, "T / P",
     "Enable/Disable Tempo/Pitch plugin", "tfacecomp7", kShown},
    {"brecord", "FaceButton", "panelcommand", 22, 10, 88, 28, "Record", "Enable/Disable Recording",
     "tfacecomp7", kShown},
    // The settings and the format badge on the info panel.
    {"typurl", "StringDisp", "infopanel", 303, 2, 41, 16, "MP3", " Format of audio stream ",
     "tfacecomp3", kHidden},
    {"runselect", "BooleanEdit", "infopanel", 158, 3, 31, 17, "false", "", "", kHidden},
    {"showwave", "BooleanEdit", "infopanel", 223, 3, 27, 17, "false", "", "", kHidden},
    {"showgrid", "BooleanEdit", "infopanel", 252, 0, 27, 17, "false", "", "", kHidden},
    {"edeviceselected", "IntegerEdit", "infopanel", 6, 0, 23, 19, "-1", "", "", kHidden},
    {"edrecformat", "IntegerEdit", "infopanel", 32, -1, 23, 19, "0", "", "", kHidden},
    {"edstyle", "IntegerEdit", "infopanel", 62, 0, 23, 19, "0", "", "", kHidden},
    {"edfullscreen", "IntegerEdit", "infopanel", 48, 21, 23, 19, "0", "", "", kHidden},
    {"eurlname", "TextEdit", "infopanel", 196, 18, -1, 19, "Lorvane", "", "", kHidden},
    {"thistoryedit2", "HistoryEdit", "infopanel", 200, 0, 12, 22, "", "", "", kHidden},
};
// The layout test compares the first 28 rows by index with the window's recorded layout, so a new
// row for a laid-out widget must go above the settings, at its place in the recorded order, and
// this number must grow with it.
constexpr std::size_t kLayoutRows = 28; // the rows above the settings

// What a widget shows as its caption, text or value, as the table writes it.
std::string Shown(const QWidget* widget) {
    // The casts are tried in turn and the first that fits decides. PaintBox and PlaylistGrid have
    // no branch, and their rows expect the empty text that the end of the function gives.
    if (const auto* button = qobject_cast<const FaceButton*>(widget)) {
        return button->text().toStdString();
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->text().toStdString();
    }
    if (const auto* display = qobject_cast<const StringDisp*>(widget)) {
        return display->value().toStdString();
    }
    if (const auto* history = qobject_cast<const HistoryEdit*>(widget)) {
        return history->value().toStdString();
    }
    if (const auto* slider = qobject_cast<const FaceSlider*>(widget)) {
        // QString::number writes the shortest plain form, so 1.0 becomes "1" and 0.5 stays "0.5",
        // as the table has them. std::to_string would give "1.000000" for a floating value.
        return QString::number(slider->value()).toStdString();
    }
    if (const auto* bar = qobject_cast<const LevelBar*>(widget)) {
        return QString::number(bar->value()).toStdString();
    }
    if (const auto* flag = qobject_cast<const BooleanEdit*>(widget)) {
        // The flag is spelt out as a word because the table holds text for each kind of widget.
        return flag->value() ? "true" : "false";
    }
    if (const auto* number = qobject_cast<const IntegerEdit*>(widget)) {
        return std::to_string(number->value());
    }
    if (const auto* text = qobject_cast<const TextEdit*>(widget)) {
        return text->value().toStdString();
    }
    return "";
}

// Finds the name of the face template a widget draws with, for comparison with the face column. A
// kind without a branch here, such as LevelBar or QLabel, leaves the pointer null and is reported
// like a widget that has no face.
std::string FaceOf(const QWidget* widget) {
    const FaceTemplate* face = nullptr;
    if (const auto* button = qobject_cast<const FaceButton*>(widget)) {
        face = button->face();
    } else if (const auto* display = qobject_cast<const StringDisp*>(widget)) {
        face = display->face();
    } else if (const auto* box = qobject_cast<const PaintBox*>(widget)) {
        face = box->face();
    } else if (const auto* history = qobject_cast<const HistoryEdit*>(widget)) {
        face = history->face();
    } else if (const auto* slider = qobject_cast<const FaceSlider*>(widget)) {
        // A slider has two faces. The table holds the one of the track; the knob's face is checked
        // in the test of the buttons and colours.
        face = slider->trackFace();
    }
    return face != nullptr ? face->objectName().toStdString() : "";
}

// Checks in both directions: each row must find its widget, and then each child widget of the four
// parents must have a row. The window is only constructed, neither shown nor started, so the
// values are those of the design and not those that start-up sets.
TEST(WindowForm, EveryWidgetHasItsDesignKindPlaceTextHintFaceAndState) {
    AppFolder folder;
    tlorvanefo window(folder.path());
    std::set<std::string> named;
    for (const WidgetRow& row : kWidgets) {
        SCOPED_TRACE(row.name);
        named.insert(row.name);
        const auto* widget = window.findChild<QWidget*>(QLatin1String(row.name));
        // An assertion, because the lines below dereference the pointer. A missing widget
        // therefore ends the whole test, and the trace above names the row.
        ASSERT_NE(widget, nullptr);
        // className() returns a char pointer. Wrapping the other side in a std::string compares
        // the characters; two bare pointers would be compared by address.
        EXPECT_EQ(widget->metaObject()->className(), std::string(row.kind));
        EXPECT_EQ(widget->parentWidget()->objectName().toStdString(), row.parent);
        EXPECT_EQ(widget->x(), row.x);
        EXPECT_EQ(widget->y(), row.y);
        if (row.cx >= 0) {
            EXPECT_EQ(widget->width(), row.cx);
        }
        EXPECT_EQ(widget->height(), row.cy);
        EXPECT_EQ(Shown(widget), row.text);
        EXPECT_EQ(widget->toolTip().toStdString(), row.hint);
        EXPECT_EQ(FaceOf(widget), row.face);
        // isHidden reads the widget's own flag. isVisible would be false for every child here,
        // because the window is never shown.
        EXPECT_EQ(widget->isHidden(), (row.state & kHidden) != 0);
        EXPECT_EQ(widget->isEnabled(), (row.state & kDisabled) == 0);
    }
    // No widget of the form is missing from the table: the container's and the two
    // panels' children, and the info panel's.
    for (const char* parent : {"container", "panelcommand", "messagedlg", "infopanel"}) {
        // children() gives the direct children only, so widgets that a grid or an edit field
        // creates inside itself need no row.
        for (const QObject* child : window.findChild<QWidget*>(QLatin1String(parent))->children()) {
            if (child->isWidgetType()) {
                // The list can also hold objects that are not widgets, which the test above skips.
                // A child widget without an object name is looked up as "" and fails, since no row
                // has an empty name.
                EXPECT_EQ(named.count(child->objectName().toStdString()), 1u)
                    << parent << " has " << child->objectName().toStdString();
            }
        }
    }
}

// Index i of the recorded layout must be row i of the table, so this test fixes the order as well
// as the numbers. The order of the rows in kWidgets matters for that reason, at least for the
// first kLayoutRows.
TEST(WindowForm, RecordsTheDesignLayoutInTheToolkitsChildOrder) {
    AppFolder folder;
    tlorvanefo window(folder.path());
    // The size is asserted first because the loop indexes the recorded layout without a bounds
    // check.
    ASSERT_EQ(window.designLayout.size(), kLayoutRows);
    for (std::size_t i = 0; i < kLayoutRows; ++i) {
        const LayoutEntry& entry = window.designLayout[i];
        const WidgetRow& row = kWidgets[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(entry.name.toStdString(), row.name);
        EXPECT_EQ(entry.bounds_x, row.x);
        EXPECT_EQ(entry.bounds_y, row.y);
        // The width is compared without the exception for negative values, which works because the
        // only row with -1, eurlname, lies among the settings that this loop does not reach.
        EXPECT_EQ(entry.bounds_cx, row.cx);
        EXPECT_EQ(entry.bounds_cy, row.cy);
    }
}

TEST(WindowForm, ButtonsCarryTheirGlyphsShortcutsTagsAndColours) {
    AppFolder folder;
    tlorvanefo w(folder.path());
    struct GlyphRow {
        FaceButton* button;
        int glyph;
        QKeySequence shortcut;
    };
    const QKeySequence space(Qt::Key_Space);
    // Pause and resume share the space key, and the widget table puts both at 52, 43. Qt treats a
    // key that belongs to two active buttons as ambiguous, so the key works as a click only while
    // just one of them is shown and enabled.
    for (const GlyphRow& row : {GlyphRow{w.btnStart, 0, {}}, GlyphRow{w.btnPause, 1, space},
                                GlyphRow{w.btnStop, 2, {}}, GlyphRow{w.btnResume, 3, space}}) {
        SCOPED_TRACE(row.button->objectName().toStdString());
        // The four buttons share one image list and differ in their index, 0 to 3, which fits the
        // list's count of 4 that the components test checks.
        EXPECT_EQ(row.button->glyphImages(), w.timagelist1.get());
        EXPECT_EQ(row.button->glyphIndex(), row.glyph);
        EXPECT_EQ(row.button->shortcut(), row.shortcut);
    }
    for (FaceButton* other : {w.brecord, w.btempo, w.breset, w.byes, w.bno, w.baddrow, w.bdelrow}) {
        EXPECT_TRUE(other->shortcut().isEmpty()) << other->objectName().toStdString();
        // An index of -1 stands for a button without a glyph; 0 would be the first picture, the
        // one btnStart shows.
        EXPECT_EQ(other->glyphIndex(), -1) << other->objectName().toStdString();
    }
    // The flags that start-up clears are set at design.
    EXPECT_EQ(w.brecord->tag(), 1);
    EXPECT_EQ(w.btempo->tag(), 1);
    // QColor built from a plain number ignores the alpha byte and is opaque: 0xE5F7DC is red 229,
    // green 247, blue 220. The other colour checks in these tests rely on the same reading.
    EXPECT_EQ(w.btnResume->fontColor(), QColor(0xE5F7DC));
    EXPECT_EQ(w.brecord->color(), QColor(0xB6C4AF));
    EXPECT_EQ(w.infopanel->color(), QColor(0xDBDBDB));
    EXPECT_EQ(w.vuLeft->topColor(), QColor(0xFFB2B2));
    EXPECT_EQ(w.vuLeft->bottomColor(), QColor(Qt::black));
    EXPECT_EQ(w.vuRight->topColor(), QColor(0xB5C5FF));
    EXPECT_EQ(w.vuRight->bottomColor(), QColor(Qt::black));
    // The slider knobs, the message box's frame and the small buttons' frames.
    for (FaceSlider* slider : {w.edvol, w.edvolr, w.edtempo, w.edpitch}) {
        EXPECT_EQ(slider->knobFace(), w.tfacecomp3);
    }
    EXPECT_EQ(w.messagedlg->frame(), w.tframecomp2.get());
    for (FaceButton* small : {w.byes, w.bno, w.baddrow, w.bdelrow}) {
        EXPECT_EQ(small->frame(), w.tframecomp2.get()) << small->objectName().toStdString();
    }
    // This compares addresses: the panel refers to the window's own sliderimage member and not to
    // a copy of it. The image inside is still null at this stage, as the components test checks.
    EXPECT_EQ(w.panelwave->faceImage(), &w.sliderimage);
    EXPECT_EQ(w.historyfn->highlightColor(), QColor(0xFFCD8F));
    EXPECT_EQ(w.thistoryedit2->highlightColor(), QColor(0xFFCD8F));
    EXPECT_TRUE(w.thistoryedit2->history().isEmpty());
    // The URL that historyfn shows at design is only its value; the list behind it starts empty.
    EXPECT_TRUE(w.historyfn->history().isEmpty());
    // The field's design value is -1, so the minimum has to admit it. With a minimum of 0 that
    // value would be out of range.
    EXPECT_EQ(w.edeviceselected->minimum(), -1);
}

TEST(WindowForm, TheGridHasItsColumnsRowsAndHeader) {
    AppFolder folder;
    tlorvanefo w(folder.path());
    PlaylistGrid* grid = w.griddisp;
    EXPECT_EQ(grid->rowCount(), 6);
    // Asserted rather than expected, since the loop dereferences the header item of each of the
    // three columns.
    ASSERT_EQ(grid->columnCount(), 3);
    const char* const captions[] = {"Name", "Genre", "URL"};
    // The columns take 138 + 70 + 123 = 331 pixels. With the scroll bar of 10 checked below that
    // makes 341, which fits the grid's design width of 344; a wider column has to be weighed
    // against those 3 spare pixels.
    const int widths[] = {138, 70, 123};
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(grid->horizontalHeaderItem(column)->text().toStdString(), captions[column]);
        EXPECT_EQ(grid->columnWidth(column), widths[column]);
        for (int row = 0; row < 6; ++row) {
            // cell takes the column first and the row second, the reverse of Qt's own item(row,
            // column).
            EXPECT_EQ(grid->cell(column, row).toStdString(), "");
        }
    }
    // Six rows of 18 and the header of 16 come to 124 pixels, more than the grid's design height
    // of 98, so the rows do not all fit at that height.
    EXPECT_EQ(grid->dataRowHeight(), 18);
    EXPECT_EQ(grid->horizontalHeader()->height(), 16);
    EXPECT_EQ(grid->scrollBarWidth(), 10);
    EXPECT_EQ(grid->focusedRowColor(), QColor(0xFFDBA8));
    EXPECT_EQ(grid->zebraColor(), QColor(0xF8FFF5));
    EXPECT_EQ(grid->header()->face(), w.tfacecomp3);
}

// ---- The window and its components

TEST(WindowForm, TheWindowHasItsDesignSizeLimitsColourFontAndIcon) {
    AppFolder folder;
    tlorvanefo w(folder.path());
    // The window has to be shown before its geometry is read, because Qt lays out the menu bar and
    // the central widget only then. Before that, the sizes below need not be final.
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.objectName().toStdString(), "lorvanefo");
    EXPECT_EQ(w.windowTitle().toStdString(), "Lorvane");
    EXPECT_EQ(w.size(), QSize(348, 353));
    // The client area below the main menu.
    EXPECT_EQ(w.centralWidget(), w.clientArea);
    EXPECT_EQ(w.tmainmenu1->height(), 19);
    // The client area starts below the 19 pixels of the menu bar and gets the rest of the window's
    // height: 353 - 19 = 334.
    EXPECT_EQ(w.clientArea->geometry(), QRect(0, 19, 348, 334));
    EXPECT_EQ(w.minimumWidth(), 348);
    // Minimum and maximum width are equal, which fixes the width. The height can grow freely from
    // 148, since QWIDGETSIZE_MAX is Qt's value for no limit.
    EXPECT_EQ(w.maximumWidth(), 348);
    EXPECT_EQ(w.minimumHeight(), 148);
    EXPECT_EQ(w.maximumHeight(), QWIDGETSIZE_MAX);
    EXPECT_EQ(w.clientArea->palette().color(QPalette::Window), QColor(0xB6C4AF));
    // Qt fills a child widget's background from its palette only when this flag is set, so the
    // palette colour checked above would not be painted without it.
    EXPECT_TRUE(w.clientArea->autoFillBackground());
    // pixelSize() is -1 for a font whose size was given in points, so this also checks that the
    // size was set in pixels.
    EXPECT_EQ(w.font().pixelSize(), 12);
    EXPECT_EQ(w.font().family(), QApplication::font().family());
    EXPECT_EQ(w.tmainmenu1->font().pixelSize(), 12);
    // Qt can hold a separate application font for a widget class. The menu bar is compared with
    // the one for QMenu, the window with the general one.
    EXPECT_EQ(w.tmainmenu1->font().family(), QApplication::font("QMenu").family());
    EXPECT_EQ(w.tmainmenu1->colors().activeFont, QColor(0xEDBA8A));

    const QImage icon = w.windowIcon().pixmap(250, 250).toImage();
    // QIcon may return a smaller pixmap than the one asked for, so the size shows that the icon
    // really holds a picture of 250 by 250.
    EXPECT_EQ(icon.size(), QSize(250, 250));
    ASSERT_TRUE(icon.hasAlphaChannel());
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << "the icon's corner is masked out";
    EXPECT_EQ(qAlpha(icon.pixel(125, 125)), 255);
}

TEST(WindowForm, ComponentsHaveTheirDesignSettings) {
    AppFolder folder;
    tlorvanefo w(folder.path());
    // The first timer repeats every 2 seconds, the second fires once after 8. Constructing the
    // window must leave both stopped.
    EXPECT_EQ(w.ttimer1->interval(), 2000);
    EXPECT_FALSE(w.ttimer1->isSingleShot());
    EXPECT_FALSE(w.ttimer1->isActive());
    EXPECT_EQ(w.ttimer2->interval(), 8000);
    EXPECT_TRUE(w.ttimer2->isSingleShot());
    EXPECT_FALSE(w.ttimer2->isActive());

    EXPECT_EQ(w.timagelist1->count(), 4);
    // The glyphs are as large as the 28 by 28 buttons that show them in the widget table.
    EXPECT_EQ(w.timagelist1->size(), QSize(28, 28));
    EXPECT_EQ(w.timagelist3->count(), 8);
    EXPECT_EQ(w.timagelist3->size(), QSize(4, 4));
    // QMargins takes left, top, right, bottom, so the frame is 4 wide at the sides and 2 high
    // above and below. The left value is used again in the started test to find the room for the
    // message text.
    EXPECT_EQ(w.tframecomp2->innerFrame(), QMargins(4, 2, 4, 2));
    EXPECT_EQ(w.tframecomp2->pictureOffset(), -4);
    EXPECT_EQ(w.tframecomp2->pictures(), w.timagelist3.get());

    EXPECT_EQ(w.tfiledialog1.filter.toStdString(), "*.m3u");
    EXPECT_EQ(w.tfiledialog1.fontColor, QColor(Qt::black));
    EXPECT_EQ(w.tfiledialog1.kind, FileDialogX::Kind::Open);
    EXPECT_TRUE(w.sliderimage.image.isNull());

    struct FaceRow {
        FaceTemplate* face;
        const char* name;
        QRgb top, bottom;
    };
    // The object names matter beyond this test: FaceOf returns them, and the face column of
    // kWidgets is compared with them.
    for (const FaceRow& row : {FaceRow{w.tfacecomp2, "tfacecomp2", 0xA4B09D, 0x5C5C5C},
                               FaceRow{w.tfacecomp3, "tfacecomp3", 0xFCFFFA, 0xB6C4AF},
                               FaceRow{w.tfacecomp4, "tfacecomp4", 0xFCFFFA, 0xF0E2C9},
                               FaceRow{w.tfacecomp6, "tfacecomp6", 0x8A8A8A, 0x5E5E5E},
                               FaceRow{w.tfacecomp7, "tfacecomp7", 0xBECCB6, 0x787878},
                               FaceRow{w.tfacecomp8, "tfacecomp8", 0xFFF8EB, 0xF0BB60},
                               FaceRow{w.tfacecomp9, "tfacecomp9", 0xFFBDBD, 0xFF0000}}) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.face->objectName().toStdString(), row.name);
        EXPECT_EQ(row.face->top(), QColor(row.top));
        EXPECT_EQ(row.face->bottom(), QColor(row.bottom));
    }
    // A face is a vertical fade from its first colour at the top to its second below.
    QImage faded(4, 64, QImage::Format_RGB32);
    {
        // The inner block destroys the painter, which ends the painting before the pixels are
        // read.
        QPainter painter(&faded);
        w.tfacecomp9->paint(painter, faded.rect());
    }
    // The tolerance of 2 allows for sampling in the middle of a pixel row. In the fade below,
    // green falls from 189 to 0 over 64 rows, about 3 a row, so the first and last rows may be
    // about 1.5 away from the end colours.
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
               std::abs(a.blue() - b.blue()) <= 2;
    };
    EXPECT_TRUE(near(faded.pixelColor(1, 0), QColor(0xFFBDBD)));
    EXPECT_TRUE(near(faded.pixelColor(1, 63), QColor(0xFF0000)));
    // Two pixels of the same row must be exactly equal, since the colour does not change from left
    // to right.
    EXPECT_EQ(faded.pixelColor(1, 10), faded.pixelColor(3, 10));
}

// The font has to be installed for this test to mean anything, so its absence is asserted first
// with a message of its own; otherwise it would show up below as a wrong family.
TEST(WindowForm, InfoPanelGetsUnifontAndTheRestTheToolkitsFonts) {
    ASSERT_TRUE(QFontDatabase::families().contains(QStringLiteral("Unifont")))
        << "fonts-unifont is not installed (scripts/setup.sh)";
    AppFolder folder;
    tlorvanefo w(folder.path());
    // QFontInfo describes the font that Qt actually found, while QFont only repeats what was asked
    // for. A request for Unifont that fell back to another family would go unnoticed with QFont.
    const QFontInfo shown(w.infopanel->font());
    EXPECT_EQ(shown.family().toStdString(), "Unifont");
    EXPECT_EQ(shown.pixelSize(), 12);
    EXPECT_EQ(QFontInfo(w.messagedlg->font()).family(), QFontInfo(QApplication::font()).family());
    EXPECT_EQ(w.messagedlg->font().pixelSize(), 12);
    EXPECT_EQ(w.btnStart->font().family(), QApplication::font().family());
}

// ---- The glyph masks

TEST(WindowForm, TheSessionTypeChoosesTheGlyphMask) {
    struct SessionRow {
        const char* value; // null: unset
        bool greyMask;
    };
    // Only the word x11 gives the grey mask, in either case. The value with a trailing blank does
    // not, so the comparison must not trim, and an empty value counts like an unset one.
    const SessionRow rows[] = {{nullptr, false}, {"", false},   {"wayland", false}, {"tty", false},
                               {"x11 ", false},  {"x11", true}, {"X11", true}};
    for (const SessionRow& row : rows) {
        SCOPED_TRACE(row.value != nullptr ? row.value : "(unset)");
        // The variable must be set before the window is constructed, because the mask options are
        // read from the finished window. Each row builds a new window, and the window is destroyed
        // before the variable is restored.
        playertest::ScopedEnv session("XDG_SESSION_TYPE", row.value);
        AppFolder folder;
        tlorvanefo w(folder.path());
        // The options are compared as a whole, so an extra bit fails as well as a missing one.
        EXPECT_EQ(w.timagelist1->options(),
                  row.greyMask ? bmo_masked | bmo_graymask : unsigned{bmo_masked});
        // What the buttons draw: with a plain mask every pixel is drawn or not; a grey mask
        // blends the glyphs' edges.
        for (FaceButton* button : {w.btnStart, w.btnPause, w.btnStop, w.btnResume}) {
            // Converting to ARGB32 gives one known format with plain, unpremultiplied alpha,
            // whatever format the picture had.
            const QImage glyph = button->glyphImages()
                                     ->picture(button->glyphIndex())
                                     .toImage()
                                     .convertToFormat(QImage::Format_ARGB32);
            bool partial = false;
            bool opaque = false;
            for (int y = 0; y < glyph.height(); ++y) {
                for (int x = 0; x < glyph.width(); ++x) {
                    const int alpha = qAlpha(glyph.pixel(x, y));
                    // Alpha from 1 to 254 is a blended pixel; 0 and 255 are the two values a plain
                    // mask may produce.
                    partial = partial || (alpha > 0 && alpha < 255);
                    opaque = opaque || alpha == 255;
                }
            }
            // Without this check an entirely transparent glyph would pass for a plain mask, since
            // it has no blended pixel either.
            EXPECT_TRUE(opaque) << button->objectName().toStdString();
            EXPECT_EQ(partial, row.greyMask) << button->objectName().toStdString();
        }
    }
}

// ---- The menu tree

enum MenuKind { kCommand, kCheck, kRadio, kSubmenu, kSeparator };

struct MenuRow {
    std::string path; // names joined by "/"; "" for an item without a name
    std::string caption;
    // An empty hint here means that the tool tip is not compared, not that it must be empty.
    std::string hint;
    MenuKind kind;
    unsigned state;
    bool checked;
    int tag; // the about items' tag; -1 for none
};

// The tree in menu order: the bar, then each submenu's items below its own row.
std::vector<MenuRow> MenuTree() {
    std::vector<MenuRow> rows = {
        {"showwav", " Wave", "Show/Hide wave image", kCheck, kShown, false, -1},
        {"showgrid", "  Grid", "Show/hide list of URL", kCheck, kShown, false, -1},
        {"config", "  Config  ", "", kSubmenu, kShown, false, -1},
        {"config/playaf", " Select>Play", " Play after url selected ", kCheck, kShown, false, -1},
        {"config/fullscreen", " Full screen tag image ",
         "When click on image tag, resize to full screen", kCheck, kShown, false, -1},
        {"config/m3u", " Import  from m3u", "", kCommand, kShown, false, -1},
        {"", " Export to m3u", "", kCommand, kShown, false, -1},
        {"config/devices", " Set Audio Devices ", "  Set audio device to use ", kSubmenu, kShown,
         false, -1},
        {"config/devices/-1", "-1 = Default", "", kRadio, kShown, true, -1},
    };
    // The 31 numbered items keep their own number in the path, but from 20 on the caption stays
    // the same. Number 7 gives " 7 = Device 7", 12 gives "12 = Device 12", and 25 gives "20 =
    // Device 20" under the name 25. All of them are hidden until start-up or later.
    for (int number = 0; number <= 30; ++number) {
        const int shown = std::min(number, 20);
        rows.push_back(
            {"config/devices/" + std::to_string(number),
             (shown <= 9 ? " " : "") + std::to_string(shown) + " = Device " + std::to_string(shown),
             "", kRadio, kHidden, false, -1});
    }
    // The compiler line contains __VERSION__ of the compiler that builds this test, so the window
    // and the test must be built with the same one for the captions to match.
    const std::vector<MenuRow> rest = {
        {"config/refresh", " Refresh Audio Devices ", " Refresh list of audio devices ", kCommand,
         kShown, false, -1},
        {"config/recformat", " Set output record format", "", kSubmenu, kHidden, false, -1},
        {"config/recformat/wavformat", " WAV output record format", "", kRadio, kShown, true, -1},
        {"config/recformat/oggformat", " OGG output record format", "", kRadio, kShown, false, -1},
        {"config/style", " Set Style", "", kSubmenu, kShown, false, -1},
        {"config/style/lorvanestyle", "LORVANE", "", kRadio, kShown, true, -1},
        {"config/style/carbonstyle", "Carbon ", "", kRadio, kShown, false, -1},
        {"config/style/silverstyle", "Silver", "", kRadio, kShown, false, -1},
        {"config/clearhistory", " Clear history of URL", " Clear list of URL in history ", kCommand,
         kShown, false, -1},
        {"about", " &About  ", "", kSubmenu, kShown, false, -1},
        {"about/title", "Lorvane", "", kCommand, kShown, false, 4},
        {"", "", "", kSeparator, kShown, false, -1},
        {"", "Compiler: GCC " __VERSION__ ": https://gcc.gnu.org/", "", kCommand, kShown, false, 0},
        {"", "", "", kCommand, kShown, false, 1}, // the toolkit's line: checked below
        {"", "Audio: ovra: https://lorvane.org/ovra/", "", kCommand, kShown, false, 2},
        {"", "Graphic: Qt QImage: https://doc.qt.io/qt-6/qimage.html", "", kCommand, kShown, false,
         5},
        {"", "Tempo/Pitch: SoundTouch: https://www.surina.net/soundtouch/", "", kCommand, kShown,
         false, 3},
        {"", "", "", kSeparator, kShown, false, -1},
        {"", "(c) 2026 The Lorvane developers", "", kCommand, kShown, false, -1},
        {"", "      Exit      ", "", kCommand, kShown, false, -1},
    };
    // The order is what the test compares: 9 rows, then the 31 numbered devices, then these 20, 60
    // in all. The item for device n is therefore at index 9 + n.
    rows.insert(rows.end(), rest.begin(), rest.end());
    return rows;
}

// The menu's items in the order the rows list them: each submenu's items follow its row.
void Flatten(const QList<QAction*>& level, std::vector<QAction*>& out) {
    // The walk is depth first and puts an item before its submenu, so config is followed by
    // everything below it, including the devices, before about appears.
    for (QAction* action : level) {
        out.push_back(action);
        if (action->menu() != nullptr) {
            Flatten(action->menu()->actions(), out);
        }
    }
}

// The order of the questions matters: separators and submenus are settled first, so only plain
// items are sorted by whether they can be checked.
MenuKind KindOf(const QAction* action) {
    if (action->isSeparator()) {
        return kSeparator;
    }
    if (action->menu() != nullptr) {
        return kSubmenu;
    }
    if (!action->isCheckable()) {
        return kCommand;
    }
    // Qt has no radio type for actions. A checkable action counts as one when its group is
    // exclusive; outside a group, or in one that is not exclusive, it is a plain check item.
    return action->actionGroup() != nullptr && action->actionGroup()->isExclusive() ? kRadio
                                                                                    : kCheck;
}

TEST(WindowForm, TheMenuTreeHasEveryItemWithItsCaptionHintKindAndState) {
    AppFolder folder;
    tlorvanefo w(folder.path());
    std::vector<QAction*> items;
    Flatten(w.tmainmenu1->actions(), items);
    const std::vector<MenuRow> rows = MenuTree();
    // The loop pairs items and rows by index, so one item too many or too few would shift all that
    // follow. The assertion stops before that.
    ASSERT_EQ(items.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const MenuRow& row = rows[i];
        QAction* item = items[i];
        SCOPED_TRACE(std::to_string(i) + " " + row.path + " " + row.caption);
        if (!row.path.empty()) {
            const QString path = QString::fromStdString(row.path);
            // The lookup by name must give the very action found at this position. For
            // "config/devices/7" the path splits into three names, and the last, "7", is the
            // object name.
            EXPECT_EQ(w.menuItem(path.split(QLatin1Char('/'))), item);
            EXPECT_EQ(item->objectName(), path.section(QLatin1Char('/'), -1));
        } else {
            EXPECT_TRUE(item->objectName().isEmpty());
        }
        // The row with tag 1 has an empty caption because the text contains the Qt version, which
        // qVersion() reports for the library loaded at run time.
        if (row.tag == 1) {
            EXPECT_EQ(item->text().toStdString(),
                      "Widgetset: Qt " + std::string(qVersion()) + ": https://www.qt.io/");
        } else {
            EXPECT_EQ(item->text().toStdString(), row.caption);
        }
        EXPECT_EQ(KindOf(item), row.kind);
        EXPECT_TRUE(item->shortcut().isEmpty()) << "no item has a shortcut of its own";
        // QAction::toolTip() falls back to the item's text when no tip was set, so it would not be
        // empty for such a row. Whether a hint really appears is checked with the pointer in the
        // hint test.
        if (!row.hint.empty()) {
            EXPECT_EQ(item->toolTip().toStdString(), row.hint);
        }
        EXPECT_EQ(item->isVisible(), (row.state & kHidden) == 0);
        // A hidden item cannot be triggered either.
        EXPECT_EQ(item->isEnabled(), row.state == kShown);
        EXPECT_EQ(item->isChecked(), row.checked);
        // An invalid variant converts to 0, which is the tag of the compiler line, so validity is
        // tested first and a missing tag becomes -1.
        EXPECT_EQ(item->data().isValid() ? item->data().toInt() : -1, row.tag);
    }
    // A name that is not there gives no item.
    EXPECT_EQ(w.menuItem({QStringLiteral("config"), QStringLiteral("nothing")}), nullptr);
    // The numbered devices end at 30, so 31 is the first name past them.
    EXPECT_EQ(
        w.menuItem({QStringLiteral("config"), QStringLiteral("devices"), QStringLiteral("31")}),
        nullptr);
    // The path goes on below an item that has no submenu, which must also give null instead of
    // following a missing menu.
    EXPECT_EQ(w.menuItem({QStringLiteral("showwav"), QStringLiteral("x")}), nullptr);
}

// The hint the pointer brings up on an item of the bar or of an open menu; "" for none.
std::string HintAt(QWidget* owner, QPoint at) {
    // The previous hint is taken down first; its text could otherwise be read as the answer for
    // this item.
    QToolTip::hideText();
    playertest::WaitFor([] { return !QToolTip::isVisible(); }, std::chrono::seconds(2));
    // The hidden tip's label goes at once, not while the next one shows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The event is sent straight to the widget, so neither a real pointer movement nor the usual
    // delay before a tip is needed. It carries the position both in the widget and on the screen.
    QHelpEvent help(QEvent::ToolTip, at, owner->mapToGlobal(at));
    QApplication::sendEvent(owner, &help);
    playertest::Pump(std::chrono::milliseconds(0));
    // The visibility decides, so an item that brings up no tip gives "".
    return QToolTip::isVisible() ? QToolTip::text().toStdString() : "";
}

TEST(WindowForm, MenuHintsShowWhereThePointerRests) {
    AppFolder folder;
    tlorvanefo w(folder.path());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    MainMenuBar* bar = w.tmainmenu1;
    // The geometry of a bar item is known only once the bar is laid out, which is why the window
    // is shown first.
    const auto barItem = [&](const char* name) {
        return bar->actionGeometry(w.menuItem({QLatin1String(name)})).center();
    };
    EXPECT_EQ(HintAt(bar, barItem("showwav")), "Show/Hide wave image");
    EXPECT_EQ(HintAt(bar, barItem("showgrid")), "Show/hide list of URL");
    // The item has no hint of its own, and its caption, which toolTip() would return, must not
    // appear in its place.
    EXPECT_EQ(HintAt(bar, barItem("config")), "");
    EXPECT_EQ(HintAt(bar, barItem("about")), "");

    QMenu* config = w.menuItem({QStringLiteral("config")})->menu();
    // popup() returns at once, while exec() would block the test until the menu closed.
    config->popup(w.mapToGlobal(QPoint(40, 20)));
    ASSERT_TRUE(playertest::WaitFor([config] { return config->isVisible(); }));
    playertest::Pump(std::chrono::milliseconds(300));
    const auto configItem = [&](const char* name) {
        return config->actionGeometry(w.menuItem({QStringLiteral("config"), QLatin1String(name)}))
            .center();
    };
    EXPECT_EQ(HintAt(config, configItem("playaf")), " Play after url selected ");
    EXPECT_EQ(HintAt(config, configItem("devices")), "  Set audio device to use ");
    EXPECT_EQ(HintAt(config, configItem("m3u")), "");
    // An open popup holds the mouse and keyboard input, so it is closed before the window goes.
    config->close();
}

// ---- Started

TEST(WindowForm, StartsWithTheWindowsDesignCaptionsAndStates) {
    // placeholder
    LORVANE_REQUIRE_ENV("LORVANE_PROBE_ADDRESSES");
    AppFolder folder;
    StartedWindow started(folder);
    tlorvanefo& w = started.window();
    ASSERT_TRUE(w.startedUp);
    EXPECT_EQ(w.windowTitle().toStdString(), "Lorvane");
    EXPECT_EQ(w.brecord->text().toStdString(), "Record");
    // Both tags are 1 at design; start-up has to bring them to 0.
    EXPECT_EQ(w.brecord->tag(), 0);
    EXPECT_EQ(w.btempo->tag(), 0);
    EXPECT_TRUE(w.btnStart->isEnabled());
    EXPECT_FALSE(w.btnPause->isEnabled());
    EXPECT_FALSE(w.btnStop->isEnabled());
    EXPECT_TRUE(w.btnResume->isHidden());
    EXPECT_TRUE(w.messagedlg->isHidden());
    // Start-up replaces the design caption "Lorvane" of this item. The text here is literal, so it
    // has to follow a change of the version or platform shown in the menu.
    EXPECT_EQ(w.menuItem({QStringLiteral("about"), QStringLiteral("title")})->text().toStdString(),
              "            Lorvane v1.250411 on x86_64-linux");
    playertest::SaveScreenshot(w, QStringLiteral("form-lorvane"));

    // The message box with its question: both buttons, the text in one line beside them.
    ASSERT_TRUE(
        playertest::ClickMenu(w, {QStringLiteral("config"), QStringLiteral("clearhistory")}));
    ASSERT_TRUE(w.messagedlg->isVisible());
    EXPECT_EQ(w.messagedlg->value().toStdString(), "  Delete all URL history ?");
    EXPECT_TRUE(w.byes->isVisible());
    // The box is shared with the connection message, which hides byes and labels bno "OK". For a
    // question both buttons must be there and bno must read "No".
    EXPECT_EQ(w.bno->text().toStdString(), "No");
    // The design height of 38 is scaled by 12/11 to 41.45 and rounded to 41. A box that had grown
    // to fit wrapped text would be higher.
    EXPECT_EQ(w.messagedlg->height(), RoundHalfEven(38 * 12 / 11.0));
    // The text must end before the frame of the Yes button, with 2 pixels to spare. With byes at
    // its design x of 150 the limit would be 150 - 4 - 2 = 144.
    EXPECT_LE(w.messagedlg->fontMetrics().horizontalAdvance(w.messagedlg->value()),
              w.byes->x() - w.tframecomp2->innerFrame().left() - 2);
    playertest::SaveScreenshot(w, QStringLiteral("form-clear-history-question"));
    playertest::Click(w.bno);
    EXPECT_FALSE(w.messagedlg->isVisible());
    EXPECT_TRUE(playertest::ClickMenu(
        w, {QStringLiteral("config"), QStringLiteral("style"), QStringLiteral("carbonstyle")}));
    // The design value is 0 with the LORVANE item checked; Carbon, the second style item, gives 1.
    EXPECT_EQ(w.edstyle->value(), 1);
    playertest::SaveScreenshot(w, QStringLiteral("form-carbon"));
}

} // namespace
