// The wave strip and the playlist grid shown and hidden from the menu, and the wave
// strip's column geometry, without a stream.

#include <algorithm>
#include <gtest/gtest.h>

#include "support/test_env.h"
#include "support/window_harness.h"

namespace {

using playertest::AppFolder;
using playertest::StartedWindow;

int Bottom(const QWidget* widget) {
    return widget->y() + widget->height();
}

struct LayoutCase {
    const char* click; // the menu item that leads here
    bool wave, grid;
    int height;
    int gridY; // where the grid moves to; unused while it is hidden
};

TEST(ShowHide, EachChoiceOfWaveAndGridGivesItsLayoutAndHeight) {
    LORVANE_REQUIRE_ENV("LORVANE_PROBE_ADDRESSES");
    AppFolder folder;
    StartedWindow started(folder);
    tlorvanefo& w = started.window();
    ASSERT_EQ(w.fontScale, 12) << "the cases hold for a screen 800 pixels high";

    // The strip at y 168, 88 high; the grid 107 high; the buttons 17; the command panel
    // ends at 169. From the start (neither shown), each click changes one choice.
    const LayoutCase cases[] = {
        {nullptr, false, false, 189, 0},    {"showwav", true, false, 274, 0},
        {"showgrid", true, true, 404, 257}, {"showwav", false, true, 316, 169},
        {"showgrid", false, false, 189, 0},
    };
    for (const LayoutCase& row : cases) {
        SCOPED_TRACE(std::string("wave ") + (row.wave ? "on" : "off") + ", grid " +
                     (row.grid ? "on" : "off"));
        if (row.click != nullptr) {
            ASSERT_TRUE(playertest::ClickMenu(w, {QLatin1String(row.click)}));
        }
        EXPECT_EQ(w.showwave->value(), row.wave);
        EXPECT_EQ(w.showgrid->value(), row.grid);
        EXPECT_EQ(w.panelwave->isVisibleTo(w.clientArea), row.wave);
        for (QWidget* part : std::initializer_list<QWidget*>{w.griddisp, w.baddrow, w.bdelrow}) {
            EXPECT_EQ(part->isVisibleTo(w.clientArea), row.grid)
                << part->objectName().toStdString();
        }
        if (row.grid) {
            EXPECT_EQ(w.griddisp->y(), row.gridY);
            EXPECT_EQ(w.baddrow->y(), Bottom(w.griddisp) + 1);
            EXPECT_EQ(w.bdelrow->y(), Bottom(w.griddisp) + 1);
        }
        EXPECT_EQ(w.height(), row.height);
        // The height stays locked.
        EXPECT_EQ(w.minimumHeight(), row.height);
        EXPECT_EQ(w.maximumHeight(), row.height);
    }
}

// One column of the strip: the left level upwards from the middle, the right one downwards.
TEST(WaveColumn, ReachesTheStripsEdgesAtFullLevelAndRoundsHalvesToEven) {
    LORVANE_REQUIRE_ENV("LORVANE_PROBE_ADDRESSES");
    AppFolder folder;
    StartedWindow started(folder);
    tlorvanefo& w = started.window();
    w.InitDrawLive();
    ASSERT_EQ(w.waveSize.height(), 88);
    const QColor background(0x5F605F); // the LORVANE style's
    const QColor left(0xD69696);
    const QColor right(0x859AE6);
    EXPECT_TRUE(w.sliderimage.masked);
    EXPECT_EQ(w.sliderimage.transparentColor, background);

    // The left line runs from y 42 to its end, the right one from y 44 to its end.
    const struct {
        double left, right;
        int leftEnd, rightEnd;
    } columns[] = {
        {0.0, 0.0, 43, 44},
        {1.0, 1.0, 2, 85},
        {0.5, 0.5, 23, 64}, // 41 × 0.5 = 20.5 rounds to 20
        {1.2, 1.2, -6, 93}, // past the range: drawn longer, clipped by the bitmap
    };
    const auto colourAt = [&](int x, int y) { return w.sliderimage.image.pixelColor(x, y); };
    for (const auto& column : columns) {
        SCOPED_TRACE(column.left);
        const int x = w.waveX;
        w.DrawLive(column.left, column.right);
        EXPECT_EQ(w.waveX, x + 1);
        EXPECT_FALSE(w.sliderimage.masked);
        const int leftTop = std::min(42, column.leftEnd);
        const int leftBottom = std::max(42, column.leftEnd);
        for (int y = 0; y < 88; ++y) {
            const bool inLeft = y >= leftTop && y <= leftBottom;
            const bool inRight = y >= 44 && y <= column.rightEnd;
            const QColor expected = inLeft ? left : inRight ? right : background;
            EXPECT_EQ(colourAt(x, y), expected) << "y " << y;
            EXPECT_EQ(colourAt(x + 1, y), background) << "the next column, y " << y;
        }
    }
}

} // namespace
