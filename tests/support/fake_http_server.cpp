// Runs tests/fixtures/fake_http_server.py for one test.

#include "support/process.h"
#include "support/test_env.h"
#include "support/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <unistd.h>

namespace testenv {

namespace {

// Starts a Python HTTP server that answers from a routes file, learns its port from the first line
// it prints, and reads back the requests it logged. The constructor writes the files, spawns the
// server and waits for the port, so URLs are usable once it returns without a failure. The log
// file is the only channel for requests, and the destructor finds the temporary folder again
// through its path.
constexpr const char* kScript = LORVANE_TEST_FIXTURES_DIR "/fake_http_server.py";

std::string Python() {
    // Debian's interpreter when there is one: the server needs nothing beyond it.
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// Reads the first line the server prints (its port) within the timeout; 0 when none came.
int ReadPort(int fd, std::chrono::milliseconds timeout) {
    // One fixed deadline covers the whole line, so a server that prints slowly cannot stretch the
    // wait with each byte.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd waiter{fd, POLLIN, 0};
        if (left <= 0 || poll(&waiter, 1, static_cast<int>(left)) <= 0) {
            return 0;
        }
        char c = 0;
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return 0;
        }
        if (c == '\n') {
            // Text that is not a number gives 0 here, which the constructor treats like a missing
            // port.
            return std::atoi(line.c_str());
        }
        line += c;
    }
}

} // namespace

FakeHttpServer::FakeHttpServer(const std::string& routesJson) {
    const std::string dir = detail::MakeTempDir("lorvane-fake-http-");
    const std::string routesPath = dir + "/routes.json";
    logPath_ = dir + "/requests.log";
    {
        // The inner scope closes both files before the server starts, so the routes are flushed to
        // disk. The empty log lets Requests() work before the first request.
        std::ofstream routes(routesPath, std::ios::binary);
        routes << routesJson;
        std::ofstream log(logPath_, std::ios::binary);
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "fake HTTP server: no pipe";
        return;
    }
    detail::UniqueFd readEnd(fds[0]);
    detail::UniqueFd writeEnd(fds[1]);
    pid_ = detail::Spawn({Python(), kScript, "--routes-file", routesPath, "--log", logPath_},
                         writeEnd.Get(), detail::ChildStderr::Inherit);
    // The parent's copy of the write end has to go: while it is open, a server that dies early
    // would not cause end of file, and ReadPort would sit out its full timeout.
    writeEnd.Reset();
    if (pid_ < 0) {
        ADD_FAILURE() << "fake HTTP server: cannot start " << kScript;
        return;
    }
    port_ = ReadPort(readEnd.Get(), std::chrono::seconds(15));
    if (port_ <= 0) {
        port_ = 0;
        ADD_FAILURE() << "fake HTTP server did not tell its port (routes: " << routesJson << ")";
    }
}

FakeHttpServer::~FakeHttpServer() {
    // The server ends first, so that it no longer writes to the log while the files go; rmdir
    // needs the folder empty.
    detail::EndProcess(pid_);
    const std::string dir = logPath_.substr(0, logPath_.rfind('/'));
    unlink(logPath_.c_str());
    unlink((dir + "/routes.json").c_str());
    rmdir(dir.c_str());
}

std::string FakeHttpServer::Url(const std::string& path) const {
    const bool slash = !path.empty() && path.front() == '/';
    return "http://127.0.0.1:" + std::to_string(port_) + (slash ? "" : "/") + path;
}

std::vector<std::string> FakeHttpServer::Requests() const {
    std::ifstream file(logPath_, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    const std::string log = content.str();
    std::vector<std::string> requests;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = log.find("\r\n\r\n", start);
        if (end == std::string::npos) {
            break;
        }
        // Keeps the last header's line end and drops the blank line. If the blank line's marker is
        // found at 20, the text is bytes 0 to 21 and the next search starts at 24. An unfinished
        // record at the end is left out.
        requests.push_back(log.substr(start, end + 2 - start));
        start = end + 4;
    }
    return requests;
}

} // namespace testenv
