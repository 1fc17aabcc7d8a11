// Starts that do not play: a URL that does not answer, one that answers with no audio,
// and a recording that cannot be created. The window says so and goes on working.

#include <QFile>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "engine/player.h"
#include "ovra_flat.h"
#include "playback_support.h"
#include "support/scoped_env.h"
#include "support/test_env.h"
#include "support/window_harness.h"

namespace {

using namespace std::chrono_literals;
using namespace playbacktest;
using playertest::AppFolder;
using playertest::Click;
using playertest::StartedWindow;

// The watchdog's box over the info panel: its text in red and the single button "OK".
void ExpectWatchdogBox(const tlorvanefo& w) {
    EXPECT_TRUE(w.messagedlg->isVisibleTo(w.clientArea));
    EXPECT_EQ(w.messagedlg->value().toStdString(), "       URL did not respond...");
    EXPECT_EQ(w.messagedlg->fontColor(), QColor(Qt::red));
    EXPECT_EQ(w.messagedlg->y(), w.infopanel->y() + 5);
    EXPECT_FALSE(w.byes->isVisibleTo(w.messagedlg));
    EXPECT_EQ(w.bno->text().toStdString(), "OK");
    EXPECT_EQ(w.windowTitle().toStdString(), "Lorvane");
    ExpectTransport(w, Idle);
}

TEST(StartFailure, OfflineShowsItsBoxAndChangesNothingElse) {
    LORVANE_REQUIRE_ENV("LORVANE_TEST_ENV");
    AppFolder folder;
    StartedWindow started(folder);
    tlorvanefo& w = started.window();
    const std::string nowhere = "127.0.0.1:" + std::to_string(testenv::RefusedPort());
    playertest::ScopedEnv offline("LORVANE_PROBE_ADDRESSES", nowhere.c_str());
    const QString panel = w.infopanel->value();
    EXPECT_FALSE(StartPlaying(w, testenv::IcecastUrl("/tone.mp3")));
    EXPECT_TRUE(w.messagedlg->isVisibleTo(w.clientArea));
    EXPECT_EQ(w.messagedlg->value().toStdString(), "       No Internet connection...");
    EXPECT_EQ(w.infopanel->value(), panel);
    ExpectTransport(w, Idle);
    EXPECT_FALSE(w.ttimer2->isActive());
    EXPECT_FALSE(FlatSlotInUse(0)) << "a player was made";
}

TEST(StartFailure, AUrlThatDoesNotAnswerWasNotAccessed) {
    LORVANE_REQUIRE_ENV("LORVANE_PROBE_ADDRESSES");
    AppFolder folder;
    StartedWindow started(folder);
    tlorvanefo& w = started.window();
    const std::string url = "http://127.0.0.1:" + std::to_string(testenv::RefusedPort()) + "/x.mp3";
    EXPECT_FALSE(StartPlaying(w, url));
    EXPECT_EQ(w.infopanel->value().toStdString(), "URL did not accessed");
    EXPECT_EQ(w.infopanel->fontColor(), QColor(Qt::red));
    ExpectTransport(w, Idle);
    EXPECT_FALSE(w.ttimer2->isActive()) << "no watchdog without a player";
    EXPECT_FALSE(FlatSlotInUse(0)) << "a player was made";
}

TEST(StartFailure, AUrlThatAnswersWithoutAudioEndsByTheWatchdog) {
    LORVANE_REQUIRE_ENV("LORVANE_TEST_ENV");
    testenv::FakeHttpServer server(R"({"/page": {"headers": [["Content-Type", "text/html"]],
        "content_length": true, "body_text": "<html><body>No radio here</body></html>"}})");
    ASSERT_GT(server.Port(), 0);
    AppFolder folder;
    StartedWindow started(folder);
    tlorvanefo& w = started.window();
    // A play before, whose device output the failed Start must not take for its own.
    ASSERT_TRUE(StartPlaying(w, testenv::IcecastUrl("/tone.opus")));
    Click(w.btnStop);

    const std::string url = server.Url("/page");
    EXPECT_FALSE(StartPlaying(w, url));
    // The Start waits for its watchdog.
    EXPECT_EQ(w.infopanel->value().toStdString(), "Trying to get " + url);
    EXPECT_EQ(w.infopanel->fontColor(), QColor(Qt::red));
    ExpectTransport(w, Starting);
    EXPECT_TRUE(w.ttimer2->isActive());
    ASSERT_TRUE(FlatSlotInUse(0));
    EXPECT_TRUE(PlayerSlots[0]->Outputs.empty());
    EXPECT_EQ(w.currentOutput, -1);
    // The volume still shows its percent and addresses no output of the new player.
    w.edvol->setValue(0.25);
    EXPECT_EQ(w.lvl->text().toStdString(), "25");
    EXPECT_TRUE(w.messagedlg->isHidden());

    ASSERT_TRUE(playertest::WaitFor([&] { return !w.ttimer2->isActive(); }, 15s));
    ExpectWatchdogBox(w);
    EXPECT_EQ(w.infopanel->value().toStdString(), "Stopped...");
    Click(w.bno);
    EXPECT_TRUE(w.messagedlg->isHidden());
}

