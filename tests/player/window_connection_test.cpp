// The reachability check through the window, against loopback listeners that answer,
// refuse or never accept; and the about items, which open their pages in the first browser
// found, started from an argument vector without a shell; and the program's terminal
// through the start-up up to that check.

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <regex>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#include "browser.h"
#include "layout_math.h"
#include "support/scoped_env.h"
#include "support/test_env.h"
#include "support/window_harness.h"

using playertest::AppFolder;
using playertest::StartedWindow;

namespace {

using namespace std::chrono_literals;

// A loopback listener that answers every connection and counts them.
class AnsweringListener {
public:
    AnsweringListener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd_, 16) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "cannot listen on loopback";
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    ~AnsweringListener() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    int Port() const { return port_; }
    // The connections made since the last call.
    int Connections() {
        int count = 0;
        for (int accepted; (accepted = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            close(accepted);
            ++count;
        }
        return count;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

std::string Loopback(int port) {
    return "127.0.0.1:" + std::to_string(port);
}

// ---- Reachability

struct ProbeRow {
    const char* name;
    // The listeners in probe order: 'a' and 'b' answer, 'r' refuses, 'h' never accepts.
    const char* listeners;
    bool reachable;
    bool waitsForATimeOut;
};

const ProbeRow kProbeRows[] = {
    {"the first answers", "ab", true, false},
    {"a refused one is skipped at once", "ra", true, false},
    {"one that never accepts costs its time-out", "ha", true, true},
    {"all failing", "rh", false, true},
    {"none to try", "", false, false},
};

void PrintTo(const ProbeRow& row, std::ostream* out) {
    *out << row.name;
}

class WindowReachability : public testing::TestWithParam<ProbeRow> {};

TEST_P(WindowReachability, TheStartButtonChecksTheResolversInTurn) {
    LORVANE_REQUIRE_ENV("LORVANE_PROBE_ADDRESSES");
    const ProbeRow& row = GetParam();
    AppFolder folder;
    StartedWindow started(folder);
    tlorvanefo& w = started.window();
    ASSERT_TRUE(w.startedUp);
    ASSERT_FALSE(w.messagedlg->isVisible());

    AnsweringListener a;
    AnsweringListener b;
    testenv::HangingListener hanging;
    const int refused = testenv::RefusedPort();
    std::string addresses;
    for (const char* kind = row.listeners; *kind != '\0'; ++kind) {
        const int port = *kind == 'a'   ? a.Port()
                         : *kind == 'b' ? b.Port()
                         : *kind == 'h' ? hanging.Port()
                                        : refused;
        addresses += (addresses.empty() ? "" : ",") + Loopback(port);
    }
    playertest::ScopedEnv probe("LORVANE_PROBE_ADDRESSES", addresses.c_str());
    // A stream URL that is refused at once, so that a reachable check ends the road fast.
    w.historyfn->setValue(QString::fromStdString("http://" + Loopback(refused) + "/x.mp3"));

    QElapsedTimer clock;
    clock.start();
    playertest::Click(w.btnStart);
    const qint64 elapsed = clock.elapsed();

    EXPECT_EQ(a.Connections(), row.reachable ? 1 : 0);
    EXPECT_EQ(b.Connections(), 0) << "no address is tried after one that answered";
    // A connection that never completes waits out its 3 s, and only one of them is paid.
    if (row.waitsForATimeOut) {
        EXPECT_GE(elapsed, 2900);
        EXPECT_LT(elapsed, 5900);
    } else {
        EXPECT_LT(elapsed, 2900);
    }
    if (row.reachable) {
        EXPECT_FALSE(w.messagedlg->isVisible());
        // The road went on to the URL check.
        EXPECT_EQ(w.infopanel->value().toStdString(), "URL did not accessed");
    } else {
        ASSERT_TRUE(w.messagedlg->isVisible());
        EXPECT_EQ(w.messagedlg->value().toStdString(), "       No Internet connection...");
        EXPECT_EQ(w.messagedlg->fontColor(), QColor(Qt::red));
        EXPECT_EQ(w.messagedlg->y(), w.infopanel->y() + 5);
        EXPECT_EQ(w.bno->text().toStdString(), "OK");
        EXPECT_TRUE(w.bno->isVisible());
        EXPECT_FALSE(w.byes->isVisible());
        // The road stopped before the URL check.
        EXPECT_EQ(w.infopanel->value().toStdString(), "");
        EXPECT_TRUE(w.btnStart->isEnabled());
        playertest::Click(w.bno);
        EXPECT_FALSE(w.messagedlg->isVisible());
    }
}

INSTANTIATE_TEST_SUITE_P(Resolvers, WindowReachability, testing::ValuesIn(kProbeRows),
                         [](const testing::TestParamInfo<ProbeRow>& probe) {
                             return playertest::CaseName(probe.param.name);
                         });

TEST(WindowReachabilityAtStart, NoConnectionIsReportedAndStartUpCompletes) {
    LORVANE_REQUIRE_ENV("LORVANE_PROBE_ADDRESSES");
    playertest::ScopedEnv probe("LORVANE_PROBE_ADDRESSES",
                                Loopback(testenv::RefusedPort()).c_str());
    AppFolder folder;
    StartedWindow started(folder);
    tlorvanefo& w = started.window();
    EXPECT_TRUE(w.startedUp);
    ASSERT_TRUE(w.messagedlg->isVisible());
    EXPECT_EQ(w.messagedlg->value().toStdString(), "       No Internet connection...");
    EXPECT_EQ(w.messagedlg->y(), w.infopanel->y() + 5);
    // The box keeps its scaled design size for this short text.
    EXPECT_EQ(w.messagedlg->height(), RoundHalfEven(38 * 12 / 11.0));
    EXPECT_FALSE(w.byes->isVisible());
    EXPECT_EQ(w.bno->text().toStdString(), "OK");
    playertest::SaveScreenshot(w, QStringLiteral("no-internet"));
}

// ---- The URL check

// A server that answers the check's HEAD with header lines that never end holds the
// window no longer than the check's deadline: Start answers within it and says the URL
// did not answer, and the window is usable again.
TEST(WindowUrlCheck, HeaderLinesWithoutEndGiveWayToTheDeadline) {
    LORVANE_REQUIRE_ENV("LORVANE_PROBE_ADDRESSES");
    testenv::FakeHttpServer server(R"({"/endless.mp3": {"head": {
        "status_line": "HTTP/1.1 200 OK\r\n", "line_ending": "",
        "body_text": "X-Filler: 1234567\r\n", "body_forever": true,
        "rate_bytes_per_s": 1900}}})");
    ASSERT_NE(server.Port(), 0);
    AppFolder folder;
    StartedWindow started(folder);
    tlorvanefo& w = started.window();
    ASSERT_TRUE(w.startedUp);
    w.historyfn->setValue(QString::fromStdString(server.Url("/endless.mp3")));
    QElapsedTimer clock;
    clock.start();
    playertest::Click(w.btnStart);
    // About 10 s; without the deadline minutes (until libcurl's limit on header lines).
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_EQ(w.infopanel->value().toStdString(), "URL did not accessed");
    EXPECT_TRUE(w.btnStart->isEnabled());
}

