// Start-up: the font scale from the screen that shows the window, the menu marks from the
// saved settings, the real program without any audio library, and the handler guard.

#include <QAction>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QSettings>
#include <gtest/gtest.h>
#include <regex>
#include <unistd.h>

#include "layout_math.h"
#include "support/test_env.h"
#include "support/window_harness.h"

using playertest::AppFolder;
using playertest::StartedWindow;

namespace {

using namespace std::chrono_literals;

// Splits a slash-separated menu path into the list that menuItem() and ClickMenu() take:
// "config/style/carbonstyle" becomes three steps, "showgrid" just one.
QStringList Path(const char* path) {
    return QString::fromUtf8(path).split(QLatin1Char('/'));
}

// The item is dereferenced at once, so the path has to name an item the menu really has.
bool Checked(tlorvanefo& w, const char* path) {
    return w.menuItem(Path(path))->isChecked();
}

// The function returns void because ASSERT_TRUE needs that. A failed open ends only this helper,
// with the failure recorded, and the caller runs on. The file is closed on return, so a window or
// child process started afterwards reads it whole.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// ---- The font scale

// An offscreen screen configuration with these screens.
QByteArray ScreenConfiguration(const std::vector<QRect>& screens) {
    // Equal logical and base DPI in each entry leave the toolkit's own scaling at 1, so the
    // screens differ in geometry alone.
    QByteArray json = R"({"screens":[)";
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const QRect& r = screens[i];
        // The comma goes before every entry but the first, since JSON allows none after the last.
        // A second screen QRect(1024, 0, 2560, 1440) is named s1 with x 1024 and height 1440.
        json += (i > 0 ? "," : "") +
                QStringLiteral(R"({"name":"s%1","x":%2,"y":%3,"width":%4,"height":%5,)"
                               R"("logicalDpi":96,"logicalBaseDpi":96})")
                    .arg(i)
                    .arg(r.x())
                    .arg(r.y())
                    .arg(r.width())
                    .arg(r.height())
                    .toUtf8();
    }
    return json + "]}";
}

// Has to stay equal to the suite and case name of the test below: the parent starts its children
// by this name.
constexpr const char* kScaleCase =
    "WindowScale.FontScaleFollowsTheHeightOfTheScreenThatShowsTheWindow";

// What a child reports of its started window.
struct ScaleReport {
    // The -1 values remain when a child printed no report. The pattern in ReadReport() takes
    // digits only, so a parsed report cannot look like this.
    int fontScale = -1;
    int width = -1;
    int screenHeight = -1;
};

ScaleReport ReadReport(const std::string& output) {
    std::smatch found;
    // Searches rather than matches the whole text, because the log also holds the test framework's
    // own output. The pattern must follow the printf format in the child branch of the test.
    if (!std::regex_search(output, found,
                           std::regex(R"(fontScale=(\d+) width=(\d+) screen=(\d+))"))) {
        return {};
    }
    return {std::stoi(found[1]), std::stoi(found[2]), std::stoi(found[3])};
}

// One window start in a child process with its own offscreen screens.
class ScaledStart {
public:
    // Writes the files first, as the child reads them while it starts, and returns without
    // waiting. Several children can therefore run side by side until Report() collects each one.
    ScaledStart(const std::vector<QRect>& screens, const QByteArray& stateFile = {}) {
        WriteFile(folder_.file(QStringLiteral("screens.json")), ScreenConfiguration(screens));
        if (!stateFile.isEmpty()) {
            WriteFile(folder_.file(QStringLiteral("lorvane.ini")), stateFile);
        }
        const std::string configuration =
            folder_.file(QStringLiteral("screens.json")).toStdString();
        // The child learns its screens from the platform argument and its folder from
        // LORVANE_TEST_APP_FOLDER, which the child branch of the test reads back.
        pid_ = playertest::StartProgram(
            playertest::ChildCaseRun(kScaleCase,
                                     {"QT_QPA_PLATFORM=offscreen:configfile=" + configuration,
                                      "LORVANE_TEST_APP_FOLDER=" + folder_.path().toStdString()}),
            output());
    }
    ScaleReport Report() {
        // A child that never started has no process to wait for and counts as status -1, which
        // fails the check below. EXPECT is used because a function that returns a value cannot use
        // ASSERT; the report is then read from whatever the log holds.
        const int status = pid_ > 0 ? playertest::WaitProgram(pid_, 60s) : -1;
        EXPECT_EQ(status, 0) << playertest::ReadText(output());
        return ReadReport(playertest::ReadText(output()));
    }

private:
    // The log lies in the object's own folder, so children running at the same time do not mix
    // their output.
    std::string output() const { return folder_.file(QStringLiteral("child.log")).toStdString(); }
    AppFolder folder_;
    int pid_ = -1;
};

