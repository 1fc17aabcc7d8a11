// The real program on a real X server (Xvfb) as a user meets it from one session to the
// next: a URL typed into the field and played with Start (no Enter) is the one the next
// start shows.

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <thread>

#include "support/test_env.h"
#include "support/window_harness.h"
#include "support/xvfb_display.h"

using playertest::AppFolder;
using playertest::XvfbDisplay;

namespace {

using namespace std::chrono_literals;

// Where the window's parts are, in the window scaled to an 800-pixel-high screen.
constexpr int kUrlFieldX = 150, kUrlFieldY = 29;
constexpr int kStartX = 40, kStartY = 155;
constexpr int kExitX = 300, kExitY = 7;

bool ToolsPresent() {
    for (const char* tool : {"Xvfb", "xdotool", "import"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
            return false;
        }
    }
    return true;
}

#define REQUIRE_XVFB_TOOLS()                                                                       \
    do {                                                                                           \
        if (!ToolsPresent()) {                                                                     \
            if (testenv::UnderCi()) {                                                              \
                FAIL() << "Xvfb, xdotool or ImageMagick is missing (scripts/setup.sh)";            \
            }                                                                                      \
            GTEST_SKIP() << "Xvfb, xdotool or ImageMagick is missing; run scripts/setup.sh";       \
        }                                                                                          \
    } while (false)

// The installed program running on the display, its window shown and scaled.
class RunningProgram {
public:
    RunningProgram(const XvfbDisplay& display, const AppFolder& folder, const std::string& log)
        : display_(display) {
        pid_ = playertest::StartProgram(
            {{folder.file(QStringLiteral("lorvane")).toStdString()},
             {"DISPLAY=" + display.Name(), "QT_QPA_PLATFORM=xcb", "XDG_SESSION_TYPE=x11"},
             folder.path().toStdString()},
            log);
        if (pid_ <= 0) {
            return;
        }
        window_ = display.WaitForWindow("Lorvane");
        // Start-up scales the window to the screen: 377 pixels wide on an 800-pixel screen.
        playertest::WaitFor(
            [&] {
                window_ = display.Geometry(window_.id);
                return window_.width == 377;
            },
            20s);
    }
    ~RunningProgram() {
        if (pid_ > 0) {
            playertest::EndProgram(pid_);
        }
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool Shown() const { return pid_ > 0 && window_.width == 377; }
    int Pid() const { return pid_; }
    bool Click(int x, int y) const { return display_.ClickAt(window_, x, y); }
    // Waits for the program's end: its exit status (-1 when it did not end in time).
    int WaitForEnd(std::chrono::milliseconds timeout) {
        const int status = playertest::WaitProgram(pid_, timeout);
        pid_ = -1;
        return status;
    }

private:
    const XvfbDisplay& display_;
    int pid_ = -1;
    XvfbDisplay::Window window_;
};

QString SavedUrl(const AppFolder& folder) {
    QSettings saved(folder.file(QStringLiteral("lorvane.ini")), QSettings::IniFormat);
    return saved.value(QStringLiteral("historyfn/value")).toString();
}

TEST(SessionOnX11, AUrlTypedAndPlayedWithStartIsTheOneTheNextStartShows) {
    LORVANE_REQUIRE_ENV("LORVANE_ICECAST_PORT");
    REQUIRE_XVFB_TOOLS();
    XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.Ok());
    testenv::CaptureSink sink;
    ASSERT_TRUE(sink.Ok());
    AppFolder folder;
    folder.installProgram();
    const std::string log = folder.file(QStringLiteral("program.log")).toStdString();
    const std::string typed = testenv::IcecastUrl("/tone.mp3");
    {
        RunningProgram program(display, folder, log);
        ASSERT_TRUE(program.Shown()) << playertest::ReadText(log);
        // Into the field over the design URL, then Start: no Enter.
        ASSERT_TRUE(program.Click(kUrlFieldX, kUrlFieldY));
        ASSERT_TRUE(display.Key("ctrl+a"));
        ASSERT_TRUE(display.Type(typed));
        ASSERT_TRUE(program.Click(kStartX, kStartY));
        ASSERT_TRUE(playertest::WaitFor(
            [&] { return testenv::FirstNonSilentFrame(sink.Samples(), 2) >= 0; }, 20s))
            << "the typed URL plays";
        EXPECT_TRUE(display.Screenshot(playertest::ScreenshotFolder().toStdString() +
                                       "/xvfb-typed-url-playing.png"));
        ASSERT_TRUE(program.Click(kExitX, kExitY));
        ASSERT_EQ(program.WaitForEnd(30s), 0) << playertest::ReadText(log);
    }
    EXPECT_EQ(SavedUrl(folder).toStdString(), typed);

    // The next start shows it, and keeps it through its own close.
    RunningProgram again(display, folder, log);
    ASSERT_TRUE(again.Shown()) << playertest::ReadText(log);
    EXPECT_TRUE(display.Screenshot(playertest::ScreenshotFolder().toStdString() +
                                   "/xvfb-typed-url-after-restart.png"));
    ASSERT_TRUE(again.Click(kExitX, kExitY));
    ASSERT_EQ(again.WaitForEnd(30s), 0) << playertest::ReadText(log);
    EXPECT_EQ(SavedUrl(folder).toStdString(), typed);
}

} // namespace