// ---- The terminal

// The device table is built before the reachability check: once the program's check has
// reached its listener, the sound layers have been asked for every device. Their own
// diagnostics ("ALSA lib ... cannot find card", "jack server is not running") are kept off
// the terminal.
TEST(ProgramTerminal, AStartShowsNoneOfTheSoundLayersOwnDiagnostics) {
    AnsweringListener probe;
    ASSERT_NE(probe.Port(), 0);
    AppFolder folder;
    const QString program = folder.installProgram();
    const std::string log = folder.file(QStringLiteral("program.log")).toStdString();
    const int pid = playertest::StartProgram(
        {{program.toStdString()},
         {"QT_QPA_PLATFORM=offscreen", "LORVANE_PROBE_ADDRESSES=" + Loopback(probe.Port())},
         folder.path().toStdString()},
        log);
    ASSERT_GT(pid, 0);
    const bool probed = playertest::WaitFor([&] { return probe.Connections() > 0; }, 30s);
    playertest::EndProgram(pid);
    ASSERT_TRUE(probed) << playertest::ReadText(log);
    const std::string text = playertest::ReadText(log);
    for (const char* noise : {"ALSA lib", "jack", "Jack", "Cannot connect to server"}) {
        EXPECT_EQ(text.find(noise), std::string::npos) << noise << " in:\n" << text;
    }
}

// ---- The about items

