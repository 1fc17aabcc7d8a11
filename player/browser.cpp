#include "browser.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <sys/stat.h>

namespace {

bool CommandAvailable(const std::string& name) {
    // execute() forwards the child's output to ours and returns its exit status, or a
    // negative value when it could not start or crashed.
    return QProcess::execute(QStringLiteral("which"), {QFile::decodeName(name.c_str())}) == 0;
}

bool FileAvailable(const std::string& path) {
    // stat follows links, so a link to an existing file counts and a dangling one does not.
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

} // namespace

std::string AboutPageUrl(std::int32_t tag) {
    switch (tag) {
    case 0:
        return "https://gcc.gnu.org/";
    case 1:
        return "https://www.qt.io/";
    case 2:
        return "https://lorvane.org/ovra/";
    case 3:
        return "https://www.surina.net/soundtouch/";
    case 4:
        return "https://lorvane.org/";
    case 5:
        return "https://doc.qt.io/qt-6/qimage.html";
    default:
        return {};
    }
}

BrowserCandidates DefaultBrowserCandidates() {
    using Kind = BrowserCandidate::Kind;
    return {
        {Kind::Command, "xdg-open"},
        {Kind::File, "/usr/bin/sensible-browser"},
        {Kind::File, "/etc/alternatives/x-www-browser"},
        {Kind::Command, "firefox"},
        {Kind::Command, "konqueror"},
        {Kind::Command, "opera"},
        {Kind::Command, "mozilla"},
        {Kind::Command, "chrome"},
        {Kind::Command, "chromium"},
    };
}

std::string FindBrowser(const BrowserCandidates& candidates) {
    for (const BrowserCandidate& candidate : candidates) {
        const bool available = candidate.kind == BrowserCandidate::Kind::Command
                                   ? CommandAvailable(candidate.name)
                                   : FileAvailable(candidate.name);
        if (available) {
            return candidate.name;
        }
    }
    return {};
}

void openinbrowser(const std::string& url, const BrowserCandidates& candidates) {
    const std::string browser = FindBrowser(candidates);
    if (browser.empty()) {
        return;
    }
    // Detached: Qt starts it through an intermediate child that it reaps at once, so
    // the browser is never a zombie of ours. Its result is not looked at.
    QProcess::startDetached(QFile::decodeName(browser.c_str()),
                            {QString::fromLocal8Bit(url.c_str())});
}
