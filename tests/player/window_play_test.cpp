// Start-up with and without the library folder, heard through the window's Start button
// from the loopback Icecast in a capture sink; and the space key, which pauses and resumes
// through whichever of the two buttons is shown.

#include <QApplication>
#include <QLineEdit>
#include <QSettings>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

#include "support/test_env.h"
#include "support/window_harness.h"

using playertest::AppFolder;
using playertest::StartedWindow;

namespace {

using namespace std::chrono_literals;

constexpr int kRate = testenv::CaptureSink::kRate;

// Waits until the sink has a second of sound after its first sound; the tone's frequency
// over the middle of that second, 0 when nothing was heard in time.
double HeardFrequency(const testenv::CaptureSink& sink, std::chrono::milliseconds timeout) {
    std::int64_t first = -1;
    const bool heard = playertest::WaitFor(
        [&] {
            const std::vector<std::int16_t> samples = sink.Samples();
            first = testenv::FirstNonSilentFrame(samples, 2);
            return first >= 0 &&
                   static_cast<std::int64_t>(samples.size() / 2) >= first + kRate * 5 / 4;
        },
        timeout);
    if (!heard) {
        return 0;
    }
    return testenv::EstimateFrequency(
        sink.Samples(), 2, 0, static_cast<std::size_t>(first) + kRate / 4, kRate / 2, kRate);
}

bool Near(double heard, double tone) {
    return std::abs(heard - tone) < tone * 0.02;
}

struct PlayRow {
    const char* name;
    bool libraryFolder;
    const char* mount;
    double tone;
    bool plays;
    bool tempoPlugin;
};

const PlayRow kPlayRows[] = {
    {"folder MP3", true, "/tone.mp3", 440, true, true},
    {"folder AAC", true, "/tone.aac", 550, true, true},
    {"folder Opus", true, "/tone.opus", 660, true, false},
    {"system MP3", false, "/tone.mp3", 440, true, false},
    {"system AAC", false, "/tone.aac", 550, true, false},
    {"system Opus", false, "/tone.opus", 660, false, false},
};

void PrintTo(const PlayRow& row, std::ostream* out) {
    *out << row.name;
}

class WindowLibraries : public testing::TestWithParam<PlayRow> {};

TEST_P(WindowLibraries, StartPlaysWhatTheLoadedLibrariesDecode) {
    LORVANE_REQUIRE_ENV("LORVANE_ICECAST_PORT");
    const PlayRow& row = GetParam();
    testenv::CaptureSink sink;
    ASSERT_TRUE(sink.Ok());
    AppFolder folder(AppFolder::Layout{row.libraryFolder, true, true});
    StartedWindow started(folder);
    tlorvanefo& w = started.window();
    ASSERT_TRUE(w.startedUp) << "the system's libraries stand in for a missing folder";
    // The tempo/pitch library comes from the folder only.
    EXPECT_EQ(w.soundTouchLoaded, row.libraryFolder);

    playertest::EnterUrl(w, QString::fromStdString(testenv::IcecastUrl(row.mount)));
    playertest::Click(w.btnStart);
    if (row.plays) {
        EXPECT_GE(w.currentInput, 0);
        EXPECT_TRUE(Near(HeardFrequency(sink, 15s), row.tone));
        EXPECT_EQ(w.currentPlugin >= 0, row.tempoPlugin);
        // The player thread's loop procedures reach the window through its event poster.
        EXPECT_TRUE(playertest::WaitFor([&] { return w.vuLeft->value() > 0; }, 2s));
        EXPECT_EQ(w.brecord->text().toStdString(), "Playing...");
        playertest::Click(w.btnStop);
        EXPECT_TRUE(w.btnStart->isEnabled());
        EXPECT_EQ(w.infopanel->value().toStdString(), "Stopped...");
        return;
    }
    // Without opusfile the web input cannot be made: nothing plays, and the start watchdog
    // says so.
    EXPECT_EQ(w.currentInput, -1);
    EXPECT_EQ(w.currentPlugin, -1);
    ASSERT_TRUE(playertest::WaitFor([&] { return w.messagedlg->isVisible(); }, 10s));
    EXPECT_EQ(w.messagedlg->value().toStdString(), "       URL did not respond...");
    EXPECT_EQ(testenv::FirstNonSilentFrame(sink.Samples(), 2), -1);
    EXPECT_TRUE(w.btnStart->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Layouts, WindowLibraries, testing::ValuesIn(kPlayRows),
                         [](const testing::TestParamInfo<PlayRow>& play) {
                             return playertest::CaseName(play.param.name);
                         });

// ---- Closing while a stream plays

TEST(WindowClose, ClosingWhilePlayingStopsThePlayerAndWritesTheState) {
    LORVANE_REQUIRE_ENV("LORVANE_ICECAST_PORT");
    testenv::CaptureSink sink;
    ASSERT_TRUE(sink.Ok());
    AppFolder folder;
    const QString url = QString::fromStdString(testenv::IcecastUrl("/tone.mp3"));
    {
        StartedWindow started(folder);
        tlorvanefo& w = started.window();
        ASSERT_TRUE(w.startedUp);
        playertest::EnterUrl(w, url);
        playertest::Click(w.btnStart);
        ASSERT_TRUE(Near(HeardFrequency(sink, 15s), 440));
        started.close();
        EXPECT_FALSE(w.isVisible());
        EXPECT_FALSE(w.ttimer1->isActive());
        // Stopped: what the device had taken plays out, then the sink hears nothing.
        playertest::Pump(700ms);
        const std::size_t closed = sink.Samples().size() / 2;
        playertest::Pump(800ms);
        const std::vector<std::int16_t> samples = sink.Samples();
        ASSERT_GT(samples.size() / 2, closed + kRate / 2);
        EXPECT_EQ(testenv::FirstNonSilentFrame(
                      std::vector<std::int16_t>(samples.begin() + static_cast<long>(closed * 2),
                                                samples.end()),
                      2),
                  -1);
    }
    QSettings saved(folder.file(QStringLiteral("lorvane.ini")), QSettings::IniFormat);
    EXPECT_EQ(saved.value(QStringLiteral("historyfn/value")).toString(), url);
    EXPECT_EQ(saved.value(QStringLiteral("eurlname/value")).toString().toStdString(), "Lorvane");
}

// ---- The space key

// Sound since a sample position: whether any frame rises above the silence threshold.
bool SoundSince(const testenv::CaptureSink& sink, std::size_t frame) {
    const std::vector<std::int16_t> samples = sink.Samples();
    if (samples.size() / 2 <= frame) {
        return false;
    }
    const std::vector<std::int16_t> after(samples.begin() + static_cast<long>(frame * 2),
                                          samples.end());
    return testenv::FirstNonSilentFrame(after, 2) >= 0;
}

std::size_t Frames(const testenv::CaptureSink& sink) {
    return sink.Samples().size() / 2;
}

TEST(WindowSpaceKey, PausesAndResumesThroughTheShownButtonOnly) {
    LORVANE_REQUIRE_ENV("LORVANE_ICECAST_PORT");
    testenv::CaptureSink sink;
    ASSERT_TRUE(sink.Ok());
    AppFolder folder;
    StartedWindow started(folder);
    tlorvanefo& w = started.window();
    ASSERT_TRUE(w.startedUp);
    playertest::EnterUrl(w, QString::fromStdString(testenv::IcecastUrl("/tone.mp3")));

    // Idle: the pause button is disabled and the key does nothing.
    w.edvol->setFocus(Qt::MouseFocusReason); // as after a move of the volume slider
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    playertest::Pump(300ms);
    EXPECT_TRUE(w.btnStart->isEnabled());
    EXPECT_EQ(w.brecord->text().toStdString(), "Record");

    playertest::Click(w.btnStart);
    ASSERT_TRUE(Near(HeardFrequency(sink, 15s), 440));
    ASSERT_TRUE(w.btnPause->isVisible() && w.btnPause->isEnabled());
    ASSERT_TRUE(w.btnResume->isHidden());

    // A shortcut shows its button pressed for a moment before the button acts.
    const auto caption = [&](const char* text) {
        return playertest::WaitFor([&] { return w.brecord->text() == QLatin1String(text); }, 2s);
    };
    w.edvol->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(caption("Paused..."));
    EXPECT_TRUE(w.btnPause->isHidden());
    EXPECT_TRUE(w.btnResume->isVisible());
    EXPECT_TRUE(w.btnResume->isEnabled());
    // What the device had taken plays out; then the sink hears nothing.
    playertest::Pump(700ms);
    const std::size_t paused = Frames(sink);
    playertest::Pump(800ms);
    EXPECT_GT(Frames(sink), paused + kRate / 2);
    EXPECT_FALSE(SoundSince(sink, paused));

    // The same key now reaches the resume button, the one shown.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(caption("Resumed..."));
    EXPECT_TRUE(w.btnPause->isVisible());
    EXPECT_TRUE(w.btnResume->isHidden());
    const std::size_t resumed = Frames(sink);
    EXPECT_TRUE(playertest::WaitFor([&] { return SoundSince(sink, resumed); }, 5s));

    // In the URL field the key is a blank of the text, not a pause.
    QLineEdit* url = w.historyfn->lineEdit();
    playertest::Click(url);
    url->end(false);
    QTest::keyClick(url, Qt::Key_Space);
    playertest::Pump(300ms);
    EXPECT_EQ(w.brecord->text().toStdString(), "Resumed...");
    EXPECT_TRUE(url->text().endsWith(QLatin1Char(' ')));
    playertest::Click(w.btnStop);
}

} // namespace
