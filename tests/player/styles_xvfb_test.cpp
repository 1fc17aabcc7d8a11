// The real program under a real X server, in each colour style: the style comes from the
// state file or is chosen with the keys through the style menu; pictures of the screen go to
// the build tree's screenshots.

#include <QColor>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

#include "support/test_env.h"
#include "support/window_harness.h"
#include "support/xvfb_display.h"

using playertest::AppFolder;
using playertest::XvfbDisplay;
using namespace std::chrono_literals;

namespace {

// The menu bar's height at the font height of an 800-pixel screen: round(18 x 12 / 12).
constexpr int kMenuBarHeight = 18;
// The window's width there: round(346 x 12 / 11).
constexpr int kScaledWidth = 377;

struct StyleRun {
    int style;
    const char* name;
    QColor clientArea; // the client area's colour left of the URL field
    bool darkField;    // the URL field's face: dark grey to black in Carbon, else light
};

// The window's state as a user might have left it: the wave strip and the grid shown.
void WriteState(const AppFolder& folder, int style) {
    QSettings state(folder.file(QStringLiteral("lorvane.ini")), QSettings::IniFormat);
    state.setValue(QStringLiteral("lorvanefo/x"), 20);
    state.setValue(QStringLiteral("lorvanefo/y"), 20);
    state.setValue(QStringLiteral("edstyle/value"), style);
    state.setValue(QStringLiteral("showwave/value"), true);
    state.setValue(QStringLiteral("showgrid/value"), true);
    state.setValue(QStringLiteral("historyfn/value"),
                   QStringLiteral("http://127.0.0.1:9/jazz.mp3"));
    state.setValue(QStringLiteral("griddisp/rowcount"), 3);
    state.setValue(QStringLiteral("griddisp/col0"),
                   QStringList{QStringLiteral("Radio One"), QStringLiteral("Jazz FM"),
                               QStringLiteral("Öl Radio")});
    state.setValue(
        QStringLiteral("griddisp/col1"),
        QStringList{QStringLiteral("Pop"), QStringLiteral("Jazz"), QStringLiteral("Folk")});
    state.setValue(QStringLiteral("griddisp/col2"),
                   QStringList{QStringLiteral("http://127.0.0.1:9/one"),
                               QStringLiteral("http://127.0.0.1:9/jazz.mp3"),
                               QStringLiteral("http://127.0.0.1:9/ol")});
}

class StylesOnX : public ::testing::Test {
protected:
    void SetUp() override {
        LORVANE_REQUIRE_ENV("LORVANE_PROBE_ADDRESSES");
        ASSERT_TRUE(display_.Ok()) << "Xvfb did not start";
        ASSERT_TRUE(shots_.isValid());
    }
    void TearDown() override {
        if (pid_ > 0) {
            playertest::EndProgram(pid_);
        }
    }

    // Starts the program on the display; the window once it is mapped.
    XvfbDisplay::Window Start(const AppFolder& folder) {
        const std::string program = folder.installProgram().toStdString();
        pid_ = playertest::StartProgram({{program},
                                         {"DISPLAY=" + display_.Name(), "QT_QPA_PLATFORM=xcb"},
                                         folder.path().toStdString()},
                                        folder.file(QStringLiteral("output.log")).toStdString());
        const XvfbDisplay::Window mapped = display_.WaitForWindow("Lorvane");
        if (mapped.id == 0) {
            return mapped;
        }
        // Start-up scales the window once it is mapped and applies the style in the same
        // handler (a slow build may take seconds to get there); then it is drawn.
        XvfbDisplay::Window scaled = display_.Geometry(mapped.id);
        for (int tries = 0; scaled.width != kScaledWidth && tries < 300; ++tries) {
            std::this_thread::sleep_for(100ms);
            scaled = display_.Geometry(mapped.id);
        }
        std::this_thread::sleep_for(500ms);
        return scaled;
    }

