/*
 * Lets a test drive the player's window as a user would, or run a program as a separate process.
 * An AppFolder gives a temporary folder, and a StartedWindow opens the window on it and runs the
 * start handler; the helpers then send mouse and key events and turn the event loop through
 * WaitFor and Pump. Qt's event loop runs only inside such calls, so a test has to pump before it
 * looks at anything that happens later. For processes, StartProgram returns a pid that the caller
 * passes on to WaitProgram or EndProgram.
 */
#include "support/window_harness.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/process.h"
#include "support/test_env.h"

// POSIX leaves the declaration of environ to the program that uses it.
extern char** environ;

namespace playertest {

// The folder of the running test executable; the lib folder, the lorvane program and the
// screenshots are looked for beside it.
QString BuildTree() {
    return QString::fromStdString(testenv::ExecutableDir());
}

// The path ends in a slash, so names are appended to it directly. The parts of the layout are
// optional, which lets a test start without a folder the program might look for.
AppFolder::AppFolder(Layout layout) {
    path_ = QString::fromStdString(testenv::detail::MakeTempDir("lorvane-app-")) + QLatin1Char('/');
    QDir folder(path_);
    if (layout.libraries) {
        folder.mkdir(QStringLiteral("lib"));
        const QDir built(BuildTree() + QStringLiteral("/lib"));
        // The System filter also lists links whose target is gone, which Files alone leaves out.
        for (const QFileInfo& library : built.entryInfoList(QDir::Files | QDir::System)) {
            // A library that is itself a link is linked to its target, under the link's own name,
            // so there is no chain of links through the build tree.
            QFile::link(library.symLinkTarget().isEmpty() ? library.absoluteFilePath()
                                                          : library.symLinkTarget(),
                        path_ + QStringLiteral("lib/") + library.fileName());
        }
    }
    if (layout.records) {
        folder.mkdir(QStringLiteral("records"));
    }
    if (layout.m3u) {
        folder.mkdir(QStringLiteral("m3u"));
    }
}

// Deletes the folder with whatever a test left there. The library links go, but not the files they
// point to.
AppFolder::~AppFolder() {
    QDir(path_).removeRecursively();
}

// A missing file and an empty one both give an empty string.
QString AppFolder::stateFileText() const {
    QFile state(file(QStringLiteral("lorvane.ini")));
    if (!state.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(state.readAll());
}

// Makes a real copy, so the running process has its executable in the test folder; through a
// symbolic link it would still be the build tree's file.
QString AppFolder::installProgram() const {
    const QString target = file(QStringLiteral("lorvane"));
    // QFile::copy refuses to overwrite, so a copy from an earlier call has to go first.
    QFile::remove(target);
    if (!QFile::copy(BuildTree() + QStringLiteral("/lorvane"), target)) {
        throw std::runtime_error("cannot copy the program into the test folder");
    }
    return target;
}

StartedWindow::StartedWindow(const AppFolder& folder, WindowServices services)
    : StartedWindow(folder.path(), std::move(services)) {}

// Shows and activates the window, then runs the start handler from the event loop rather than from
// this constructor's own call. It returns when start-up has finished, when the window has closed
// itself, or after 60 seconds.
StartedWindow::StartedWindow(const QString& folder, WindowServices services)
    : window_(std::make_unique<tlorvanefo>(folder, std::move(services))) {
    window_->show();
    // Keys and shortcuts reach an active window only, as on a desktop.
    window_->activateWindow();
    if (!QTest::qWaitForWindowActive(window_.get())) {
        ADD_FAILURE() << "the window did not become active";
    }
    tlorvanefo* window = window_.get();
    // With the window as context object, the call is dropped if the window is destroyed before the
    // timer fires.
    QTimer::singleShot(0, window,
                       [window] { window->guard([window] { window->oneventstart(); }); });
    // The start handler runs once the loop turns; it ends with startedUp, or closes the window.
    WaitFor([window] { return window->startedUp || !window->isVisible(); },
            std::chrono::seconds(60));
}

StartedWindow::~StartedWindow() {
    close();
}

// May be called more than once: a window already closed is skipped, and the destructor calls this
// again. The window object itself lives on until the StartedWindow goes.
void StartedWindow::close() {
    if (window_ && window_->isVisible()) {
        window_->close();
    }
    Pump(std::chrono::milliseconds(0));
}

// The condition is tested before any event is handled, so one that already holds returns at once.
// A slow event handler can stretch the wait beyond the timeout.
bool WaitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    while (!predicate()) {
        if (clock.elapsed() >= timeout.count()) {
            // A last look, for a condition that came true since the test at the top of the loop.
            return predicate();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The do loop handles events at least once, so a duration of 0 means exactly one round without
// sleeping.
void Pump(std::chrono::milliseconds duration) {
    QElapsedTimer clock;
    clock.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (duration.count() > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    } while (clock.elapsed() < duration.count());
}

void Click(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

// The second press of a double click reaches a widget as a press and as a double-click event; the
// calls play that sequence at one point.
void DoubleClick(QWidget* widget, QPoint at) {
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, at);
}

namespace {

QAction* FindNamed(const QList<QAction*>& actions, const QString& name) {
    for (QAction* action : actions) {
        if (action->objectName() == name) {
            return action;
        }
    }
    return nullptr;
}

} // namespace

namespace {

// Opens the menus along chain (the bar's item first) with the mouse and clicks the last item.
bool ClickAlong(tlorvanefo& window, const std::vector<QAction*>& chain) {
    QMenuBar* bar = window.menuBar();
    QMenu* open = nullptr;
    for (std::size_t depth = 0; depth < chain.size(); ++depth) {
        QAction* item = chain[depth];
        // A click on a hidden or disabled item would have no effect and still count as done, so it
        // is refused here.
        if (item == nullptr || !item->isVisible() || !item->isEnabled()) {
            return false;
        }
        if (depth == 0) {
            if (!bar->actions().contains(item)) {
                return false;
            }
            QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                              bar->actionGeometry(item).center());
        } else {
            // The order matters: open is null after an item without a submenu, and only a menu
            // that holds the item is worth waiting for.
            if (open == nullptr || !open->actions().contains(item) ||
                !WaitFor([open] { return open->isVisible(); }, std::chrono::seconds(2))) {
                return false;
            }
            const QPoint at = open->actionGeometry(item).center();
            QTest::mouseMove(open, at);
            QTest::mouseClick(open, Qt::LeftButton, Qt::NoModifier, at);
        }
        open = item->menu();
    }
    Pump(std::chrono::milliseconds(0));
    // A menu left open (the path ended on a submenu) is closed again.
    if (QWidget* popup = QApplication::activePopupWidget()) {
        if (open == nullptr) {
            popup->close();
        }
    }
    return true;
}

} // namespace

// Resolves the whole path by object names before the first click, so a wrong name returns false
// without opening a menu. An empty path is false as well.
bool ClickMenu(tlorvanefo& window, const QStringList& path) {
    std::vector<QAction*> chain;
    QList<QAction*> level = window.menuBar()->actions();
    for (const QString& name : path) {
        QAction* item = FindNamed(level, name);
        if (item == nullptr) {
            return false;
        }
        chain.push_back(item);
        level = item->menu() != nullptr ? item->menu()->actions() : QList<QAction*>();
    }
    return !chain.empty() && ClickAlong(window, chain);
}

namespace {

// The items from the bar down to item, through the submenus that hold it; false when the
// menus below level do not hold it.
bool FindChain(const QList<QAction*>& level, QAction* item, std::vector<QAction*>& chain) {
    // A depth-first search that adds each candidate before looking below it and takes it off again
    // when the item is not there. On success chain holds just the way down, such as config, style,
    // carbonstyle; on failure it is as it was.
    for (QAction* candidate : level) {
        chain.push_back(candidate);
        if (candidate == item || (candidate->menu() != nullptr &&
                                  FindChain(candidate->menu()->actions(), item, chain))) {
            return true;
        }
        chain.pop_back();
    }
    return false;
}

} // namespace

bool ClickMenuItem(tlorvanefo& window, QAction* item) {
    std::vector<QAction*> chain;
    return FindChain(window.menuBar()->actions(), item, chain) && ClickAlong(window, chain);
}

void EnterUrl(tlorvanefo& window, const QString& url) {
    QLineEdit* edit = window.historyfn->lineEdit();
    Click(edit);
    // With the old text selected, the first typed character replaces it.
    edit->selectAll();
    QTest::keyClicks(edit, url);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Call this before the step that opens the dialog: a modal dialog runs its own event loop, and the
// timer fires inside it. Other modal windows are passed over, and polling goes on until a
// QFileDialog appears.
void AnswerNextFileDialog(const QString& file) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, file] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        // The timer is in the middle of its own signal here, so its deletion is left to the event
        // loop.
        poll->deleteLater();
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        name->setText(file);
        QTest::keyClick(name, Qt::Key_Return);
    });
    poll->start(20);
}

