#pragma once
// Driving the real window in a test: a folder of its own that stands in for the program's
// folder, the window started as the program starts it, clicks on its buttons and menu items
// as a user makes them, and pictures of it in the build tree.

#include <QPoint>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lorvane.h"

class QAction;
class QWidget;

namespace playertest {

// A private folder laid out like the program's own: the library folder "lib" (links to
// the build tree's), "records" and "m3u". Removed when destroyed.
class AppFolder {
public:
    struct Layout {
        bool libraries = true;
        bool records = true;
        bool m3u = true;
    };
    AppFolder() : AppFolder(Layout{}) {}
    explicit AppFolder(Layout layout);
    ~AppFolder();
    AppFolder(const AppFolder&) = delete;
    AppFolder& operator=(const AppFolder&) = delete;

    // The folder, with a trailing "/".
    QString path() const { return path_; }
    QString file(const QString& name) const { return path_ + name; }
    // The state file's text ("" when there is none).
    QString stateFileText() const;
    // Copies the program `lorvane` of the build tree into the folder; its path.
    QString installProgram() const;

private:
    QString path_;
};

// The build tree's top (where `lorvane` and lib/ are).
QString BuildTree();

// The window as the program makes it: built on folder, its saved values read, shown, and
// its start handler run from the event loop. Closed (state file written) when destroyed.
class StartedWindow {
public:
    explicit StartedWindow(const AppFolder& folder, WindowServices services = {});
    // On any folder laid out like the program's (path with a trailing "/").
    explicit StartedWindow(const QString& folder, WindowServices services = {});
    ~StartedWindow();
    StartedWindow(const StartedWindow&) = delete;
    StartedWindow& operator=(const StartedWindow&) = delete;

    tlorvanefo& window() { return *window_; }
    tlorvanefo* operator->() { return window_.get(); }
    // Closes the window as the window manager's close button does.
    void close();

private:
    std::unique_ptr<tlorvanefo> window_;
};

// Runs the event loop until predicate holds or timeout passes; the predicate's last value.
bool WaitFor(const std::function<bool()>& predicate,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Runs the event loop for a while.
void Pump(std::chrono::milliseconds duration);

// A left click in the middle of a widget.
void Click(QWidget* widget);
// A left double click at a point of a widget, with the events a real one brings: press,
// release, press, double click, release.
void DoubleClick(QWidget* widget, QPoint at);
// Opens the main menu's items along path with the mouse and clicks the last one. False when
// an item on the way is missing, hidden or disabled.
bool ClickMenu(tlorvanefo& window, const QStringList& path);
// The same for any item of the main menu, also one without a name.
bool ClickMenuItem(tlorvanefo& window, QAction* item);

// Types a URL into the window's URL field and commits it with Enter.
void EnterUrl(tlorvanefo& window, const QString& url);

// Answers the next modal file dialog with this file, as a user pastes its path into the
// file name field and presses Enter.
void AnswerNextFileDialog(const QString& file);

// Saves a picture of the widget as build-tree/screenshots/<name>.png; the file's path.
QString SaveScreenshot(QWidget& widget, const QString& name);
// The folder of the screenshots in the build tree.
QString ScreenshotFolder();

// A program run with an argument vector (never a shell), extra environment variables
// ("NAME=value"; "NAME=" removes NAME) and a working folder.
struct ProgramRun {
    std::vector<std::string> argv;
    std::vector<std::string> environment;
    std::string workingFolder;
};
// Starts it; the PID or -1. Its standard output and error go to outputFile when given.
int StartProgram(const ProgramRun& run, const std::string& outputFile = {});
// Waits for it to end within timeout: its exit status, -1 when it did not end (it is then
// ended) or died of a signal.
int WaitProgram(int pid, std::chrono::milliseconds timeout);
// Ends it (SIGTERM, then SIGKILL) and reaps it.
void EndProgram(int pid);

// This test executable run again on one of its cases, in a child process of its own with
// extra environment variables (a screen configuration, say); the child knows itself by
// InChildCase(). Start it with StartProgram.
ProgramRun ChildCaseRun(const std::string& caseName, std::vector<std::string> environment);
// The running case is such a child (LORVANE_CHILD_CASE names it).
bool InChildCase();
// A case description as the name of a parameterised case: letters and digits, "_" else.
std::string CaseName(const std::string& description);
// A file's whole text, "" when it cannot be read.
std::string ReadText(const std::string& path);

} // namespace playertest
