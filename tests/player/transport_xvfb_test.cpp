// The transport as a user meets it on a real X server (Xvfb), with the pointer and the keys
// of xdotool: the space key after a click on a transport button, and a Stop or a Pause
// clicked while the Start road still blocks the window.
//
// Each case runs the window in a child process of its own on a fresh Xvfb display, so that
// the window is a real X11 window and the test still sees its widgets.

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

#include "ovra_flat.h"
#include "playback_support.h"
#include "support/test_env.h"
#include "support/window_harness.h"
#include "support/xvfb_display.h"

using playertest::AppFolder;
using playertest::StartedWindow;
using playertest::XvfbDisplay;
using namespace std::chrono_literals;

namespace {

bool ToolsPresent() {
    for (const char* tool : {"Xvfb", "xdotool"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
            return false;
        }
    }
    return true;
}

// The running case again, in a child process on a display of its own; fails with the child's
// output when the child fails.
void RunCaseOnXvfb() {
    if (!ToolsPresent()) {
        if (testenv::UnderCi()) {
            FAIL() << "Xvfb or xdotool is missing (scripts/setup.sh installs them)";
        }
        GTEST_SKIP() << "Xvfb or xdotool is missing; run scripts/setup.sh";
    }
    XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.Ok()) << "Xvfb did not start";
    const testing::TestInfo* running = testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(running->test_suite_name()) + "." + running->name();
    const AppFolder work(AppFolder::Layout{false, false, false});
    const std::string log = work.file(QStringLiteral("child.log")).toStdString();
    const int pid = playertest::StartProgram(
        playertest::ChildCaseRun(
            name, {"DISPLAY=" + display.Name(), "QT_QPA_PLATFORM=xcb", "XDG_SESSION_TYPE=x11"}),
        log);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(playertest::WaitProgram(pid, 120s), 0) << playertest::ReadText(log);
}

// The window of a child case on its parent's display, with the user's pointer and keys.
struct WindowOnX {
    WindowOnX() : started(folder), w(started.window()), display(std::getenv("DISPLAY")) {
        w.activateWindow();
        exposed = QTest::qWaitForWindowExposed(w.windowHandle(), 10000) &&
                  QTest::qWaitForWindowActive(w.windowHandle(), 10000);
    }
    // Where a user clicks on a widget of the window (its middle), in window coordinates.
    QPoint PointOf(const QWidget* widget) const {
        return widget->mapTo(&w, widget->rect().center());
    }
    bool ClickOn(const QWidget* widget) const {
        const QPoint at = PointOf(widget);
        return display.ClickAt(Window(), at.x(), at.y());
    }
    XvfbDisplay::Window Window() const {
        XvfbDisplay::Window window;
        window.id = static_cast<unsigned long>(w.winId());
        return window;
    }
    // The user's key, then the window's answer to it.
    bool Key(const std::string& key) const {
        const bool sent = display.Key(key);
        playertest::Pump(300ms);
        return sent;
    }
    // Clicks into the URL field and types the URL over its text.
    bool TypeUrl(const std::string& url) const {
        const bool typed = ClickOn(w.historyfn) && display.Key("ctrl+a") && display.Type(url);
        return playertest::WaitFor([&] { return w.historyfn->currentText().toStdString() == url; },
                                   10s) &&
               typed;
    }

    // The audio library is shut down once the window has gone, as the program does.
    struct LibraryShutdown {
        ~LibraryShutdown() { FlatShutdown(); }
    } libraryShutdown;
    AppFolder folder;
    StartedWindow started;
    tlorvanefo& w;
    XvfbDisplay display;
    bool exposed = false;
};

bool IsPlaying(const tlorvanefo& w) {
    return w.btnPause->isVisible() && w.btnPause->isEnabled() && w.btnStop->isEnabled();
}

bool IsPaused(const tlorvanefo& w) {
    return w.btnResume->isVisible() && w.btnResume->isEnabled() && !w.btnPause->isVisible() &&
           w.brecord->text() == QStringLiteral("Paused...");
}

bool IsIdle(const tlorvanefo& w) {
    return w.btnStart->isEnabled() && !w.btnStop->isEnabled() && !w.btnPause->isEnabled();
}