// A fake browser in a folder that is the whole PATH: it appends its argument vector to a
// record, one line per run, the arguments separated by "|".
class FakeBrowser {
public:
    FakeBrowser() {
        QDir bin(bin_.path());
        EXPECT_TRUE(
            QFile::link(QStringLiteral("/usr/bin/which"), bin_.file(QStringLiteral("which"))));
        QFile script(bin_.file(QStringLiteral("xdg-open")));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nIFS='|'\necho \"$0|$*\" >> '" + Record().toUtf8() + "'\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    std::string Path() const { return bin_.path().chopped(1).toStdString(); }
    std::string Program() const { return bin_.file(QStringLiteral("xdg-open")).toStdString(); }
    QString Record() const { return bin_.file(QStringLiteral("opened")); }
    std::vector<std::string> Runs() const {
        std::vector<std::string> runs;
        std::istringstream lines(playertest::ReadText(Record().toStdString()));
        for (std::string line; std::getline(lines, line);) {
            runs.push_back(line);
        }
        return runs;
    }

private:
    AppFolder bin_{AppFolder::Layout{false, false, false}};
};

constexpr const char* kAboutCase =
    "WindowAbout.ItemsOpenTheirPagesInTheFirstBrowserFoundWithoutAShell";

TEST(WindowAbout, ItemsOpenTheirPagesInTheFirstBrowserFoundWithoutAShell) {
    LORVANE_REQUIRE_ENV("LORVANE_PROBE_ADDRESSES");
    if (playertest::InChildCase()) {
        // The child: the window under a PATH that holds only the fake browser and `which`.
        FakeBrowser browser;
        playertest::ScopedEnv path("PATH", browser.Path().c_str());
        AppFolder folder;
        StartedWindow started(folder);
        tlorvanefo& w = started.window();
        ASSERT_TRUE(w.startedUp);
        QMenu* about = w.menuItem({QStringLiteral("about")})->menu();
        std::vector<std::string> expected;
        for (QAction* item : about->actions()) {
            if (item->isSeparator()) {
                continue;
            }
            ASSERT_TRUE(playertest::ClickMenuItem(w, item)) << item->text().toStdString();
            if (item->data().isValid()) {
                expected.push_back(browser.Program() + "|" + AboutPageUrl(item->data().toInt()));
            }
            // The browser runs on its own; its line is there before the next click.
            ASSERT_TRUE(
                playertest::WaitFor([&] { return browser.Runs().size() == expected.size(); }, 10s))
                << item->text().toStdString();
        }
        EXPECT_EQ(browser.Runs(), expected);
        ASSERT_EQ(expected.size(), 6u);
        EXPECT_EQ(expected.front(), browser.Program() + "|https://lorvane.org/")
            << "the title item opens the program's own page";
        return;
    }

    // The parent: the child runs under strace, which records every program it starts.
    if (testenv::RunProcess({"strace", "-V"}) != 0) {
        if (testenv::UnderCi()) {
            FAIL() << "strace is missing (scripts/setup.sh installs it)";
        }
        GTEST_SKIP() << "strace is missing; run scripts/setup.sh";
    }
    AppFolder work(AppFolder::Layout{false, false, false});
    const std::string trace = work.file(QStringLiteral("execs")).toStdString();
    const std::string log = work.file(QStringLiteral("child.log")).toStdString();
    playertest::ProgramRun run = playertest::ChildCaseRun(kAboutCase, {});
    run.argv.insert(run.argv.begin(), {"strace", "-f", "-qq", "-e", "trace=execve,execveat", "-e",
                                       "signal=none", "-o", trace});
    const int pid = playertest::StartProgram(run, log);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(playertest::WaitProgram(pid, 90s), 0) << playertest::ReadText(log);

    // Every program the window started: the lookups and the browser, none of them a shell.
    const std::regex exec(R"re(exec\w*\("([^"]+)", \[([^\]]*)\].* = 0)re");
    int browsers = 0;
    std::istringstream lines(playertest::ReadText(trace));
    for (std::string line; std::getline(lines, line);) {
        std::smatch found;
        if (!std::regex_search(line, found, exec)) {
            continue;
        }
        const std::string program = found[1];
        const std::string name = program.substr(program.rfind('/') + 1);
        EXPECT_TRUE(name != "sh" && name != "dash" && name != "bash") << line;
        EXPECT_EQ(std::string(found[2]).find("\"-c\""), std::string::npos) << line;
        if (name == "xdg-open") {
            ++browsers;
        }
    }
    EXPECT_EQ(browsers, 6) << playertest::ReadText(trace);
}

} // namespace
