// The info panel and the station picture as a station makes them: its response headers,
// its ICY titles and the picture its metadata points to, from loopback stations of the
// tests' own and from Icecast.

#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "ovra_flat.h"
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

// Replaces each occurrence of `from`, going left to right. `from` must not be empty, since an
// empty string is found at every position and the loop would not end.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), to);
        // Continues after the inserted text, so a replacement that itself contains `from` is not
        // replaced again and the loop ends.
        at += to.size();
    }
    return text;
}

std::string PanelOf(const tlorvanefo& w) {
    return w.infopanel->value().toStdString();
}

// ---- The panel's two lines.

struct PanelCase {
    const char* name;
    const char* contentType;
    // The file whose audio the station sends; its format has to agree with contentType.
    const char* fixture;
    std::vector<std::string> headers; // as sent by the station
    std::string icy;                  // the stream's ICY block; none when empty
    // Used twice: as the station's route and as the end of the URL that is typed into the window.
    std::string path;
    // "{url}" stands for the stream URL after its "//".
    std::string expected;
    // Compared exactly, including the blanks at both ends and the missing blank between the format
    // and the first audio value.
    std::string hint; // the format badge's hint
};

// GoogleTest finds this overload through the argument's type and prints the row's name in messages
// instead of the raw bytes of the struct.
void PrintTo(const PanelCase& row, std::ostream* out) {
    *out << row.name;
}

// There is no blank after the colon: the panel keeps such a blank for short values, as the row
// ShortHeadersKeepTheirBlank shows. This constant and kSong must stay above kPanelCases, because
// the globals of one source file are initialised in order and the table copies both.
const std::string kName = "icy-name:Lorvane FM";
const std::string kSong = "StreamTitle='Song';";

// The limits behind the rows: a title counts with its quotes, so 49 + 2 = 51 characters are split
// into 25 and 26, while 48 + 2 = 50 stay on one line. A name is cut after 35 characters, a genre
// after 10, a description or stream URL after 50. In LongNameLosesItsBlank the leading blank
// counts towards the 35 before it is dropped, so 34 visible characters remain.
const PanelCase kPanelCases[] = {
    {"LongTitleSplitInTheMiddle",
     "audio/mpeg",
     "tone440_10s.mp3",
     {kName, "icy-genre:Jazz",
      "ice-audio-info:ice-samplerate=44100;ice-bitrate=128;ice-channels=2"},
     "StreamTitle='Fifty-one characters of a title that needs two li';",
     "/live.mp3",
     "lorvane fm jazz\n'Fifty-one characters of ...\n...a title that needs two li'",
     " Audio format is MP3ice-samplerate=44100 ice-bitrate=128 ice-channels=2 "},
    {"TitleOfFiftyStaysOneLine",
     "audio/mpeg",
     "tone440_10s.mp3",
     {kName},
     "StreamTitle='A title of exactly fifty characters stays on one';",
     "/live.mp3",
     "lorvane fm\n'A title of exactly fifty characters stays on one'",
     " Audio format is MP3 "},
    {"LongNameAndGenreCut",
     "audio/mpeg",
     "tone440_10s.mp3",
     {"icy-name:Radio Lorvane Loopback Jazz And More", "icy-genre:Electronica"},
     kSong,
     "/live.mp3",
     "radio lorvane loopback jazz and mor... electronic...\n'Song'",
     " Audio format is MP3 "},
    {"ShortHeadersKeepTheirBlank",
     "audio/mpeg",
     "tone440_10s.mp3",
     {"icy-name: Lorvane FM", "icy-genre: Jazz"},
     kSong,
     "/live.mp3",
     " lorvane fm  jazz\n'Song'",
     " Audio format is MP3 "},
    {"LongNameLosesItsBlank",
     "audio/mpeg",
     "tone440_10s.mp3",
     {"icy-name: Radio Lorvane Loopback Jazz And Mor"},
     kSong,
     "/live.mp3",
     "radio lorvane loopback jazz and mo...\n'Song'",
     " Audio format is MP3 "},
    {"StationAddressWithoutName",
     "audio/mpeg",
     "tone440_10s.mp3",
     {"icy-url:  HTTP://127.0.0.1/Station  ", "icy-genre:Jazz"},
     kSong,
     "/live.mp3",
     "http://127.0.0.1/station\n'Song'",
     " Audio format is MP3 "},
    {"StreamUrlWhenNothingElse",
     "audio/mpeg",
     "tone440_10s.mp3",
     {},
     kSong,
     "/x.mp3",
     "{url}\n'Song'",
     " Audio format is MP3 "},
    {"LongStreamUrlCut",
     "audio/mpeg",
     "tone440_10s.mp3",
     {},
     kSong,
     "/an/address/long/enough/to/be/cut.mp3",
     "{url50}...\n'Song'",
     " Audio format is MP3 "},
    {"DescriptionWhenNoTitle",
     "audio/mpeg",
     "tone440_10s.mp3",
     {kName, "icy-description:Live From The Loopback"},
     "StreamUrl='';",
     "/live.mp3",
     "lorvane fm\nlive from the loopback",
     " Audio format is MP3 "},
    {"LongDescriptionCut",
     "audio/mpeg",
     "tone440_10s.mp3",
     {kName, "icy-description:Live from the loopback of this machine, day and night"},
     "StreamUrl='';",
     "/live.mp3",
     "lorvane fm\nlive from the loopback of this machine, day and ni...",
     " Audio format is MP3 "},
    {"QuotesOfTheTitleKept",
     "audio/mpeg",
     "tone440_10s.mp3",
     {kName},
     "StreamTitle='Say \"hi\" to O'Neil';StreamUrl='';",
     "/live.mp3",
     "lorvane fm\n'Say \"hi\" to O'Neil'",
     " Audio format is MP3 "},
    {"TitleWithoutSemicolonIsNone",
     "audio/mpeg",
     "tone440_10s.mp3",
     {kName, "icy-description:Fallback"},
     "StreamTitle='Lost'",
     "/live.mp3",
     "lorvane fm\nfallback",
     " Audio format is MP3 "},
    {"AacShowsTheHeadersOnce",
     "audio/aac",
     "tone440_48k_10s.aac",
     {"icy-name:Lorvane AAC", "icy-genre:Jazz", "icy-description:Headers only"},
     "",
     "/live",
     "lorvane aac jazz\nheaders only",
     " Audio format is AAC "},
    {"OpusShowsTheHeadersOnce",
     "audio/ogg",
     "tone440_mono_10s.opus",
     {"icy-name:Lorvane Opus", "icy-description:Headers only",
      "ice-audio-info:ice-channels=1;ice-samplerate=48000"},
     "",
     "/live",
     "lorvane opus\nheaders only",
     " Audio format is OPUSice-channels=1 ice-samplerate=48000 "},
};

