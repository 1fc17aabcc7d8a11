// How the level bars and the wave strip are drawn while a stream plays: what the screen
// shows for a fixed run of levels in each style, pixel for pixel as the window has always
// shown it (goldens in tests/fixtures/level-goldens/), and that a level update repaints only
// what changed: no panel behind the bars, no bar whose filled height stays, one column of
// the strip.
//
// LORVANE_RECORD_LEVEL_GOLDENS=1 writes the goldens anew instead of comparing.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <gtest/gtest.h>

#include "support/window_harness.h"
#include "widgets/level_bar.h"
#include "widgets/paint_box.h"

namespace {

using playertest::AppFolder;
using playertest::StartedWindow;

// Left and right levels as ShowLevel hands them on: edges, repeats, values one pixel apart.
const std::pair<double, double> kLevels[] = {
    {0.0, 0.0},     {0.05, 0.9},  {0.5, 0.5},     {0.5, 0.5001}, {1.0, 0.0},  {0.33, 0.66},
    {0.999, 1.0},   {0.0, 0.25},  {0.7, 0.7},     {0.1, 0.95},   {0.4, 0.41}, {0.6, 0.2},
    {0.013, 0.987}, {0.25, 0.25}, {0.875, 0.125}, {1.0, 1.0},    {0.2, 0.8},  {0.55, 0.45},
};
const char* const kStyleItems[] = {"lorvanestyle", "carbonstyle", "silverstyle"};

QString GoldenFile(const char* style) {
    return QStringLiteral(LORVANE_TEST_FIXTURES_DIR "/level-goldens/%1.png")
        .arg(QLatin1String(style));
}

// The window as the screen holds it: partial repaints included, nothing painted anew.
QImage OnScreen(tlorvanefo& w) {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

QRect InWindow(tlorvanefo& w, const QWidget* widget) {
    return QRect(widget->mapTo(&w, QPoint(0, 0)), widget->size());
}

// One level as the window shows it on a block: the bars, then the strip's next column.
void ShowOneLevel(tlorvanefo& w, double left, double right) {
    w.vuLeft->setValue(left);
    w.vuRight->setValue(right);
    if (w.width() < w.waveX) {
        w.InitDrawLive();
    }
    w.DrawLive(left, right);
}

class LevelsPaint : public ::testing::Test {
protected:
    void SetUp() override {
        started_ = std::make_unique<StartedWindow>(folder_);
        ASSERT_TRUE(playertest::ClickMenu(window(), {QStringLiteral("showwav")}));
        ASSERT_TRUE(window().panelwave->isVisible());
    }
    tlorvanefo& window() { return started_->window(); }
    void ChooseStyle(const char* item) {
        ASSERT_TRUE(playertest::ClickMenu(
            window(), {QStringLiteral("config"), QStringLiteral("style"), QLatin1String(item)}));
        OnScreen(window());
    }

    AppFolder folder_;
    std::unique_ptr<StartedWindow> started_;
};

// One row per level: the left bar, the right bar and the strip, as the screen shows them.
TEST_F(LevelsPaint, TheScreenShowsWhatItAlwaysShowedInEveryStyle) {
    tlorvanefo& w = window();
    const bool record = qEnvironmentVariableIsSet("LORVANE_RECORD_LEVEL_GOLDENS");
    for (const char* style : kStyleItems) {
        SCOPED_TRACE(style);
        ChooseStyle(style);
        const QRect left = InWindow(w, w.vuLeft), right = InWindow(w, w.vuRight);
        const QRect wave = InWindow(w, w.panelwave);
        const int rowHeight = std::max(left.height(), wave.height());
        const int rows = static_cast<int>(std::size(kLevels)) + 1;
        QImage sheet(left.width() + right.width() + wave.width(), rowHeight * rows,
                     QImage::Format_RGB32);
        sheet.fill(Qt::white);
        const auto addRow = [&](int row) {
            const QImage shown = OnScreen(w);
            QPainter paint(&sheet);
            const int y = row * rowHeight;
            paint.drawImage(0, y, shown.copy(left));
            paint.drawImage(left.width(), y, shown.copy(right));
            paint.drawImage(left.width() + right.width(), y, shown.copy(wave));
        };
        addRow(0);
        for (std::size_t i = 0; i < std::size(kLevels); ++i) {
            ShowOneLevel(w, kLevels[i].first, kLevels[i].second);
            addRow(static_cast<int>(i) + 1);
        }
        const QString saved = playertest::ScreenshotFolder() +
                              QStringLiteral("/levels-%1.png").arg(QLatin1String(style));
        sheet.save(saved);
        if (record) {
            QDir().mkpath(QFileInfo(GoldenFile(style)).path());
            ASSERT_TRUE(sheet.save(GoldenFile(style)));
            continue;
        }
        const QImage golden = QImage(GoldenFile(style)).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(golden.isNull()) << "no golden " << GoldenFile(style).toStdString();
        ASSERT_EQ(golden.size(), sheet.size()) << "the window's scale changed";
        int differing = 0;
        QPoint first;
        for (int y = 0; y < sheet.height(); ++y) {
            for (int x = 0; x < sheet.width(); ++x) {
                if (sheet.pixel(x, y) != golden.pixel(x, y) && differing++ == 0) {
                    first = QPoint(x, y);
                }
            }
        }
        EXPECT_EQ(differing, 0) << "first at " << first.x() << "," << first.y() << " (row "
                                << first.y() / rowHeight << "); see " << saved.toStdString();
    }
}

// Counts a widget's paint events and unites their regions.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;
    QRegion painted;
    void reset() {
        paints = 0;
        painted = QRegion();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
};

TEST_F(LevelsPaint, ALevelUpdateRepaintsOnlyWhatChanged) {
    tlorvanefo& w = window();
    ChooseStyle(kStyleItems[0]);
    // A level that fills 30 pixels exactly, then one a tenth of a pixel on either side.
    const double pixel = 1.0 / (w.vuLeft->height() - 2);
    ShowOneLevel(w, 30 * pixel, 30 * pixel);
    OnScreen(w);
    PaintCounter panel(w.panelcommand), left(w.vuLeft), right(w.vuRight), wave(w.panelwave);

    // A level of the same filled height in pixels: the bars stay as they are.
    ShowOneLevel(w, 30.1 * pixel, 29.9 * pixel);
    OnScreen(w);
    EXPECT_EQ(left.paints, 0);
    EXPECT_EQ(right.paints, 0);
    EXPECT_EQ(panel.paints, 0) << "the panel behind the bars was painted again";
    // The strip painted its new column only.
    EXPECT_GE(wave.paints, 1);
    EXPECT_EQ(wave.painted.boundingRect().width(), 1);

    // A new height repaints the bar, never the panel behind it.
    panel.reset(), left.reset(), right.reset(), wave.reset();
    ShowOneLevel(w, 0.9, 30 * pixel);
    OnScreen(w);
    EXPECT_GE(left.paints, 1);
    EXPECT_EQ(right.paints, 0);
    EXPECT_EQ(panel.paints, 0) << "the panel behind the bars was painted again";
    EXPECT_TRUE(w.vuLeft->testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_TRUE(w.panelwave->testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_EQ(wave.painted.boundingRect().width(), 1);
}

// Wake-ups so far of the toolkit's pooled threads (the pool Qt's raster engine paints with).
long PooledThreadWakeUps() {
    long wakeUps = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "Thread (pooled)") {
            continue;
        }
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches") ||
                line.startsWith("nonvoluntary_ctxt_switches")) {
                wakeUps += line.split('\t').last().trimmed().toLong();
            }
        }
    }
    return wakeUps;
}

// Painting the meters and the strip is small work: it stays on the GUI thread.
TEST_F(LevelsPaint, PaintingTheLevelsWakesNoPaintingThreads) {
    tlorvanefo& w = window();
    ChooseStyle(kStyleItems[0]);
    ShowOneLevel(w, 0.1, 0.1);
    OnScreen(w);
    const long before = PooledThreadWakeUps();
    for (int i = 0; i < 40; ++i) {
        ShowOneLevel(w, i % 2 == 0 ? 0.9 : 0.2, i % 2 == 0 ? 0.3 : 1.0);
        // Whole repaints as well, as an expose or a new style brings them.
        for (QWidget* part : {static_cast<QWidget*>(w.vuLeft), static_cast<QWidget*>(w.vuRight),
                              static_cast<QWidget*>(w.panelwave)}) {
            part->update();
        }
        OnScreen(w);
    }
    EXPECT_EQ(PooledThreadWakeUps() - before, 0);
}

} // namespace
