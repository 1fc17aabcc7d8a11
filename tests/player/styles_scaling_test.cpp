// Scaling the window to the screen: what resizesp makes of a font height, and the font
// height that start-up takes from screens of many heights (offscreen screens of those sizes,
// one child process each).

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextStream>
#include <QToolTip>
#include <gtest/gtest.h>

#include "support/test_env.h"
#include "support/window_harness.h"

using playertest::AppFolder;
using playertest::StartedWindow;

namespace {

// Checks the pixel sizes the window takes at a given font height, in two ways. One test sets
// fontScale and calls resizesp in this process, then compares widths, rows, fonts and boxes with a
// table. The other runs this same executable once per screen height, each time on an offscreen
// screen described in a JSON file, and names a report file through an environment variable. A
// child that finds the variable set writes down what start-up made of its window and ends; the
// parent then reads the reports and compares them with its own table.
struct Box {
    int x, y, cx, cy;
    bool operator==(const Box&) const = default;
};

Box BoxOf(const QWidget* widget) {
    const QRect r = widget->geometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

struct Scaled {
    int fontHeight;
    int windowWidth;
    int dataRow;
    int columns[3];
    int headerRow;
    int scrollBar;
    int picture;
    Box typurl;
    Box btnStart;
};

// The first row is the base; the others are its values times fontHeight / 11, rounded to the
// nearest pixel. At 18 the width is 346 x 18 / 11 = 566.2, so 566, and the data row 15 x 18 / 11 =
// 24.5 (24.545), so 25.
const Scaled kScaled[] = {
    {11, 346, 15, {138, 70, 122}, 18, 12, 47, {315, 1, 30, 13}, {22, 43, 28, 28}},
    {12, 377, 16, {151, 76, 133}, 20, 13, 51, {344, 1, 33, 14}, {24, 47, 31, 31}},
    {14, 440, 19, {176, 89, 155}, 23, 15, 60, {401, 1, 38, 17}, {28, 55, 36, 36}},
    {18, 566, 25, {226, 115, 200}, 29, 20, 77, {515, 2, 49, 21}, {36, 70, 46, 46}},
};

// Everything resizesp places, to compare one call with another.
std::vector<Box> Layout(tlorvanefo& w) {
    std::vector<Box> boxes;
    // An entry's name must belong to a child widget of the window, since BoxOf dereferences what
    // findChild returns.
    for (const LayoutEntry& entry : w.designLayout) {
        boxes.push_back(BoxOf(w.findChild<QWidget*>(entry.name)));
    }
    boxes.push_back(BoxOf(w.typurl));
    // Not a rectangle: the four numbers of a Box carry the fixed width and two grid heights, so
    // that one vector comparison covers them too.
    boxes.push_back({w.minimumWidth(), w.maximumWidth(), w.griddisp->rowHeight(0),
                     w.griddisp->horizontalHeader()->height()});
    return boxes;
}

class StylesScaling : public ::testing::Test {
protected:
    void SetUp() override { LORVANE_REQUIRE_ENV("LORVANE_PROBE_ADDRESSES"); }
    AppFolder folder_;
};

TEST_F(StylesScaling, TheFontHeightScalesFontsGeometryGridAndPicture) {
    StartedWindow started(folder_);
    tlorvanefo& w = started.window();
    ASSERT_TRUE(playertest::ClickMenu(w, {QStringLiteral("showgrid")}));
    for (const Scaled& s : kScaled) {
        SCOPED_TRACE(s.fontHeight);
        // As start-up does it: the font height first, then the layout.
        w.fontScale = s.fontHeight;
        w.resizesp(s.fontHeight);
        // One round of the event loop delivers the layout events still queued, before anything is
        // measured.
        playertest::Pump(std::chrono::milliseconds(0));

        EXPECT_EQ(w.width(), s.windowWidth);
        EXPECT_EQ(w.minimumWidth(), s.windowWidth) << "the width is fixed";
        EXPECT_EQ(w.maximumWidth(), s.windowWidth);
        PlaylistGrid* grid = w.griddisp;
        EXPECT_EQ(grid->rowHeight(0), s.dataRow);
        EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), s.dataRow) << "rows added later";
        for (int column = 0; column < 3; ++column) {
            EXPECT_EQ(grid->columnWidth(column), s.columns[column]) << "column " << column;
        }
        EXPECT_EQ(grid->horizontalHeader()->height(), s.headerRow);
        EXPECT_EQ(grid->verticalScrollBar()->width(), s.scrollBar);
        EXPECT_EQ(w.PimgPreview->width(), s.picture);
        EXPECT_EQ(w.PimgPreview->height(), s.picture);
        EXPECT_EQ(w.infopanel->height(), s.picture) << "the picture box is as high as the panel";
        EXPECT_EQ(BoxOf(w.typurl), s.typurl);
        EXPECT_EQ(BoxOf(w.btnStart), s.btnStart);

        const QWidget* fonts[] = {
            &w,         w.tmainmenu1,        w.messagedlg, w.byes,         w.bno,
            w.griddisp, w.historyfn->view(), w.infopanel,  w.panelcommand, w.lvl,
            w.historyfn};
        // pixelSize is -1 for a font sized in points, so this also requires that the sizes were
        // set in pixels.
        for (const QWidget* widget : fonts) {
            EXPECT_EQ(widget->font().pixelSize(), s.fontHeight)
                << widget->objectName().toStdString() << " " << widget->metaObject()->className();
        }
        EXPECT_EQ(QToolTip::font().pixelSize(), s.fontHeight) << "the hints";
        EXPECT_EQ(QApplication::font("QMessageBox").pixelSize(), s.fontHeight);

        // A second call starts from the design layout again: the same result.
        const std::vector<Box> once = Layout(w);
        // Scaling the current geometry instead would grow it with every call: at 18 the width 566
        // would become 566 x 18 / 11 = 926.
        w.resizesp(s.fontHeight);
        EXPECT_EQ(Layout(w), once);
    }
    playertest::SaveScreenshot(w, QStringLiteral("styles-scaled-18"));
}

