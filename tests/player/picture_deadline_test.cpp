// The station picture's download runs on the GUI thread, and the address comes from the
// stream's metadata: a server that trickles the picture or answers each of 16 redirects
// slowly holds the window only until the whole download's deadline, and an address that has
// just failed is not fetched again at the next title change.

#include <QMenuBar>
#include <QMetaObject>
#include <QSettings>
#include <atomic>
#include <gtest/gtest.h>
#include <ostream>
#include <thread>

#include "picture_fetch.h"
#include "playback_support.h"
#include "support/test_env.h"
#include "support/window_harness.h"

using namespace playbacktest;
using playertest::AppFolder;
using playertest::StartedWindow;
using namespace std::chrono_literals;

namespace {

bool Idle(const tlorvanefo& w) {
    return w.btnStart->isEnabled() && !w.btnStop->isEnabled();
}

int PictureGets(const testenv::FakeHttpServer& pictures) {
    int count = 0;
    for (const std::string& request : pictures.Requests()) {
        count += request.rfind("GET /picture HTTP", 0) == 0 ? 1 : 0;
    }
    return count;
}

struct SlowPicture {
    const char* name;
    const char* route; // {png}: the picture file
};

const SlowPicture kSlowPictures[] = {
    {"trickled_at_10_bytes_a_second",
     R"({"headers": [["Content-Type", "image/png"]], "body_file": "{png}",
         "rate_bytes_per_s": 10})"},
    {"behind_16_redirects_answered_after_1800_ms",
     R"({"redirect_chain": 16, "redirect_delay_ms": 1800,
         "headers": [["Content-Type", "image/png"]], "body_file": "{png}"})"},
};

void PrintTo(const SlowPicture& picture, std::ostream* out) {
    *out << picture.name;
}

class SlowStationPicture : public ::testing::TestWithParam<SlowPicture> {};

// Stop clicked while the download holds the window: the window answers once the deadline has
// passed, not when the server is done.
TEST_P(SlowStationPicture, HoldsTheWindowOnlyUntilTheDownloadsDeadline) {
    LORVANE_REQUIRE_ENV("LORVANE_TEST_ENV");
    WindowOnSink rig;
    tlorvanefo& w = rig.w;
    const QString png = rig.folder.file(QStringLiteral("picture.png"));
    ASSERT_TRUE(WritePng(StationPicture(QSize(64, 64), Qt::blue), png));
    std::string route = GetParam().route;
    route.replace(route.find("{png}"), 5, png.toStdString());
    PictureStation station(route);
    ASSERT_TRUE(StartPlaying(w, station.Url()));

    // The user's Stop, clicked half a second after the download began, waits in the queue.
    std::atomic<bool> clicked{false};
    std::chrono::steady_clock::time_point clickedAt;
    std::thread user([&] {
        const auto giveUp = std::chrono::steady_clock::now() + 20s;
        while (station.PictureRequests() == 0 && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(50ms);
        }
        std::this_thread::sleep_for(500ms);
        clickedAt = std::chrono::steady_clock::now();
        QMetaObject::invokeMethod(
            w.btnStop, [&w] { w.btnStop->click(); }, Qt::QueuedConnection);
        clicked = true;
    });
    const bool stopped = playertest::WaitFor([&] { return clicked && Idle(w); }, 45s);
    const auto answered = std::chrono::steady_clock::now();
    user.join();
    ASSERT_GT(station.PictureRequests(), 0) << "the picture was never asked for";
    ASSERT_TRUE(stopped);
    // The deadline, with room for a loaded machine; without it the server decides (28.8 s of
    // redirects, or without end for the trickle).
    EXPECT_LT(answered - clickedAt, std::chrono::milliseconds(kStationPictureDeadlineMs) + 3s);
}

INSTANTIATE_TEST_SUITE_P(Servers, SlowStationPicture, ::testing::ValuesIn(kSlowPictures),
                         [](const auto& run) { return std::string(run.param.name); });