QString ScreenshotFolder() {
    const QString folder = BuildTree() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder;
}

QString SaveScreenshot(QWidget& widget, const QString& name) {
    const QString file = ScreenshotFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
    widget.grab().save(file);
    return file;
}

// Starts the program with a copy of this process's environment, changed by run.environment, and
// returns its pid, or -1 when it could not be started. run.argv needs at least the program itself.
int StartProgram(const ProgramRun& run, const std::string& outputFile) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // Split at the first equals sign, so a value may contain more:
        // QT_QPA_PLATFORM=offscreen:configfile=a.json keeps configfile=a.json whole.
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos) {
            variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    for (const std::string& change : run.environment) {
        const std::size_t equals = change.find('=');
        const std::string name = change.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : change.substr(equals + 1);
        // An empty value, or a name without an equals sign, removes the variable instead of
        // setting it to nothing.
        if (value.empty()) {
            variables.erase(name);
        } else {
            variables[name] = value;
        }
    }
    std::vector<std::string> texts;
    for (const auto& [name, value] : variables) {
        texts.push_back(name + "=" + value);
    }
    // The pointers are taken once texts is complete, because a growing vector moves its strings
    // and would leave earlier pointers dangling.
    std::vector<char*> envp;
    for (std::string& text : texts) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);
    std::vector<char*> argv;
    std::vector<std::string> args = run.argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    // The child carries out these actions in the order they are added. Standard input reads as
    // empty, and errors join the output file; without a file both streams stay those of this
    // process.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!outputFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    // Closes whatever other descriptors the child would inherit, after the redirections above are
    // in place.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!run.workingFolder.empty()) {
        // Comes after the output file is opened, so a relative outputFile is resolved against this
        // process's folder and not the child's.
        posix_spawn_file_actions_addchdir_np(&actions, run.workingFolder.c_str());
    }
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