TEST(WindowScale, FontScaleFollowsTheHeightOfTheScreenThatShowsTheWindow) {
    LORVANE_REQUIRE_ENV("LORVANE_PROBE_ADDRESSES");
    // The same case runs in two roles. A child starts one window, prints its measurements and
    // returns here; without the return it would start children of its own.
    if (playertest::InChildCase()) {
        StartedWindow started(QString::fromLocal8Bit(std::getenv("LORVANE_TEST_APP_FOLDER")));
        tlorvanefo& w = started.window();
        ASSERT_TRUE(w.startedUp);
        std::printf("fontScale=%d width=%d screen=%d\n", w.fontScale, w.width(),
                    w.screen()->geometry().height());
        return;
    }
    struct Row {
        int height;
        int fontScale;
    };
    const Row rows[] = {{600, 9},   {700, 10},  {768, 12},  {900, 14}, {1024, 15},
                        {1080, 16}, {1200, 18}, {1440, 22}, {2160, 32}};
    // Holds pointers, so a growing vector never moves an object that owns a folder and a running
    // child.
    std::vector<std::unique_ptr<ScaledStart>> starts;
    for (const Row& row : rows) {
        // Each screen is 16:9 in whole numbers, so a height of 768 gives a width of 1365. All
        // children are started before the first report is awaited, which keeps the total time near
        // that of the slowest.
        starts.push_back(std::make_unique<ScaledStart>(
            std::vector<QRect>{QRect(0, 0, row.height * 16 / 9, row.height)}));
    }
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE("screen height " + std::to_string(rows[i].height));
        // For the 1080 row the font scale is 16 and the width 346 * 16 / 11 = 503.27, rounded to
        // 503. At scale 11 the window would have its design width of 346.
        const ScaleReport report = starts[i]->Report();
        EXPECT_EQ(report.screenHeight, rows[i].height);
        EXPECT_EQ(report.fontScale, rows[i].fontScale);
        // The scale reaches the window: its fixed width is the design width scaled.
        EXPECT_EQ(report.width, RoundHalfEven(346.0 * rows[i].fontScale / 11.0));
    }

    // Of two monitors, the one that holds the window counts.
    const std::vector<QRect> two{QRect(0, 0, 1024, 768), QRect(1024, 0, 2560, 1440)};
    // The second screen begins at x = 1024, so a saved x of 100 puts the window on the 768 screen
    // and 1500 puts it on the 1440 one. The expected scales, 12 and 22, are those of the same
    // heights in the table above.
    ScaledStart onFirst(two, "[lorvanefo]\nx=100\ny=100\n");
    ScaledStart onSecond(two, "[lorvanefo]\nx=1500\ny=100\n");
    EXPECT_EQ(onFirst.Report().fontScale, 12);
    const ScaleReport second = onSecond.Report();
    EXPECT_EQ(second.screenHeight, 1440);
    EXPECT_EQ(second.fontScale, 22);
}

// ---- The menu marks from the saved settings

struct SavedSettings {
    const char* name;
    // The raw text of lorvane.ini; an empty string still writes a file, one without settings.
    const char* stateFile;
    // Menu paths as Path() splits them. A row lists only the items it is about, so an item in
    // neither list is not checked.
    std::vector<const char*> checked;
    std::vector<const char*> unchecked;
    // The number kept by the field, not the style in effect: the row with 5 expects 5 here while
    // the menu marks lorvanestyle.
    int style; // edstyle after the start
    const char* station;
};

const SavedSettings kSavedSettings[] = {
    {"design",
     "",
     {"config/style/lorvanestyle", "config/recformat/wavformat", "config/devices/-1"},
     {"showwav", "showgrid", "config/playaf", "config/fullscreen", "config/style/carbonstyle",
      "config/style/silverstyle", "config/recformat/oggformat"},
     0,
     "Lorvane"},
    {"options on",
     "[showwave]\nvalue=true\n[showgrid]\nvalue=true\n[runselect]\nvalue=true\n"
     "[edfullscreen]\nvalue=1\n[eurlname]\nvalue=Radio Eins\n",
     {"showwav", "showgrid", "config/playaf", "config/fullscreen"},
     {},
     0,
     "Radio Eins"},
    {"full screen by any other number",
     "[edfullscreen]\nvalue=7\n",
     {"config/fullscreen"},
     {},
     0,
     "Lorvane"},
    {"carbon",
     "[edstyle]\nvalue=1\n",
     {"config/style/carbonstyle"},
     {"config/style/lorvanestyle", "config/style/silverstyle"},
     1,
     "Lorvane"},
    {"silver",
     "[edstyle]\nvalue=2\n",
     {"config/style/silverstyle"},
     {"config/style/lorvanestyle", "config/style/carbonstyle"},
     2,
     "Lorvane"},
    {"no such style",
     "[edstyle]\nvalue=5\n",
     {"config/style/lorvanestyle"},
     {"config/style/carbonstyle", "config/style/silverstyle"},
     5,
     "Lorvane"},
    {"OGG records",
     "[edrecformat]\nvalue=3\n",
     {"config/recformat/oggformat"},
     {"config/recformat/wavformat"},
     0,
     "Lorvane"},
};

