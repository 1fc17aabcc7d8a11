// The program on a real X server, driven with the pointer and the keyboard: pictures of its
// window idle, playing a station with a picture, and with that picture enlarged.

#include <QFile>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

#include "playback_support.h"
#include "support/test_env.h"
#include "support/window_harness.h"
#include "support/xvfb_display.h"

namespace {

using namespace std::chrono_literals;
using namespace playbacktest;
using playertest::AppFolder;
using playertest::XvfbDisplay;

// Where a user points at the window's widgets, relative to the window.
struct Targets {
    QPoint urlField, start;
    QRect picture;
};

// The same window offscreen on a screen as high, so at the same scale.
Targets TargetsAtScale12() {
    AppFolder scratch;
    playertest::StartedWindow started(scratch);
    tlorvanefo& w = started.window();
    EXPECT_EQ(w.fontScale, 12);
    const auto centre = [&w](const QWidget* widget) {
        return widget->mapTo(&w, widget->rect().center());
    };
    const int side = w.infopanel->height();
    return {centre(w.historyfn), centre(w.btnStart),
            QRect(w.infopanel->mapTo(&w, QPoint(0, 0)), QSize(side, side))};
}

class Screen {
public:
    Screen(const XvfbDisplay& display, unsigned long window) : display_(display), window_(window) {}
    // The window as the screen shows it now.
    QImage Shot() const {
        const XvfbDisplay::Window at = display_.Geometry(window_);
        const QString file = files_.filePath(QStringLiteral("screen.png"));
        if (!display_.Screenshot(file.toStdString())) {
            return {};
        }
        return QImage(file).copy(at.x, at.y, at.width, at.height);
    }
    // Takes shots until one satisfies the check; that one (null when none did).
    QImage WaitForShot(const std::function<bool(const QImage&)>& check,
                       std::chrono::milliseconds timeout = 20s) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        do {
            const QImage shot = Shot();
            if (!shot.isNull() && check(shot)) {
                return shot;
            }
            std::this_thread::sleep_for(200ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return {};
    }
    bool Save(const QImage& shot, const QString& name) const {
        return shot.save(playertest::ScreenshotFolder() + QLatin1Char('/') + name +
                         QStringLiteral(".png"));
    }
    XvfbDisplay::Window Geometry() const { return display_.Geometry(window_); }

private:
    const XvfbDisplay& display_;
    unsigned long window_;
    QTemporaryDir files_;
};

// The station picture's green under the box's veil.
bool PictureGreenAt(const QImage& shot, QPoint at) {
    if (!shot.rect().contains(at)) {
        return false;
    }
    const QColor colour = shot.pixelColor(at);
    return std::abs(colour.red() - 10) < 12 && std::abs(colour.green() - 150) < 12 &&
           std::abs(colour.blue() - 10) < 12;
}

TEST(Screens, IdlePlayingWithAPictureAndThePictureEnlarged) {
    LORVANE_REQUIRE_ENV("LORVANE_TEST_ENV");
    XvfbDisplay display(1280, 800);
    if (!display.Ok()) {
        if (testenv::UnderCi()) {
            FAIL() << "Xvfb did not start";
        }
        GTEST_SKIP() << "no Xvfb on this machine";
    }
    QTemporaryDir files;
    const QString png = files.filePath(QStringLiteral("station.png"));
    ASSERT_TRUE(WritePng(StationPicture(QSize(120, 90), QColor(0, 160, 0)), png));
    PictureStation station(PngRoute(png));
    const Targets targets = TargetsAtScale12();

    // The program in a folder of its own, the wave strip on from its last run, and a last
    // URL on loopback, so that even a Start without the typed URL stays there.
    AppFolder folder;
    const QString program = folder.installProgram();
    {
        QSettings saved(folder.file(QStringLiteral("lorvane.ini")), QSettings::IniFormat);
        saved.setValue(QStringLiteral("showwave/value"), true);
        saved.setValue(QStringLiteral("historyfn/value"),
                       QStringLiteral("http://127.0.0.1:%1/none").arg(testenv::RefusedPort()));
    }
    testenv::CaptureSink sink; // what it plays goes here, not to another test's sink
    ASSERT_TRUE(sink.Ok());
    const int pid = playertest::StartProgram(
        {{program.toStdString()},
         {"DISPLAY=" + display.Name(), "QT_QPA_PLATFORM=xcb", "XDG_SESSION_TYPE=x11"},
         folder.path().toStdString()},
        folder.file(QStringLiteral("program.log")).toStdString());
    ASSERT_GT(pid, 0);
    struct Ender {
        int pid;
        ~Ender() { playertest::EndProgram(pid); }
    } ender{pid};
    const XvfbDisplay::Window window = display.WaitForWindow("Lorvane");
    ASSERT_NE(window.id, 0u) << "no window came";
    Screen screen(display, window.id);
    // Started up: scaled to the screen, 274 high with the wave strip.
    for (int tries = 0; tries < 100 && screen.Geometry().height != 274; ++tries) {
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(screen.Geometry().height, 274);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(screen.Save(screen.Shot(), QStringLiteral("window-idle")));

    // Paste the station's address and press Start.
    ASSERT_TRUE(display.ClickAt(window, targets.urlField.x(), targets.urlField.y()));
    ASSERT_TRUE(display.Key("ctrl+a"));
    ASSERT_TRUE(display.Type(station.Url()));
    ASSERT_TRUE(display.Key("Return"));
    ASSERT_TRUE(display.ClickAt(window, targets.start.x(), targets.start.y()));
    const QPoint inPicture = targets.picture.topLeft() + QPoint(3, 3);
    const QImage playing =
        screen.WaitForShot([&](const QImage& shot) { return PictureGreenAt(shot, inPicture); });
    ASSERT_FALSE(playing.isNull()) << "the station picture did not show";
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(screen.Save(screen.Shot(), QStringLiteral("window-playing-picture")));

    ASSERT_TRUE(
        display.ClickAt(window, targets.picture.center().x(), targets.picture.center().y()));
    const QImage enlarged = screen.WaitForShot(
        [&](const QImage& shot) { return PictureGreenAt(shot, QPoint(5, shot.height() - 5)); });
    ASSERT_FALSE(enlarged.isNull()) << "the picture was not enlarged";
    EXPECT_TRUE(screen.Save(enlarged, QStringLiteral("window-picture-enlarged")));
    EXPECT_EQ(station.PictureRequests(), 1);
}

} // namespace