// Gives the exit code, or -1 when the program was ended by a signal or ran out of time; in the
// latter case it is ended here.
int WaitProgram(int pid, std::chrono::milliseconds timeout) {
    int status = 0;
    if (!testenv::detail::WaitForExit(pid, timeout, &status)) {
        testenv::detail::EndProcess(pid);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void EndProgram(int pid) {
    testenv::detail::EndProcess(pid);
}

namespace {
constexpr const char* kChildCaseVariable = "LORVANE_CHILD_CASE";
}

ProgramRun ChildCaseRun(const std::string& caseName, std::vector<std::string> environment) {
    char self[4096] = {};
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    environment.push_back(std::string(kChildCaseVariable) + "=" + caseName);
    return {{length > 0 ? std::string(self, static_cast<std::size_t>(length)) : std::string(),
             "--gtest_filter=" + caseName},
            std::move(environment),
            {}};
}

// Compares the full case name, so only the case that ChildCaseRun asked for takes the child's
// part. Outside a running test the answer is false.
bool InChildCase() {
    const testing::TestInfo* running = testing::UnitTest::GetInstance()->current_test_info();
    const char* child = std::getenv(kChildCaseVariable);
    return running != nullptr && child != nullptr &&
           std::string(running->test_suite_name()) + "." + running->name() == child;
}

// Makes a description usable in a GoogleTest case name, byte by byte: "lost: retry" becomes
// "lost__retry". Different descriptions can end up with the same name.
std::string CaseName(const std::string& description) {
    std::string name;
    for (const char c : description) {
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    }
    return name;
}

std::string ReadText(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll().toStdString();
}

} // namespace playertest
