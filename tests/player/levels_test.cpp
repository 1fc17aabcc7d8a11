// The level meters and the wave strip while a stream plays: one column per processed
// block, the bars at the level times the volume, the strip starting again past the
// window's width.

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <gtest/gtest.h>
#include <memory>

#include "layout_math.h"
#include "ovra_flat.h"
#include "platform/event_poster.h"
#include "playback_support.h"
#include "support/test_env.h"
#include "support/window_harness.h"

namespace {

using namespace std::chrono_literals;
using namespace playbacktest;
using playertest::AppFolder;
using playertest::Click;
using playertest::StartedWindow;
using playertest::WaitFor;

const QColor kBackground(0x5F605F);
const QColor kLeft(0xD69696);

// Plays the MP3 mount with the wave strip shown, counting the blocks whose loop procedure
// the window ran, and pauses once some have come.
class PausedPlay : public ::testing::Test {
protected:
    void SetUp() override {
        LORVANE_REQUIRE_ENV("LORVANE_TEST_ENV");
        started_ = std::make_unique<StartedWindow>(folder_);
        tlorvanefo& w = window();
        ASSERT_TRUE(playertest::ClickMenu(w, {QStringLiteral("showwav")}));
        // The window's own poster, with a count of what ran.
        QPointer<tlorvanefo> shown(&w);
        std::shared_ptr<int> ran = blocksRun_;
        SetEventPoster([shown, ran](LoopProcedure procedure) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [shown, ran, procedure] {
                    if (shown) {
                        ++*ran;
                        shown->guard(procedure);
                    }
                },
                Qt::QueuedConnection);
        });
        ASSERT_TRUE(StartPlaying(w, testenv::IcecastUrl("/tone.mp3")));
        ASSERT_TRUE(WaitFor([&] { return *blocksRun_ >= 20; }, 10s));
        Click(w.btnPause);
        // The blocks posted before the pause run out.
        playertest::Pump(300ms);
        left_ = FlatGetPeakLeft(w.currentPlayer, w.currentInput);
        right_ = FlatGetPeakRight(w.currentPlayer, w.currentInput);
        ASSERT_GT(left_, 0.05);
        ASSERT_LE(left_, 1.0);
        ASSERT_GT(right_, 0.05);
        ASSERT_LE(right_, 1.0);
    }
    void TearDown() override { SetEventPoster({}); }

    tlorvanefo& window() { return started_->window(); }
    // The top of the left line that a column of level L reaches.
    int LeftTop(double level) {
        const int half = window().waveSize.height() / 2;
        return half - 1 - RoundHalfEven((half - 3) * level);
    }

    AppFolder folder_;
    std::unique_ptr<StartedWindow> started_;
    std::shared_ptr<int> blocksRun_ = std::make_shared<int>(0);
    double left_ = 0, right_ = 0;
};

TEST_F(PausedPlay, TheStripHasOneColumnPerBlock) {
    tlorvanefo& w = window();
    const int columns = w.waveX - 1;
    EXPECT_EQ(columns, *blocksRun_);
    const QImage& strip = w.sliderimage.image;
    const int half = w.waveSize.height() / 2;
    for (int x = 1; x <= columns; ++x) {
        ASSERT_EQ(strip.pixelColor(x, half - 2), kLeft) << "column " << x;
        ASSERT_EQ(strip.pixelColor(x, half), QColor(0x859AE6)) << "column " << x;
    }
    EXPECT_EQ(strip.pixelColor(columns + 1, half - 2), kBackground) << "a column too many";
}

TEST_F(PausedPlay, BarsShowTheLevelTimesTheVolumeAndTheStripTheLevel) {
    tlorvanefo& w = window();
    w.edvol->setValue(0.5);
    w.edvolr->setValue(0.25);
    const int x = w.waveX;
    // What the player thread posts for each block.
    w.LoopProcPlayer1();
    EXPECT_DOUBLE_EQ(w.vuLeft->value(), left_ * 0.5);
    EXPECT_DOUBLE_EQ(w.vuRight->value(), right_ * 0.25);
    const QImage& strip = w.sliderimage.image;
    EXPECT_EQ(strip.pixelColor(x, LeftTop(left_)), kLeft) << "the column is not the level";
    EXPECT_EQ(strip.pixelColor(x, LeftTop(left_) - 1), kBackground)
        << "the column is not the level";

    // With the strip hidden the bars go on and no column is drawn.
    ASSERT_TRUE(playertest::ClickMenu(w, {QStringLiteral("showwav")}));
    w.edvol->setValue(1.0);
    w.LoopProcPlayer1();
    EXPECT_DOUBLE_EQ(w.vuLeft->value(), left_);
    EXPECT_EQ(w.waveX, x + 1);
}

TEST_F(PausedPlay, TheStripStartsAgainPastTheWindowsWidth) {
    tlorvanefo& w = window();
    while (w.waveX <= w.width()) {
        w.LoopProcPlayer1();
    }
    const QImage& strip = w.sliderimage.image;
    const int half = w.waveSize.height() / 2;
    ASSERT_EQ(strip.pixelColor(strip.width() - 1, half - 2), kLeft);
    w.LoopProcPlayer1();
    EXPECT_EQ(w.waveX, 2);
    EXPECT_EQ(strip.pixelColor(1, half - 2), kLeft);
    for (int x = 2; x < strip.width(); ++x) {
        ASSERT_EQ(strip.pixelColor(x, half - 2), kBackground) << "column " << x << " kept";
    }
}

} // namespace