class Panel : public ::testing::TestWithParam<PanelCase> {};

TEST_P(Panel, ShowsWhatTheStationSends) {
    LORVANE_REQUIRE_ENV("LORVANE_TEST_ENV");
    const PanelCase& row = GetParam();
    // An empty `icy` has to become an empty list; a list holding one empty string would still be a
    // block.
    const std::vector<std::string> blocks =
        row.icy.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.icy};
    // The routes are a JSON object with the path as its key. The station is declared before the
    // window, so it is destroyed after it and still answers while the window closes.
    testenv::FakeHttpServer station(
        R"({)" + Json(row.path) + ": " +
        StationRoute(row.contentType, row.fixture, row.headers, blocks) + "}");
    ASSERT_GT(station.Port(), 0);
    AppFolder folder;
    StartedWindow started(folder);
    tlorvanefo& w = started.window();
    const std::string url = station.Url(row.path);
    const std::string hostAndPath = url.substr(url.find("//") + 2);
    // The port is known only at run time, so the table holds placeholders. "{url}" does not match
    // inside "{url50}" because of the closing brace, so neither replacement disturbs the other.
    const std::string expected = Replaced(
        Replaced(row.expected, "{url50}", hostAndPath.substr(0, 50)), "{url}", hostAndPath);
    if (row.expected.find("{url50}") != std::string::npos) {
        ASSERT_GT(hostAndPath.size(), 50u) << "the URL is too short to be cut";
    }

    ASSERT_TRUE(StartPlaying(w, url));
    // Read without waiting: the hint must already be there when Start has succeeded, not after a
    // timer run.
    EXPECT_EQ(w.typurl->toolTip().toStdString(), row.hint);
    if (row.icy.empty()) {
        // Without ICY text the panel is built once, at Start.
        EXPECT_EQ(PanelOf(w), expected);
        EXPECT_FALSE(w.ttimer1->isActive());
    } else {
        // This has to come before WaitFor, which lets the timers run and so replaces this first
        // text.
        EXPECT_EQ(PanelOf(w), "Playing " + url) << "before the ICY timer's first run";
        // The result is ignored on purpose: after a timeout the comparison below fails and prints
        // the text the panel really had.
        WaitFor([&] { return PanelOf(w) == expected; }, 10s);
        EXPECT_EQ(PanelOf(w), expected);
    }
    // No row gives a picture address; some send an empty StreamUrl, which must not open the box
    // either.
    EXPECT_TRUE(w.PimgPreview->isHidden());
}