TEST(TransportOnX11, TheSpaceKeyAfterAClickOnATransportButtonPausesAndResumes) {
    LORVANE_REQUIRE_ENV("LORVANE_PROBE_ADDRESSES");
    if (!playertest::InChildCase()) {
        RunCaseOnXvfb();
        return;
    }
    WindowOnX x;
    ASSERT_TRUE(x.exposed);
    tlorvanefo& w = x.w;
    const std::string url = testenv::IcecastUrl("/tone.mp3");
    const QString typed = QString::fromStdString(url);

    // Pasted into the URL field, then Start clicked: the field keeps the focus no more.
    ASSERT_TRUE(x.TypeUrl(url));
    ASSERT_TRUE(x.ClickOn(w.btnStart));
    ASSERT_TRUE(playertest::WaitFor([&] { return IsPlaying(w); }, 20s));
    playertest::Pump(300ms);
    EXPECT_EQ(QApplication::focusWidget(), w.btnPause);

    ASSERT_TRUE(x.Key("space"));
    EXPECT_TRUE(playertest::WaitFor([&] { return IsPaused(w); }, 5s));
    EXPECT_EQ(QApplication::focusWidget(), w.btnResume);
    EXPECT_EQ(w.historyfn->currentText(), typed);
    ASSERT_TRUE(x.Key("space"));
    EXPECT_TRUE(playertest::WaitFor([&] { return IsPlaying(w); }, 5s));
    EXPECT_EQ(w.brecord->text(), QStringLiteral("Resumed..."));
    EXPECT_EQ(w.historyfn->currentText(), typed);

    // Stopped with the pointer: the focus is back on Start, and a space there starts again;
    // no key press after it reaches the URL field.
    ASSERT_TRUE(x.ClickOn(w.btnStop));
    ASSERT_TRUE(playertest::WaitFor([&] { return IsIdle(w); }, 10s));
    EXPECT_EQ(QApplication::focusWidget(), w.btnStart);
    ASSERT_TRUE(x.Key("space"));
    ASSERT_TRUE(playertest::WaitFor([&] { return IsPlaying(w); }, 20s));
    playertest::Pump(300ms);
    EXPECT_EQ(QApplication::focusWidget(), w.btnPause);
    ASSERT_TRUE(x.Key("space"));
    EXPECT_TRUE(playertest::WaitFor([&] { return IsPaused(w); }, 5s));
    ASSERT_TRUE(x.Key("space"));
    EXPECT_TRUE(playertest::WaitFor([&] { return IsPlaying(w); }, 5s));
    EXPECT_EQ(w.historyfn->currentText(), typed);
    EXPECT_EQ(w.streamURL, typed);
}

// A station whose answer comes 2.5 s after the request: the Start road blocks the window
// while the web input waits for it.
std::string SlowStationRoutes() {
    std::string route =
        playbacktest::StationRoute("audio/mpeg", "tone440_10s.mp3", {"icy-name:Slow FM"});
    route.pop_back();
    route += R"(, "delay_ms": 2500, "head": {"headers": [["Content-Type", "audio/mpeg"]]}})";
    return R"({"/slow.mp3": )" + route + "}";
}

// The recording of the current play and its size on disk; -1 while there is none.
qint64 RecordingSize(const AppFolder& folder) {
    const QFileInfoList files =
        QDir(folder.file(QStringLiteral("records"))).entryInfoList({QStringLiteral("*.wav")});
    return files.size() == 1 ? files.front().size() : -1;
}

