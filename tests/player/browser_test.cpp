// The browser lookup and launch with fake browsers: scripts that record the argument vector
// they were started with. PATH holds only the test's own folder (with `which` linked in), so
// no real browser can be found or started.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "browser.h"
#include "player/support/scoped_env.h"

namespace {

TEST(Browser, AboutPages) {
    for (std::int32_t tag = 0; tag <= 5; ++tag) {
        EXPECT_EQ(AboutPageUrl(tag).rfind("https://", 0), 0u) << tag;
    }
    // The program's own page.
    EXPECT_EQ(AboutPageUrl(4), "https://lorvane.org/");
    for (const std::int32_t tag : {-1, 6, 100}) {
        EXPECT_EQ(AboutPageUrl(tag), "") << tag;
    }
}

class BrowserLaunch : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bin_.isValid() && files_.isValid());
        ASSERT_TRUE(
            QFile::link(QStringLiteral("/usr/bin/which"), bin_.filePath(QStringLiteral("which"))));
        path_.emplace("PATH", bin_.path().toLocal8Bit().constData());
    }

    std::string Std(const QString& path) const { return path.toStdString(); }
    std::string InBin(const char* name) const {
        return Std(bin_.filePath(QString::fromUtf8(name)));
    }
    std::string InFiles(const char* name) const {
        return Std(files_.filePath(QString::fromUtf8(name)));
    }

    // A browser that writes its $0, its argument count and its arguments, each ended by a
    // NUL, and "end" last, to <name>.args in the files folder.
    std::string MakeBrowser(const std::string& path, bool executable = true) const {
        const std::string record = RecordOf(path);
        QFile script(QString::fromStdString(path));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s\\0' \"$0\" \"$#\" \"$@\" end > '");
        script.write(record.c_str());
        script.write("'\n");
        script.close();
        script.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                         : QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

    std::string RecordOf(const std::string& browserPath) const {
        return InFiles(QFileInfo(QString::fromStdString(browserPath)).fileName().toUtf8() +
                       ".args");
    }

    // The default candidates with the two file paths moved into the files folder.
    BrowserCandidates Candidates() const {
        BrowserCandidates candidates = DefaultBrowserCandidates();
        candidates[1].name = InFiles("sensible-browser");
        candidates[2].name = InFiles("x-www-browser");
        return candidates;
    }

    // The argument vector a fake browser recorded, waiting up to 10 s for it to run.
    static std::vector<std::string> RecordedArguments(const std::string& record) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            QFile file(QString::fromStdString(record));
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = file.readAll();
                if (bytes.endsWith(QByteArray("end\0", 4))) {
                    std::vector<std::string> arguments;
                    for (const QByteArray& part : bytes.chopped(1).split('\0')) {
                        arguments.push_back(part.toStdString());
                    }
                    arguments.pop_back(); // "end"
                    return arguments;
                }
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return {};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    QTemporaryDir bin_;   // the whole PATH
    QTemporaryDir files_; // file candidates and records, off PATH
    std::optional<playertest::ScopedEnv> path_;
};

TEST_F(BrowserLaunch, FirstAvailableCandidateIsFound) {
    MakeBrowser(InBin("firefox"));
    MakeBrowser(InBin("chromium"));
    EXPECT_EQ(FindBrowser(Candidates()), "firefox");

    // A file without execute permission is no command for `which`.
    MakeBrowser(InBin("xdg-open"), false);
    EXPECT_EQ(FindBrowser(Candidates()), "firefox");

    // A dangling link and a folder are no file; a link to an existing file is one.
    ASSERT_TRUE(QFile::link(QString::fromStdString(InFiles("gone")),
                            QString::fromStdString(InFiles("sensible-browser"))));
    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(InFiles("x-www-browser"))));
    EXPECT_EQ(FindBrowser(Candidates()), "firefox");
    ASSERT_TRUE(QDir().rmdir(QString::fromStdString(InFiles("x-www-browser"))));
    MakeBrowser(InFiles("real-browser"));
    ASSERT_TRUE(QFile::link(QString::fromStdString(InFiles("real-browser")),
                            QString::fromStdString(InFiles("x-www-browser"))));
    EXPECT_EQ(FindBrowser(Candidates()), InFiles("x-www-browser"));

    ASSERT_TRUE(QFile::remove(QString::fromStdString(InFiles("sensible-browser"))));
    MakeBrowser(InFiles("sensible-browser"));
    EXPECT_EQ(FindBrowser(Candidates()), InFiles("sensible-browser"));

    MakeBrowser(InBin("xdg-open"));
    EXPECT_EQ(FindBrowser(Candidates()), "xdg-open");
}

TEST_F(BrowserLaunch, NoneFound) {
    EXPECT_EQ(FindBrowser(Candidates()), "");
    openinbrowser("http://127.0.0.1/", Candidates()); // nothing to start, nothing thrown
}

TEST_F(BrowserLaunch, UrlArrivesAsOneArgumentUntouched) {
    const std::string marker = InFiles("shell-ran");
    const std::string url = "http://127.0.0.1/a b?q='x'&r=\"y\";echo > " + marker + " $(echo > " +
                            marker + ") `echo > " + marker + "` | ü";
    const std::string xdgOpen = MakeBrowser(InBin("xdg-open"));
    MakeBrowser(InBin("firefox"));
    openinbrowser(url, Candidates());
    EXPECT_EQ(RecordedArguments(RecordOf(xdgOpen)), (std::vector<std::string>{xdgOpen, "1", url}));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(marker)));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(RecordOf(InBin("firefox")))));
}

TEST_F(BrowserLaunch, FileCandidateIsStartedByItsPath) {
    const std::string sensible = MakeBrowser(InFiles("sensible-browser"));
    MakeBrowser(InBin("firefox"));
    openinbrowser("https://127.0.0.1/about", Candidates());
    EXPECT_EQ(RecordedArguments(RecordOf(sensible)),
              (std::vector<std::string>{sensible, "1", "https://127.0.0.1/about"}));
}

} // namespace
