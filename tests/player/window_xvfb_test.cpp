// The real program on a real X server (Xvfb), started from another working folder: its
// window where the state file next to the program puts it, pictures of it with and without
// an open menu, and the keyboard's way to Exit, which writes the state file there.

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <thread>

#include "support/test_env.h"
#include "support/window_harness.h"
#include "support/xvfb_display.h"

using playertest::AppFolder;

namespace {

using namespace std::chrono_literals;

bool ToolsPresent() {
    for (const char* tool : {"Xvfb", "xdotool", "import"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
            return false;
        }
    }
    return true;
}

TEST(WindowOnX11, TheProgramShowsItsWindowWhereItsStateFileSaysAndExitsByTheMenu) {
    LORVANE_REQUIRE_ENV("LORVANE_PROBE_ADDRESSES");
    if (!ToolsPresent()) {
        if (testenv::UnderCi()) {
            FAIL() << "Xvfb, xdotool or ImageMagick is missing (scripts/setup.sh installs them)";
        }
        GTEST_SKIP() << "Xvfb, xdotool or ImageMagick is missing; run scripts/setup.sh";
    }
    playertest::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.Ok());

    AppFolder folder;
    const QString program = folder.installProgram();
    {
        QFile state(folder.file(QStringLiteral("lorvane.ini")));
        ASSERT_TRUE(state.open(QIODevice::WriteOnly));
        state.write("[lorvanefo]\nx=120\ny=70\n[showwave]\nvalue=true\n"
                    "[historyfn]\nvalue=http://127.0.0.1:9/saved.mp3\n");
    }
    const AppFolder elsewhere(AppFolder::Layout{false, false, false});
    const std::string log = elsewhere.file(QStringLiteral("program.log")).toStdString();
    const int pid = playertest::StartProgram(
        {{program.toStdString()},
         {"DISPLAY=" + display.Name(), "QT_QPA_PLATFORM=xcb", "XDG_SESSION_TYPE=x11"},
         elsewhere.path().toStdString()},
        log);
    ASSERT_GT(pid, 0);
    struct EndAtLast {
        int pid;
        ~EndAtLast() { playertest::EndProgram(pid); }
    } endAtLast{pid};

    playertest::XvfbDisplay::Window window = display.WaitForWindow("Lorvane");
    ASSERT_NE(window.id, 0u) << playertest::ReadText(log);
    // Start-up scales the window to the screen: 800 pixels high give a font of 12 pixels and
    // a width of 377.
    ASSERT_TRUE(playertest::WaitFor(
        [&] {
            window = display.Geometry(window.id);
            return window.width == 377;
        },
        20s))
        << window.width;
    EXPECT_EQ(window.x, 120);
    EXPECT_EQ(window.y, 70);
    const std::string folderShots = playertest::ScreenshotFolder().toStdString();
    EXPECT_TRUE(display.Screenshot(folderShots + "/xvfb-window.png"));

    // The keys go to the window the user clicks (a click on the info panel does nothing
    // else); the about menu opens by its accelerator and the arrow keys walk the bar.
    ASSERT_TRUE(display.ClickAt(window, 200, 60));
    ASSERT_TRUE(display.Key("alt+a"));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(display.Screenshot(folderShots + "/xvfb-about-menu.png"));
    ASSERT_TRUE(display.Key("Left"));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(display.Screenshot(folderShots + "/xvfb-config-menu.png"));
    // Right twice: back to "About", then on to "Exit", which Return runs. Each key waits for
    // the menu it opens, as a user's next key does: a key that comes before the menu is shown
    // goes to the window instead.
    for (const char* key : {"Right", "Right", "Return"}) {
        ASSERT_TRUE(display.Key(key));
        std::this_thread::sleep_for(500ms);
    }
    ASSERT_EQ(playertest::WaitProgram(pid, 30s), 0) << playertest::ReadText(log);

    // Read from and written to the program's folder, whatever the working folder.
    QSettings saved(folder.file(QStringLiteral("lorvane.ini")), QSettings::IniFormat);
    EXPECT_EQ(saved.value(QStringLiteral("lorvanefo/x")).toInt(), 120);
    EXPECT_EQ(saved.value(QStringLiteral("lorvanefo/y")).toInt(), 70);
    EXPECT_EQ(saved.value(QStringLiteral("showwave/value")).toString().toStdString(), "true");
    EXPECT_EQ(saved.value(QStringLiteral("historyfn/value")).toString().toStdString(),
              "http://127.0.0.1:9/saved.mp3");
    EXPECT_EQ(saved.value(QStringLiteral("eurlname/value")).toString().toStdString(), "Lorvane");
    EXPECT_FALSE(QFile::exists(elsewhere.file(QStringLiteral("lorvane.ini"))));
}

} // namespace
