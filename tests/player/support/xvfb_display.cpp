/*
 * Starts an Xvfb server, or attaches to a running one by name, and acts on it by running
 * command-line X clients as child processes. The starting constructor reads the display number
 * from a pipe into name_, and RunClient passes that name on as DISPLAY. Finding windows, clicking,
 * typing and taking pictures all go through RunClient and judge success by the client's exit
 * status. A constructor that fails throws nothing, so callers check Ok() first.
 */
#include "support/xvfb_display.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "support/process.h"
#include "support/window_harness.h"

extern char** environ;

namespace playertest {

XvfbDisplay::XvfbDisplay(int width, int height) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        return;
    }
    // Xvfb says its display number on descriptor 3 once it accepts clients.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The copy on descriptor 3 lacks the close-on-exec flag that the pipe's own ends carry, so it
    // survives into Xvfb.
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> args{"Xvfb", "-displayfd", "3",         "-screen",
                                  "0",    screen,       "-nolisten", "tcp"};
    // These pointers lead into the strings of args, which must therefore stay unchanged until the
    // spawn.
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, an Xvfb that dies early gives end of file at once
    // instead of a 10 s wait.
    close(ready[1]);
    if (failed != 0) {
        close(ready[0]);
        return;
    }
    // Set before the number is known, so the destructor ends the server even when it never reports
    // one.
    pid_ = pid;
    std::string number;
    pollfd waiting{ready[0], POLLIN, 0};
    // The number comes byte by byte up to a newline: "9", "9", "\n" gives name_ ":99". The 10 s
    // limit applies to each wait, not to the whole loop.
    while (poll(&waiting, 1, 10000) > 0) {
        char digit = 0;
        const ssize_t got = read(ready[0], &digit, 1);
        if (got <= 0 || digit == '\n') {
            break;
        }
        number += digit;
    }
    close(ready[0]);
    if (!number.empty()) {
        name_ = ":" + number;
    }
}

XvfbDisplay::XvfbDisplay(const std::string& existingName) : owned_(false), name_(existingName) {}

XvfbDisplay::~XvfbDisplay() {
    if (owned_ && pid_ > 0) {
        testenv::detail::EndProcess(pid_);
    }
}

// The client writes to a file in a temporary folder, read after it has ended and then removed.
// Standard error lands there too, and *output is replaced even when the client fails. A client
// that could not be started gives -1.
int XvfbDisplay::RunClient(const std::vector<std::string>& argv, std::string* output) const {
    const std::string folder = testenv::detail::MakeTempDir("lorvane-xclient-");
    const std::string file = folder + "/output";
    const int pid = StartProgram({argv, {"DISPLAY=" + name_}, {}}, file);
    const int status = pid > 0 ? WaitProgram(pid, std::chrono::seconds(30)) : -1;
    if (output != nullptr) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        *output = text.str();
    }
    std::remove(file.c_str());
    rmdir(folder.c_str());
    return status;
}

XvfbDisplay::Window XvfbDisplay::Geometry(unsigned long id) const {
    Window window;
    std::string text;
    if (RunClient({"xdotool", "getwindowgeometry", "--shell", std::to_string(id)}, &text) != 0) {
        return window;
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, equals);
        // For "WIDTH=640", equals is 5 and the number is parsed from index 6. Keys not named below
        // are ignored.
        const long value = std::strtol(line.c_str() + equals + 1, nullptr, 10);
        if (key == "WINDOW") {
            window.id = static_cast<unsigned long>(value);
        } else if (key == "X") {
            window.x = static_cast<int>(value);
        } else if (key == "Y") {
            window.y = static_cast<int>(value);
        } else if (key == "WIDTH") {
            window.width = static_cast<int>(value);
        } else if (key == "HEIGHT") {
            window.height = static_cast<int>(value);
        }
    }
    return window;
}

// The title goes into a search pattern, so its regex characters act as such. At least one search
// runs, even with a zero timeout, and the first id listed is taken.
XvfbDisplay::Window XvfbDisplay::WaitForWindow(const std::string& title,
                                               std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        std::string ids;
        if (RunClient({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, &ids) ==
            0) {
            std::istringstream list(ids);
            unsigned long id = 0;
            if (list >> id) {
                return Geometry(id);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return {};
}

// Only window.id is used, so a Window with just its id filled in will do. True means xdotool
// succeeded, not that the window has handled the click yet.
bool XvfbDisplay::ClickAt(const Window& window, int x, int y) const {
    return RunClient({"xdotool", "mousemove", "--window", std::to_string(window.id),
                      std::to_string(x), std::to_string(y), "click", "1"}) == 0;
}

bool XvfbDisplay::Key(const std::string& keys) const {
    return RunClient({"xdotool", "key", keys}) == 0;
}

bool XvfbDisplay::Type(const std::string& text) const {
    return RunClient({"xdotool", "type", "--delay", "5", text}) == 0;
}

bool XvfbDisplay::Screenshot(const std::string& pngPath) const {
    return RunClient({"import", "-window", "root", pngPath}) == 0;
}

} // namespace playertest