// Titles that change while the picture address stays the same and fails: one download only.
// Three ICY blocks in turn, half a second of sound apart: the ICY timer's run every 2 s finds
// the next one each time.
TEST(FailedStationPicture, IsNotFetchedAgainAtTheNextTitleChange) {
    LORVANE_REQUIRE_ENV("LORVANE_TEST_ENV");
    testenv::FakeHttpServer pictures(
        R"({"/picture": {"status_line": "HTTP/1.1 404 Not Found", "content_length": true,
                         "body_text": "gone"}})");
    const std::string address = pictures.Url("/picture");
    testenv::FakeHttpServer station(
        R"({"/live.mp3": )" +
        StationRoute("audio/mpeg", "tone440_10s.mp3", {"icy-name:Lorvane FM"},
                     {"StreamTitle='Title One';StreamUrl='" + address + "';",
                      "StreamTitle='Title One';StreamUrl='" + address + "';",
                      "StreamTitle='Title Two';StreamUrl='" + address + "';"}) +
        "}");
    WindowOnSink rig;
    tlorvanefo& w = rig.w;
    ASSERT_TRUE(StartPlaying(w, station.Url("/live.mp3")));
    bool one = false;
    bool two = false;
    QString last;
    ASSERT_TRUE(playertest::WaitFor(
        [&] {
            const QString text = w.infopanel->value();
            if (text != last) {
                last = text;
                one = one || text.contains(QStringLiteral("Title One"));
                two = two || text.contains(QStringLiteral("Title Two"));
            }
            return one && two;
        },
        25s))
        << "the title did not change: " << last.toStdString();
    EXPECT_EQ(PictureGets(pictures), 1);
    // The panel text has no indent for a picture that is not there.
    EXPECT_FALSE(w.infopanel->value().startsWith(QStringLiteral("          ")));
    playertest::Click(w.btnStop);
}

// Enlarged over the whole screen by a click on the picture; the window's bounds before.
QRect Enlarge(tlorvanefo& w) {
    EXPECT_TRUE(playertest::ClickMenu(w, {QStringLiteral("config"), QStringLiteral("fullscreen")}));
    const QRect normal(w.pos(), w.size());
    playertest::Click(w.PimgPreview);
    EXPECT_EQ(w.PimgPreview->tag(), 1);
    EXPECT_NE(QRect(w.pos(), w.size()), normal);
    return normal;
}

// The title changes to one whose picture cannot be had: the enlarged view ends with it.
TEST(EnlargedStationPicture, EndsWhenTheNextPictureFails) {
    LORVANE_REQUIRE_ENV("LORVANE_TEST_ENV");
    AppFolder folder;
    const QString png = folder.file(QStringLiteral("picture.png"));
    ASSERT_TRUE(WritePng(StationPicture(QSize(64, 64), Qt::blue), png));
    testenv::FakeHttpServer pictures(R"({"/good": )" + PngRoute(png) +
                                     R"(, "/bad": {"status_line": "HTTP/1.1 404 Not Found",
                                                   "content_length": true, "body_text": "gone"}})");
    testenv::FakeHttpServer station(
        R"({"/live.mp3": )" +
        StationRoute("audio/mpeg", "tone440_10s.mp3", {"icy-name:Lorvane FM"},
                     {"StreamTitle='Title One';StreamUrl='" + pictures.Url("/good") + "';",
                      "StreamTitle='Title One';StreamUrl='" + pictures.Url("/good") + "';",
                      "StreamTitle='Title Two';StreamUrl='" + pictures.Url("/bad") + "';"}) +
        "}");
    StartedWindow started(folder);
    tlorvanefo& w = started.window();
    ASSERT_TRUE(StartPlaying(w, station.Url("/live.mp3")));
    ASSERT_TRUE(playertest::WaitFor([&] { return w.PimgPreview->isVisible(); }, 20s));
    const QRect normal = Enlarge(w);

    // The panel shows the new title once its picture has been tried.
    ASSERT_TRUE(playertest::WaitFor(
        [&] { return w.infopanel->value().contains(QStringLiteral("Title Two")); }, 20s))
        << "the title did not change";
    EXPECT_EQ(w.PimgPreview->tag(), 0);
    EXPECT_FALSE(w.menuBar()->isHidden());
    EXPECT_EQ(QRect(w.pos(), w.size()), normal);
    EXPECT_EQ(w.maximumSize(), w.minimumSize());
    playertest::Click(w.btnStop);
}

TEST(EnlargedStationPicture, ClosingSavesTheNormalBounds) {
    LORVANE_REQUIRE_ENV("LORVANE_TEST_ENV");
    AppFolder folder;
    const QString png = folder.file(QStringLiteral("picture.png"));
    ASSERT_TRUE(WritePng(StationPicture(QSize(64, 64), Qt::blue), png));
    PictureStation station(PngRoute(png));
    StartedWindow started(folder);
    tlorvanefo& w = started.window();
    ASSERT_TRUE(StartPlaying(w, station.Url()));
    ASSERT_TRUE(playertest::WaitFor([&] { return w.PimgPreview->isVisible(); }, 20s));
    const QRect normal = Enlarge(w);

    started.close();
    QSettings saved(folder.file(QStringLiteral("lorvane.ini")), QSettings::IniFormat);
    EXPECT_EQ(QRect(saved.value(QStringLiteral("lorvanefo/x")).toInt(),
                    saved.value(QStringLiteral("lorvanefo/y")).toInt(),
                    saved.value(QStringLiteral("lorvanefo/cx")).toInt(),
                    saved.value(QStringLiteral("lorvanefo/cy")).toInt()),
              normal);
}

} // namespace
