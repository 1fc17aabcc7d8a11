// The form as the user meets it: every widget and menu item in its place, with its texts,
// hints and states.

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

#include "support/test_env.h"
#include "support/window_harness.h"

using playertest::AppFolder;
using playertest::StartedWindow;

namespace {

struct WidgetRow {
    const char* name;
    const char* parent;
    int x, y, cx, cy;
};

// The design rectangles, as recorded when the window is created.
const WidgetRow kDesign[] = {
    {"panelcommand", "container", 0, 69, 346, 86}, {"historyfn", "container", 2, 0, 342, 22},
    {"infopanel", "container", 0, 23, 346, 47},    {"messagedlg", "container", 51, 1, 237, 38},
    {"panelwave", "container", 1, 154, 346, 81},   {"griddisp", "container", 1, 237, 344, 98},
    {"baddrow", "container", 15, 368, 150, 16},    {"bdelrow", "container", 182, 368, 150, 16},
    {"PimgPreview", "container", 0, 23, 47, 47},   {"byes", "messagedlg", 150, 10, 40, 19},
    {"bno", "messagedlg", 195, 10, 35, 19},        {"breset", "panelcommand", 235, 48, 30, 18},
    {"edvolr", "panelcommand", 180, 22, 24, 58},   {"vuRight", "panelcommand", 211, 6, 14, 74},
    {"vuLeft", "panelcommand", 129, 6, 14, 74},    {"edvol", "panelcommand", 150, 22, 24, 58},
    {"btnStop", "panelcommand", 82, 43, 28, 28},   {"btnResume", "panelcommand", 52, 43, 28, 28},
    {"btnPause", "panelcommand", 52, 43, 28, 28},  {"btnStart", "panelcommand", 22, 43, 28, 28},
    {"edtempo", "panelcommand", 270, 22, 24, 58},  {"edpitch", "panelcommand", 312, 22, 24, 58},
    {"lvl", "panelcommand", 150, 4, 21, 17},       {"lvr", "panelcommand", 180, 4, 21, 17},
    {"lte", "panelcommand", 258, 4, 39, 17},       {"lpi", "panelcommand", 307, 4, 27, 17},
    {"btempo", "panelcommand", 235, 24, 30, 18},   {"brecord", "panelcommand", 22, 10, 88, 28},
};

TEST(WindowForm, RecordsTheDesignLayoutInTheToolkitsChildOrder) {
    AppFolder folder;
    tlorvanefo window(folder.path());
    ASSERT_EQ(window.designLayout.size(), std::size(kDesign));
    for (std::size_t i = 0; i < std::size(kDesign); ++i) {
        const LayoutEntry& entry = window.designLayout[i];
        const WidgetRow& row = kDesign[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(entry.name.toStdString(), row.name);
        EXPECT_EQ(entry.bounds_x, row.x);
        EXPECT_EQ(entry.bounds_y, row.y);
        EXPECT_EQ(entry.bounds_cx, row.cx);
        EXPECT_EQ(entry.bounds_cy, row.cy);
        const QWidget* widget = window.findChild<QWidget*>(QLatin1String(row.name));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget()->objectName().toStdString(), row.parent);
    }
}

TEST(WindowForm, StartsWithTheWindowsDesignCaptionsAndStates) {
    LORVANE_REQUIRE_ENV("LORVANE_PROBE_ADDRESSES");
    AppFolder folder;
    StartedWindow started(folder);
    tlorvanefo& w = started.window();
    ASSERT_TRUE(w.startedUp);
    EXPECT_EQ(w.windowTitle().toStdString(), "Lorvane");
    EXPECT_EQ(w.brecord->text().toStdString(), "Record");
    EXPECT_EQ(w.brecord->tag(), 0);
    EXPECT_EQ(w.btempo->tag(), 0);
    EXPECT_TRUE(w.btnStart->isEnabled());
    EXPECT_FALSE(w.btnPause->isEnabled());
    EXPECT_FALSE(w.btnStop->isEnabled());
    EXPECT_TRUE(w.btnResume->isHidden());
    EXPECT_TRUE(w.messagedlg->isHidden());
    EXPECT_EQ(w.menuItem({QStringLiteral("about"), QStringLiteral("title")})->text().toStdString(),
              "            Lorvane v1.250411 on x86_64-linux");
    EXPECT_TRUE(playertest::ClickMenu(
        w, {QStringLiteral("config"), QStringLiteral("style"), QStringLiteral("carbonstyle")}));
    EXPECT_EQ(w.edstyle->value(), 1);
    playertest::SaveScreenshot(w, QStringLiteral("form-carbon"));
}

} // namespace