INSTANTIATE_TEST_SUITE_P(Stations, Panel, ::testing::ValuesIn(kPanelCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- A title changed while the stream plays.

TEST(IcyTitle, ChangedOnTheServerReachesThePanelAtTheNextTimerRun) {
    LORVANE_REQUIRE_ENV("LORVANE_TEST_ENV");
    const std::string mount = "/info-title.mp3";
    testenv::IcecastSource source(mount, testenv::IcecastSource::Format::Mp3, 440.0, 0);
    // The mount has to be live before its title is set and before the window connects to it.
    ASSERT_TRUE(source.WaitUntilLive());
    ASSERT_TRUE(testenv::SetIcecastTitle(mount, "First Song"));
    AppFolder folder;
    StartedWindow started(folder);
    tlorvanefo& w = started.window();
    const std::string url = source.Url();
    ASSERT_TRUE(StartPlaying(w, url));
    // Icecast answers the probe without station headers: the URL is the first line.
    const std::string lines = url.substr(url.find("//") + 2) + "\n";
    ASSERT_TRUE(WaitFor([&] { return PanelOf(w) == lines + "'First Song'"; }, 10s)) << PanelOf(w);

    int timerRuns = 0;
    // Counts the window's own ICY timer, so the delay below is measured in timer runs and does not
    // depend on the timer's interval.
    QObject::connect(w.ttimer1, &QTimer::timeout, [&] { ++timerRuns; });
    ASSERT_TRUE(testenv::SetIcecastTitle(mount, "Second Song"));
    // The new title reaches the decoder once the audio before it has been played.
    int runsWhenDecoded = -1;
    // The condition is evaluated again and again while the window runs. Besides comparing the
    // panel it notes the timer count at the moment the decoder first has the new title.
    const bool shown = WaitFor(
        [&] {
            const char* text = nullptr;
            // The test for a negative value keeps the first sighting; later evaluations must not
            // move it, or the delay would look shorter than it was.
            if (runsWhenDecoded < 0 &&
                FlatGetIcyText(w.currentPlayer, w.currentInput, &text) >= 0 && text != nullptr &&
                std::string(text).find("Second Song") != std::string::npos) {
                runsWhenDecoded = timerRuns;
            }
            return PanelOf(w) == lines + "'Second Song'";
        },
        20s);
    ASSERT_TRUE(shown) << PanelOf(w);
    // Without a sighting the value is still -1 and the difference below would say nothing about
    // the delay.
    ASSERT_GE(runsWhenDecoded, 0);
    // If the decoder had the title at count 7, the panel may follow at 7 or 8, but 9 fails.
    EXPECT_LE(timerRuns - runsWhenDecoded, 1) << "the panel lagged the decoder's text";
}

// ---- The station picture.

const QColor kPictureColour(0, 160, 0);

// The colour at a point of the picture box as painted: the picture under its faint veil.
QColor PaintedAt(PaintBox* box, QPoint at) {
    return box->grab().toImage().pixelColor(at);
}

// Allows 4 steps either way in each channel, so an expected 150 accepts 146 to 154. `where` names
// the spot in the message.
void ExpectNear(QColor actual, QColor expected, const char* where) {
    EXPECT_NEAR(actual.red(), expected.red(), 4) << where;
    EXPECT_NEAR(actual.green(), expected.green(), 4) << where;
    EXPECT_NEAR(actual.blue(), expected.blue(), 4) << where;
}

TEST(StationPicture, IsShownEnlargedAndRestored) {
    LORVANE_REQUIRE_ENV("LORVANE_TEST_ENV");
    QTemporaryDir files;
    const QString png = files.filePath(QStringLiteral("station.png"));
    ASSERT_TRUE(WritePng(StationPicture(QSize(64, 48), kPictureColour), png));
    PictureStation station(PngRoute(png));
    AppFolder folder;
    StartedWindow started(folder);
    tlorvanefo& w = started.window();
    // Shows the wave strip, whose column waveX is used below to see whether drawing rests or goes
    // on.
    ASSERT_TRUE(playertest::ClickMenu(w, {QStringLiteral("showwav")}));

    ASSERT_TRUE(StartPlaying(w, station.Url()));
    ASSERT_TRUE(WaitFor([&] { return w.PimgPreview->isVisible(); }, 10s)) << PanelOf(w);
    const std::string indent(10, ' ');
    // With a picture both lines start with ten blanks; PictureNotHad expects the same two lines
    // without them.
    EXPECT_EQ(PanelOf(w), indent + "lorvane fm\n" + indent + "'Picture Show'");
    EXPECT_TRUE(w.pictureLoaded);
    // Has to stop the test on failure, because the next line dereferences the optional.
    ASSERT_TRUE(w.stationPicture.has_value());
    // The picture is kept in its own size; scaling to the box happens when it is painted.
    EXPECT_EQ(w.stationPicture->size(), QSize(64, 48));
    // The box covers the left end of the panel: its side is the panel's height.
    const QRect square(w.infopanel->x(), w.infopanel->y(), w.infopanel->height(),
                       w.infopanel->height());
    EXPECT_EQ(w.PimgPreview->geometry(), square);
    // Scaled to the box under a grey veil of one eighth, with a faint amber border.
    ExpectNear(PaintedAt(w.PimgPreview, QPoint(3, 3)), QColor(10, 150, 10), "picture");
    // Subtracting the corner turns the centre into the box's own coordinates. The veil leaves 7/8
    // of a colour and adds 10: green 160 gives 140 + 10 = 150 above, and 255 gives about 223 + 10
    // = 233 here.
    ExpectNear(PaintedAt(w.PimgPreview, square.center() - square.topLeft()), QColor(233, 233, 233),
               "disc");
    // The veiled picture has a red of about 10, so more than 30 at the left edge must come from
    // the border.
    EXPECT_GT(PaintedAt(w.PimgPreview, QPoint(0, square.height() / 2)).red(), 30) << "border";

    // A press alone does nothing; a click enlarges the picture over the window.
    const QPoint position = w.pos();
    QTest::mousePress(w.PimgPreview, Qt::LeftButton);
    // The tag tells the state of the box: 0 in its place on the panel, 1 enlarged.
    EXPECT_EQ(w.PimgPreview->tag(), 0);
    QTest::mouseRelease(w.PimgPreview, Qt::LeftButton);
    EXPECT_EQ(w.PimgPreview->tag(), 1);
    EXPECT_TRUE(w.menuBar()->isHidden());
    EXPECT_EQ(w.PimgPreview->geometry(), QRect(0, 0, w.width(), w.height() + 2));
    // Meters and wave rest while it is enlarged.
    const int column = w.waveX;
    const double level = w.vuLeft->value();
    // Runs the event loop for half a second, so a meter or wave timer that still drew would change
    // the values saved above.
    playertest::Pump(500ms);
    EXPECT_EQ(w.waveX, column);
    EXPECT_EQ(w.vuLeft->value(), level);

    Click(w.PimgPreview);
    EXPECT_EQ(w.PimgPreview->tag(), 0);
    EXPECT_FALSE(w.menuBar()->isHidden());
    EXPECT_EQ(w.PimgPreview->geometry(), square);
    EXPECT_EQ(w.pos(), position);
    // Equal limits mean the window's size is locked again after the enlarged view.
    EXPECT_EQ(w.maximumSize(), w.minimumSize());
    EXPECT_TRUE(WaitFor([&] { return w.waveX > column; }, 2s)) << "the wave did not go on";

    // Over the whole screen, and Stop ends the enlarged view too.
    ASSERT_TRUE(playertest::ClickMenu(w, {QStringLiteral("config"), QStringLiteral("fullscreen")}));
    EXPECT_EQ(w.edfullscreen->value(), 1);
    // Taken after the menu click and before the enlarging, as the size Stop has to bring back.
    const QSize fixed = w.size();
    Click(w.PimgPreview);
    const QRect screen = w.screen()->geometry();
    // The enlarged window starts 20 pixels below the top and is 50 lower than the screen: 750 high
    // on a screen of 800.
    EXPECT_EQ(QRect(w.pos(), w.size()), QRect(0, 20, screen.width(), screen.height() - 50));
    EXPECT_EQ(w.PimgPreview->geometry(), QRect(0, 0, w.width(), w.height() + 2));
    Click(w.btnStop);
    EXPECT_EQ(w.PimgPreview->tag(), 0);
    EXPECT_TRUE(w.PimgPreview->isHidden());
    EXPECT_FALSE(w.menuBar()->isHidden());
    EXPECT_EQ(w.size(), fixed);
    EXPECT_EQ(w.pos(), position);
    // Counted over the whole test, through both enlargements and the timer runs between them.
    EXPECT_EQ(station.PictureRequests(), 1) << "the same ICY text fetched the picture again";
}

struct PictureFailure {
    const char* name;
    // The picture server's answer; the address when not the picture server's.
    std::string route;
    // Replaces the address of the picture in the station's metadata; empty keeps the picture
    // server's own.
    std::string address;
    // Tells an address the window never asked for from an answer it fetched and then rejected.
    bool requested; // the window asked the picture server
};

void PrintTo(const PictureFailure& row, std::ostream* out) {
    *out << row.name;
}

class PictureNotHad : public ::testing::TestWithParam<PictureFailure> {};

TEST_P(PictureNotHad, LeavesTheBoxHiddenAndTheTextWithoutIndent) {
    LORVANE_REQUIRE_ENV("LORVANE_TEST_ENV");
    const PictureFailure& row = GetParam();
    QTemporaryDir files;
    const QString png = files.filePath(QStringLiteral("station.png"));
    ASSERT_TRUE(WritePng(StationPicture(QSize(64, 48), kPictureColour), png));
    // A picture followed by more than a station picture may have.
    const QString oversized = files.filePath(QStringLiteral("oversized.png"));
    {
        // The block ends the life of both files, which closes them and writes out buffered data
        // before the station serves the path.
        QFile big(oversized);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        QFile picture(png);
        ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
        big.write(picture.readAll());
        // Adds 17 × 1,048,576 = 17,825,792 zero bytes. The file still begins with a complete PNG,
        // so its size is what sets it apart from a picture that would be shown.
        big.write(QByteArray(17 << 20, '\0'));
    }
    // The paths exist only once the temporary folder does, so the table's routes carry
    // placeholders that are filled in here.
    const std::string route = Replaced(Replaced(row.route, "{png}", png.toStdString()),
                                       "{oversized}", oversized.toStdString());
    PictureStation station(route, Replaced(row.address, "{png}", png.toStdString()));
    AppFolder folder;
    StartedWindow started(folder);
    tlorvanefo& w = started.window();

    ASSERT_TRUE(StartPlaying(w, station.Url()));
    // An indented text would not match, so this also waits for the panel to settle on the layout
    // without a picture.
    ASSERT_TRUE(WaitFor([&] { return PanelOf(w) == "lorvane fm\n'Picture Show'"; }, 10s))
        << PanelOf(w);
    EXPECT_TRUE(w.PimgPreview->isHidden());
    EXPECT_FALSE(w.pictureLoaded);
    // Checked after the title has appeared, when the ICY text with the picture's address has been
    // handled.
    EXPECT_EQ(station.PictureRequests() > 0, row.requested);
}

// In the FileAddress row the server offers a good picture and the file exists too, so the kind of
// address is the reason that nothing is shown or requested.
INSTANTIATE_TEST_SUITE_P(
    Addresses, PictureNotHad,
    ::testing::Values(
        PictureFailure{"NotFound", R"({"status_line": "HTTP/1.1 404 Not Found"})", "", true},
        PictureFailure{"NoPicture",
                       R"({"headers": [["Content-Type", "image/png"]], "content_length": true,
                           "body_text": "this is no picture at all"})",
                       "", true},
        PictureFailure{"Oversized", PngRoute(QStringLiteral("{oversized}")), "", true},
        PictureFailure{"FileAddress", PngRoute(QStringLiteral("{png}")), "file://{png}", false}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