// The window with the slow station and a recording armed: Start clicked, and one second later
// the button, while the road still waits for the station. `then` looks at the window once the
// road has ended (its last step let the click through).
void ClickInsideTheRoad(FaceButton* tlorvanefo::*button,
                        const std::function<void(WindowOnX&, tlorvanefo&)>& then) {
    testenv::FakeHttpServer station(SlowStationRoutes());
    WindowOnX x;
    ASSERT_TRUE(x.exposed);
    tlorvanefo& w = x.w;
    ASSERT_TRUE(x.TypeUrl(station.Url("/slow.mp3")));
    ASSERT_TRUE(x.ClickOn(w.brecord));
    ASSERT_TRUE(playertest::WaitFor([&] { return w.brecord->tag() == 1; }, 5s));
    const QPoint later = x.PointOf(w.*button);
    bool laterClicked = false;
    ASSERT_TRUE(x.ClickOn(w.btnStart));
    std::thread user([&] {
        std::this_thread::sleep_for(1s);
        laterClicked = x.display.ClickAt(x.Window(), later.x(), later.y());
    });
    // The road runs inside this wait; the click comes while it blocks.
    playertest::Pump(3500ms);
    user.join();
    ASSERT_TRUE(laterClicked);
    ASSERT_TRUE(playertest::WaitFor([&] { return !w.btnStart->isEnabled() || IsIdle(w); }, 10s));
    playertest::Pump(1500ms);
    then(x, w);
}

TEST(TransportOnX11, AStopClickedOneSecondIntoAStartWins) {
    LORVANE_REQUIRE_ENV("LORVANE_PROBE_ADDRESSES");
    if (!playertest::InChildCase()) {
        RunCaseOnXvfb();
        return;
    }
    ClickInsideTheRoad(&tlorvanefo::btnStop, [](WindowOnX& x, tlorvanefo& w) {
        // The road went as far as the recording's file, and started nothing after the Stop.
        const qint64 size = RecordingSize(x.folder);
        ASSERT_GE(size, 0) << "the road did not reach the recording";
        EXPECT_TRUE(IsIdle(w));
        EXPECT_EQ(w.infopanel->value(), QStringLiteral("Stopped..."));
        EXPECT_EQ(w.brecord->text(), QStringLiteral("Record"));
        EXPECT_TRUE(w.menuItem({QStringLiteral("config"), QStringLiteral("refresh")})->isEnabled());
        playertest::Pump(2s);
        EXPECT_EQ(RecordingSize(x.folder), size) << "the stopped player writes its recording";
        EXPECT_LT(size, 100) << "more than the header";
        // The user's Stop ended the Start: its watchdog does not report it later.
        playertest::Pump(5s);
        EXPECT_FALSE(w.messagedlg->isVisible()) << w.messagedlg->value().toStdString();
        EXPECT_TRUE(IsIdle(w));

        // Idle as shown, so the device list may be refreshed: the sound layer is reset under
        // no running player, and the next Start plays.
        ASSERT_TRUE(
            playertest::ClickMenu(w, {QStringLiteral("config"), QStringLiteral("refresh")}));
        ASSERT_TRUE(x.ClickOn(w.btnStart));
        EXPECT_TRUE(playertest::WaitFor([&] { return IsPlaying(w); }, 20s));
        EXPECT_TRUE(playertest::WaitFor([&] { return w.vuLeft->value() > 0; }, 10s))
            << "the meters show no sound";
    });
}

TEST(TransportOnX11, APauseClickedOneSecondIntoAStartStartsThePlayerPaused) {
    LORVANE_REQUIRE_ENV("LORVANE_PROBE_ADDRESSES");
    if (!playertest::InChildCase()) {
        RunCaseOnXvfb();
        return;
    }
    ClickInsideTheRoad(&tlorvanefo::btnPause, [](WindowOnX& x, tlorvanefo& w) {
        // Paused as shown: the recording does not grow until Resume.
        ASSERT_TRUE(IsPaused(w));
        const qint64 size = RecordingSize(x.folder);
        ASSERT_GE(size, 0);
        playertest::Pump(2s);
        EXPECT_EQ(RecordingSize(x.folder), size) << "the paused player writes its recording";
        ASSERT_TRUE(x.ClickOn(w.btnResume));
        ASSERT_TRUE(playertest::WaitFor([&] { return IsPlaying(w); }, 5s));
        EXPECT_TRUE(
            playertest::WaitFor([&] { return RecordingSize(x.folder) > size + 100000; }, 10s))
            << "the resumed player writes nothing";
        ASSERT_TRUE(x.ClickOn(w.btnStop));
        ASSERT_TRUE(playertest::WaitFor([&] { return IsIdle(w); }, 10s));
        EXPECT_TRUE(w.infopanel->value().startsWith(QStringLiteral("Rec saved: records/rec_")))
            << w.infopanel->value().toStdString();
    });
}

} // namespace