    // A picture of the window and what opens below and beside it, saved as name.png in the
    // build tree's screenshots; the window's part of it.
    QImage Shoot(const XvfbDisplay::Window& window, const QString& name) {
        const QString whole = shots_.filePath(name + QStringLiteral(".png"));
        EXPECT_TRUE(display_.Screenshot(whole.toStdString()));
        const QImage screen(whole);
        screen.copy(window.x - 10, window.y - 10, window.width + 260, window.height + 80)
            .save(playertest::ScreenshotFolder() + QLatin1Char('/') + name +
                  QStringLiteral(".png"));
        return screen.copy(window.x, window.y, window.width, window.height);
    }

    // Opens config > " Set Style" with the keys: Alt+A opens "About", Left the "Config" menu,
    // whose sixth shown item is the style submenu.
    void OpenStyleMenu(const XvfbDisplay::Window& window) {
        // The pointer on the info panel, so that the keys go to the window.
        ASSERT_TRUE(display_.ClickAt(window, window.width / 2, kMenuBarHeight + 40));
        for (const char* keys :
             {"alt+a", "Left", "Down", "Down", "Down", "Down", "Down", "Down", "Right"}) {
            ASSERT_TRUE(display_.Key(keys));
            std::this_thread::sleep_for(80ms);
        }
        std::this_thread::sleep_for(300ms);
    }

    void Key(const char* keys) {
        ASSERT_TRUE(display_.Key(keys));
        std::this_thread::sleep_for(300ms);
    }

    XvfbDisplay display_;
    QTemporaryDir shots_;
    int pid_ = -1;
};

// Silver chosen through the menu while Carbon is shown looks as Silver from the state file.
TEST_F(StylesOnX, EachStyleFromTheStateFileAndSilverChosenAfterCarbon) {
    const StyleRun runs[] = {
        {0, "lorvane", QColor(0xB6C4AF), false},
        {2, "silver", QColor(), false},
        {1, "carbon", QColor(0x5C5C5C), true},
    };
    QImage silver;
    for (const StyleRun& run : runs) {
        SCOPED_TRACE(run.name);
        AppFolder folder;
        WriteState(folder, run.style);
        const XvfbDisplay::Window window = Start(folder);
        ASSERT_NE(window.id, 0u) << "no window came";
        const QString name = QStringLiteral("styles-x-") + QLatin1String(run.name);
        const QImage shown = Shoot(window, name);
        if (run.clientArea.isValid()) {
            EXPECT_EQ(shown.pixelColor(0, kMenuBarHeight + 10), run.clientArea);
        }
        // The URL field shows its face, right of its text.
        const QColor field = shown.pixelColor(window.width - 60, kMenuBarHeight + 3);
        EXPECT_EQ(field.lightness() < 128, run.darkField) << field.name().toStdString();
        OpenStyleMenu(window);
        Shoot(window, name + QStringLiteral("-menu"));
        if (run.style == 2) {
            Key("Escape");
            Key("Escape");
            Key("Escape");
            silver = Shoot(window, name)
                         .copy(0, kMenuBarHeight, window.width, window.height - kMenuBarHeight);
        } else if (run.style == 1) {
            Key("Down");
            Key("Down");
            Key("Return");
            const QImage chosen = Shoot(window, QStringLiteral("styles-x-silver-after-carbon"));
            ASSERT_FALSE(silver.isNull());
            // Below the menu bar: the same picture, but for the blinking text cursor.
            const QImage client =
                chosen.copy(0, kMenuBarHeight, window.width, window.height - kMenuBarHeight);
            ASSERT_EQ(client.size(), silver.size());
            int differing = 0;
            for (int y = 0; y < client.height(); ++y) {
                for (int x = 0; x < client.width(); ++x) {
                    differing += client.pixel(x, y) != silver.pixel(x, y) ? 1 : 0;
                }
            }
            EXPECT_LE(differing, 40)
                << "pixels that differ from Silver started from the state file";
        }
        playertest::EndProgram(pid_);
        pid_ = -1;
    }
}

} // namespace