// What a child process reports of its start-up on one offscreen screen.
struct Report {
    // Zero is expected nowhere in the table, so a value missing from a report fails its
    // comparison.
    int screenHeight = 0, fontScale = 0, windowWidth = 0, picture = 0, dataRow = 0, font = 0;
};

constexpr const char* kReportVariable = "LORVANE_SCALING_REPORT";

// In the child: the window started on the screen it was given, and what start-up made of it.
void WriteReport(const std::string& path) {
    AppFolder folder;
    StartedWindow started(folder);
    tlorvanefo& w = started.window();
    QFile out(QString::fromStdString(path));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The order of the values is the file format; the reading loop in the parent takes them in the
    // same order. The temporary stream flushes into the file at the end of the statement.
    QTextStream(&out) << w.screen()->geometry().height() << ' ' << w.fontScale << ' ' << w.width()
                      << ' ' << w.PimgPreview->width() << ' ' << w.griddisp->rowHeight(0) << ' '
                      << w.font().pixelSize() << '\n';
}

TEST_F(StylesScaling, StartUpTakesTheFontHeightFromTheScreensHeight) {
    // The child runs this very test, so it must leave here; going on, it would start children of
    // its own. A failed assertion in WriteReport still reaches the parent as a non-zero exit code.
    if (const std::string path = testenv::Env(kReportVariable); !path.empty()) {
        WriteReport(path);
        return;
    }
    // The font heights fit 1.5 percent of the screen height, with ties going to the even number:
    // 768 gives 11.52 and so 12, 700 gives 10.5 and so 10, 900 gives 13.5 and so 14.
    const struct {
        int screenHeight;
        Report expected; // screen height, font height, width, picture, data row, font
    } cases[] = {
        {600, {600, 9, 283, 38, 12, 9}},     {700, {700, 10, 315, 43, 14, 10}},
        {768, {768, 12, 377, 51, 16, 12}},   {800, {800, 12, 377, 51, 16, 12}},
        {900, {900, 14, 440, 60, 19, 14}},   {1024, {1024, 15, 472, 64, 20, 15}},
        {1080, {1080, 16, 503, 68, 22, 16}}, {1200, {1200, 18, 566, 77, 25, 18}},
        {1440, {1440, 22, 692, 94, 30, 22}}, {2160, {2160, 32, 1007, 137, 44, 32}},
    };
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const std::string filter =
        std::string("--gtest_filter=") +
        ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
        ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::vector<int> children;
    for (const auto& c : cases) {
        const QString name = QString::number(c.screenHeight);
        const QString screens = work.filePath(name + QStringLiteral(".json"));
        QFile json(screens);
        ASSERT_TRUE(json.open(QIODevice::WriteOnly));
        // Only the height varies. Equal logical and base DPI keep Qt from adding a scale factor of
        // its own to the sizes.
        json.write(QStringLiteral("{\"screens\":[{\"name\":\"s1\",\"x\":0,\"y\":0,\"width\":1920,"
                                  "\"height\":%1,\"logicalDpi\":96,\"logicalBaseDpi\":96}]}")
                       .arg(c.screenHeight)
                       .toUtf8());
        // Closing writes the buffered text out before the child opens the file.
        json.close();
        // The test main sets QT_QPA_PLATFORM only where it is unset, so the screen configuration
        // given here survives in the child. The children run side by side and are waited for
        // afterwards.
        const int pid = playertest::StartProgram(
            {{self, filter},
             {"QT_QPA_PLATFORM=offscreen:configfile=" + screens.toStdString(),
              std::string(kReportVariable) + "=" + work.filePath(name).toStdString()},
             work.path().toStdString()},
            work.filePath(name + QStringLiteral(".log")).toStdString());
        // Stopping at a failed start keeps children[i] the process of cases[i].
        ASSERT_GT(pid, 0);
        children.push_back(pid);
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Report& want = cases[i].expected;
        SCOPED_TRACE(want.screenHeight);
        EXPECT_EQ(playertest::WaitProgram(children[i], std::chrono::seconds(60)), 0);
        // The report has the bare height as its name, 600 beside 600.json and 600.log.
        QFile in(work.filePath(QString::number(want.screenHeight)));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << "no report";
        Report got;
        QTextStream(&in) >> got.screenHeight >> got.fontScale >> got.windowWidth >> got.picture >>
            got.dataRow >> got.font;
        EXPECT_EQ(got.screenHeight, want.screenHeight) << "the child's screen";
        EXPECT_EQ(got.fontScale, want.fontScale);
        EXPECT_EQ(got.windowWidth, want.windowWidth);
        EXPECT_EQ(got.picture, want.picture);
        EXPECT_EQ(got.dataRow, want.dataRow);
        EXPECT_EQ(got.font, want.font);
    }
}

} // namespace