TEST(WindowStartup, TheSavedSettingsSetTheMenuMarks) {
    LORVANE_REQUIRE_ENV("LORVANE_PROBE_ADDRESSES");
    for (const SavedSettings& row : kSavedSettings) {
        SCOPED_TRACE(row.name);
        // A new folder for each row, so the state that one window writes at its close cannot reach
        // the next row.
        AppFolder folder;
        // Has to come before the start, because the settings are read while the window starts.
        WriteFile(folder.file(QStringLiteral("lorvane.ini")), row.stateFile);
        StartedWindow started(folder);
        tlorvanefo& w = started.window();
        ASSERT_TRUE(w.startedUp);
        for (const char* item : row.checked) {
            EXPECT_TRUE(Checked(w, item)) << item;
        }
        for (const char* item : row.unchecked) {
            EXPECT_FALSE(Checked(w, item)) << item;
        }
        EXPECT_EQ(w.edstyle->value(), row.style);
        // Recordings are WAV files, whatever was saved.
        EXPECT_EQ(w.edrecformat->value(), 0);
        EXPECT_EQ(w.stationName.toStdString(), row.station);
        // The station name does not change the window's title: it stays the same in the row that
        // saves "Radio Eins".
        EXPECT_EQ(w.windowTitle().toStdString(), "Lorvane");
        EXPECT_EQ(w.appDir, folder.path());
        EXPECT_EQ(w.libPortAudio, folder.file(QStringLiteral("lib/libportaudio.so.2")));
        EXPECT_TRUE(w.soundTouchLoaded);
    }
}

// ---- No audio library at all

TEST(WindowStartup, WithoutAnyAudioLibraryTheProgramEndsSilentlyAndKeepsItsState) {
    AppFolder folder(AppFolder::Layout{false, true, true});
    const QString program = folder.installProgram();
    // The system's libraries are shadowed by a PortAudio whose initialisation fails: under
    // the names of mpg123 and fdk-aac it lacks their entry points and does not load.
    const AppFolder shadow(AppFolder::Layout{false, false, false});
    // The loader searches LD_LIBRARY_PATH before the system's folders, so these links are found
    // first under the names the program asks for.
    for (const char* name :
         {"libportaudio.so.2", "libmpg123.so.0", "libfdk-aac-2.so", "libfdk-aac.so.2"}) {
        ASSERT_TRUE(QFile::link(QStringLiteral(LORVANE_FAILING_PORTAUDIO),
                                shadow.file(QLatin1String(name))));
    }
    WriteFile(folder.file(QStringLiteral("lorvane.ini")),
              "[historyfn]\nvalue=http://127.0.0.1:9/kept.mp3\n[edrecformat]\nvalue=3\n");
    // The child's working folder differs from the program's folder, so a state file placed
    // relative to the working folder would show up here.
    const AppFolder elsewhere(AppFolder::Layout{false, false, false});
    const std::string log = elsewhere.file(QStringLiteral("program.log")).toStdString();
    const int pid = playertest::StartProgram(
        {{program.toStdString()},
         {"QT_QPA_PLATFORM=offscreen", "LD_LIBRARY_PATH=" + shadow.path().toStdString(),
          // Nothing is probed: the program ends before its reachability check.
          "LORVANE_PROBE_ADDRESSES=127.0.0.1:9"},
         elsewhere.path().toStdString()},
        log);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(playertest::WaitProgram(pid, 30s), 0) << playertest::ReadText(log);
    // No message anywhere: the window's guard would have written one.
    EXPECT_EQ(playertest::ReadText(log).find("lorvane:"), std::string::npos)
        << playertest::ReadText(log);

    // The state file was written by the close, next to the program, and start-up stopped
    // before it set the record format back to WAV.
    QSettings saved(folder.file(QStringLiteral("lorvane.ini")), QSettings::IniFormat);
    EXPECT_EQ(saved.value(QStringLiteral("historyfn/value")).toString().toStdString(),
              "http://127.0.0.1:9/kept.mp3");
    EXPECT_EQ(saved.value(QStringLiteral("edrecformat/value")).toInt(), 3);
    // The file written above held neither this key nor the row count, so finding both shows that
    // the close wrote the state.
    EXPECT_TRUE(saved.contains(QStringLiteral("lorvanefo/x")));
    EXPECT_TRUE(saved.contains(QStringLiteral("griddisp/rowcount")));
    EXPECT_FALSE(QFile::exists(elsewhere.file(QStringLiteral("lorvane.ini"))));
}