TEST(StartFailure, ARecordingWithoutItsFolderIsShownAndTheWindowGoesOn) {
    LORVANE_REQUIRE_ENV("LORVANE_TEST_ENV");
    WindowOnSink rig(AppFolder::Layout{.records = false});
    ASSERT_TRUE(rig.sink.Ok());
    tlorvanefo& w = rig.w;
    const testenv::CaptureSink& sink = rig.sink;

    Click(w.brecord);
    EXPECT_FALSE(StartPlaying(w, testenv::IcecastUrl("/tone.mp3")));
    // The error reached the handler's boundary and is shown; the Start waits for its watchdog.
    EXPECT_TRUE(w.messagedlg->isVisibleTo(w.clientArea));
    EXPECT_NE(w.messagedlg->value().indexOf(w.recordFileName), -1)
        << w.messagedlg->value().toStdString();
    // The long text does not run under the box's button.
    const QImage box = w.messagedlg->grab().toImage();
    for (int x = w.bno->x() - 3; x < w.bno->x(); ++x) {
        for (int y = 0; y < box.height(); ++y) {
            const QColor pixel = box.pixelColor(x, y);
            ASSERT_FALSE(pixel.red() > 150 && pixel.green() < 100 && pixel.blue() < 100)
                << "red text at x " << x << ", y " << y;
        }
    }
    EXPECT_EQ(w.messagedlg->fontColor(), QColor(Qt::red));
    EXPECT_FALSE(w.btnStart->isEnabled());
    EXPECT_TRUE(w.ttimer2->isActive());
    playertest::SaveScreenshot(w, QStringLiteral("record-folder-missing"));

    ASSERT_TRUE(playertest::WaitFor([&] { return !w.ttimer2->isActive(); }, 15s));
    ExpectWatchdogBox(w);
    playertest::SaveScreenshot(w, QStringLiteral("watchdog-ended-start"));
    EXPECT_EQ(w.brecord->tag(), 0) << "the recording is disarmed";
    EXPECT_EQ(w.infopanel->value().toStdString(), "Stopped...") << "no file was saved";
    EXPECT_EQ(testenv::FirstNonSilentFrame(sink.Samples(), 2), -1) << "the broken Start played";

    // The next Start replaces the broken player and plays.
    ASSERT_TRUE(StartPlaying(w, testenv::IcecastUrl("/tone.mp3")));
    EXPECT_TRUE(w.messagedlg->isHidden());
    EXPECT_GE(WaitForSound(sink, 0.5), 0);
}

// A set-up that outlasts its watchdog (here one made short) is ended by it: the player the
// road has built is not started after all.
TEST(StartFailure, ASetUpOutlastingItsWatchdogDoesNotPlay) {
    LORVANE_REQUIRE_ENV("LORVANE_TEST_ENV");
    WindowOnSink rig;
    ASSERT_TRUE(rig.sink.Ok());
    tlorvanefo& w = rig.w;
    w.ttimer2->setInterval(300);
    EXPECT_FALSE(StartPlaying(w, testenv::IcecastUrl("/tone.mp3")));
    ExpectWatchdogBox(w);
    ASSERT_TRUE(FlatSlotInUse(0));
    EXPECT_EQ(PlayerSlots[0]->PlayState.load(), PlayStateCode::Stopped) << "the player was started";
    EXPECT_FALSE(w.ttimer1->isActive());
    EXPECT_FALSE(w.typurl->isVisibleTo(w.infopanel));
    playertest::Pump(1500ms);
    EXPECT_EQ(testenv::FirstNonSilentFrame(rig.sink.Samples(), 2), -1) << "it played";
}

// The recording's file is made before the watchdog ends the set-up, but its player never
// starts: the file holds only its header and is not reported as a saved recording.
TEST(StartFailure, ARecordingWhoseSetUpOutlastsItsWatchdogIsNotReportedAsSaved) {
    LORVANE_REQUIRE_ENV("LORVANE_TEST_ENV");
    WindowOnSink rig;
    tlorvanefo& w = rig.w;
    Click(w.brecord);
    ASSERT_EQ(w.brecord->tag(), 1);
    w.ttimer2->setInterval(300);
    EXPECT_FALSE(StartPlaying(w, testenv::IcecastUrl("/tone.mp3")));
    ExpectWatchdogBox(w);
    ASSERT_TRUE(QFile::exists(w.appDir + w.recordFileName)) << "no file was made";
    EXPECT_EQ(w.infopanel->value().toStdString(), "Stopped...");
}

} // namespace
