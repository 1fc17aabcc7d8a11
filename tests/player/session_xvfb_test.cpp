// The real program on a real X server (Xvfb) as a user meets it from one session to the
// next: a URL typed into the field and played with Start (no Enter) is the one the next
// start shows; a session ended by a signal (a logout, a `kill`, the terminal) during a
// recording leaves a whole WAV file and the state file, as a close does.

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <csignal>
#include <cstring>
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
constexpr int kRecordX = 72, kRecordY = 119;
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

// A display, a sink that hears what the program plays and a folder with the program.
struct SessionRig {
    XvfbDisplay display{1280, 800};
    testenv::CaptureSink sink;
    AppFolder folder;
    std::string log = folder.file(QStringLiteral("program.log")).toStdString();
    SessionRig() { folder.installProgram(); }
    bool Ok() const { return display.Ok() && sink.Ok(); }
};

QString SavedUrl(const AppFolder& folder) {
    QSettings saved(folder.file(QStringLiteral("lorvane.ini")), QSettings::IniFormat);
    return saved.value(QStringLiteral("historyfn/value")).toString();
}

TEST(SessionOnX11, AUrlTypedAndPlayedWithStartIsTheOneTheNextStartShows) {
    LORVANE_REQUIRE_ENV("LORVANE_ICECAST_PORT");
    REQUIRE_XVFB_TOOLS();
    SessionRig rig;
    ASSERT_TRUE(rig.Ok());
    const XvfbDisplay& display = rig.display;
    const testenv::CaptureSink& sink = rig.sink;
    const AppFolder& folder = rig.folder;
    const std::string& log = rig.log;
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

// The records folder's one WAV file ("" while there is none).
QString OnlyRecord(const AppFolder& folder) {
    const QStringList files =
        QDir(folder.file(QStringLiteral("records"))).entryList({QStringLiteral("*.wav")});
    return files.size() == 1 ? folder.file(QStringLiteral("records/") + files.front()) : QString();
}

std::uint32_t LittleEndian32(const QByteArray& bytes, qsizetype at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.constData() + at, 4);
    return value;
}

struct EndingSignal {
    const char* name;
    int number;
};

void PrintTo(const EndingSignal& ending, std::ostream* out) {
    *out << ending.name;
}

class SessionEndedBySignal : public testing::TestWithParam<EndingSignal> {};

TEST_P(SessionEndedBySignal, FinishesTheRecordingAndWritesTheStateFile) {
    LORVANE_REQUIRE_ENV("LORVANE_ICECAST_PORT");
    REQUIRE_XVFB_TOOLS();
    SessionRig rig;
    ASSERT_TRUE(rig.Ok());
    const XvfbDisplay& display = rig.display;
    const AppFolder& folder = rig.folder;
    const std::string url = testenv::IcecastUrl("/tone.mp3");
    {
        QFile state(folder.file(QStringLiteral("lorvane.ini")));
        ASSERT_TRUE(state.open(QIODevice::WriteOnly));
        state.write(("[historyfn]\nvalue=" + url + "\n").c_str());
    }
    const std::string& log = rig.log;
    RunningProgram program(display, folder, log);
    ASSERT_TRUE(program.Shown()) << playertest::ReadText(log);
    ASSERT_TRUE(program.Click(kRecordX, kRecordY));
    ASSERT_TRUE(program.Click(kStartX, kStartY));
    // Some 0.6 s of sound in the file.
    QString record;
    ASSERT_TRUE(playertest::WaitFor(
        [&] {
            record = OnlyRecord(folder);
            return !record.isEmpty() && QFileInfo(record).size() > 100000;
        },
        20s))
        << playertest::ReadText(log);
    QFile::remove(folder.file(QStringLiteral("lorvane.ini")));

    ASSERT_EQ(kill(program.Pid(), GetParam().number), 0);
    // The program ends of itself, the file whole: its sizes match its length.
    EXPECT_EQ(program.WaitForEnd(30s), 0) << playertest::ReadText(log);
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_GT(bytes.size(), 100000);
    ASSERT_EQ(bytes.left(4), QByteArray("RIFF"));
    EXPECT_EQ(LittleEndian32(bytes, 4), static_cast<std::uint32_t>(bytes.size() - 8));
    const qsizetype data = bytes.indexOf("data", 12);
    ASSERT_GT(data, 0);
    EXPECT_EQ(LittleEndian32(bytes, data + 4), static_cast<std::uint32_t>(bytes.size() - data - 8));
    QSettings saved(folder.file(QStringLiteral("lorvane.ini")), QSettings::IniFormat);
    EXPECT_EQ(saved.value(QStringLiteral("historyfn/value")).toString().toStdString(), url);
    EXPECT_EQ(saved.childGroups().size(), 14);
}

const EndingSignal kEndingSignals[] = {
    {"SIGTERM", SIGTERM},
    {"SIGINT", SIGINT},
    {"SIGHUP", SIGHUP},
};

INSTANTIATE_TEST_SUITE_P(Signals, SessionEndedBySignal, testing::ValuesIn(kEndingSignals),
                         [](const testing::TestParamInfo<EndingSignal>& ending) {
                             return std::string(ending.param.name);
                         });

} // namespace