// ---- The handler guard

// The process's standard error while it lives, kept in a file.
class StderrCapture {
public:
    // file_ is built from folder_, so folder_ has to stay declared before it.
    StderrCapture() : file_(folder_.file(QStringLiteral("stderr")).toStdString()) {
        // Text still buffered belongs to the old target and must leave before descriptor 2
        // changes.
        std::fflush(stderr);
        saved_ = dup(2);
        FILE* into = std::fopen(file_.c_str(), "w");
        // Redirects the descriptor itself, so output that bypasses stdio is caught too. Descriptor
        // 2 keeps the file open after the stream is closed.
        dup2(fileno(into), 2);
        std::fclose(into);
    }
    ~StderrCapture() { Restore(); }
    // Ends the capture before reading; anything written to standard error later goes to the
    // original target.
    std::string Text() {
        Restore();
        return playertest::ReadText(file_);
    }

private:
    void Restore() {
        // saved_ doubles as the flag for a running capture. After Text() it is -1, so the
        // destructor does nothing more.
        if (saved_ >= 0) {
            // Flushed while descriptor 2 still leads to the file, or the last buffered text would
            // go to the restored target.
            std::fflush(stderr);
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
        }
    }
    AppFolder folder_{AppFolder::Layout{false, false, false}};
    std::string file_;
    int saved_ = -1;
};

TEST(WindowStartup, AnErrorInAHandlerIsShownAndTheWindowGoesOn) {
    LORVANE_REQUIRE_ENV("LORVANE_PROBE_ADDRESSES");
    AppFolder folder;
    // A playlist too large to import: the import ends with an error before the grid changes.
    const QString huge = folder.file(QStringLiteral("m3u/huge.m3u"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 17 << 20 is 17825792 bytes, set by size alone without writing any content. The block
        // closes the file before the import opens it.
        ASSERT_TRUE(file.resize(17 << 20));
    }
    WriteFile(folder.file(QStringLiteral("m3u/good.m3u")),
              "#EXTINF:-1,Good ; Pop\nhttp://127.0.0.1:9/good.mp3\n");
    StartedWindow started(folder);
    tlorvanefo& w = started.window();
    ASSERT_TRUE(w.startedUp);
    ASSERT_TRUE(playertest::ClickMenu(w, Path("showgrid")));

    std::string error;
    {
        StderrCapture capture;
        // The answer is set up before the click, because the click is what opens the dialog.
        playertest::AnswerNextFileDialog(huge);
        ASSERT_TRUE(playertest::ClickMenu(w, Path("config/m3u")));
        // Read inside the block, so standard error is back in place before the checks below can
        // report.
        error = capture.Text();
    }
    ASSERT_TRUE(w.messagedlg->isVisible()) << "the window has ended or hidden the error";
    const std::string shown = w.messagedlg->value().toStdString();
    EXPECT_NE(shown.find("huge.m3u"), std::string::npos) << shown;
    // Among whatever else the toolkit writes there.
    EXPECT_NE(error.find("lorvane: " + shown + "\n"), std::string::npos) << error;
    EXPECT_EQ(w.messagedlg->fontColor(), QColor(Qt::red));
    EXPECT_EQ(w.bno->text().toStdString(), "OK");
    EXPECT_TRUE(w.byes->isHidden());
    // Six rows is the grid's design size, so the failed import left it as it was.
    EXPECT_EQ(w.griddisp->rowCount(), 6);
    playertest::SaveScreenshot(w, QStringLiteral("guard-message"));

    // The window goes on: OK closes the box and the next import works.
    playertest::Click(w.bno);
    EXPECT_FALSE(w.messagedlg->isVisible());
    playertest::AnswerNextFileDialog(folder.file(QStringLiteral("m3u/good.m3u")));
    ASSERT_TRUE(playertest::ClickMenu(w, Path("config/m3u")));
    // The list has one entry, and it replaces the six blank rows instead of joining them.
    ASSERT_EQ(w.griddisp->rowCount(), 1);
    // The title "Good ; Pop" is split at the semicolon and the blank before it is dropped.
    EXPECT_EQ(w.griddisp->cell(0, 0).toStdString(), "Good");
    EXPECT_FALSE(w.messagedlg->isVisible());
}

} // namespace
