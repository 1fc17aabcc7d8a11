/*
 * Starts child programs with posix_spawn, waits for them or ends them, and makes temporary
 * folders. Spawn sets up the child's descriptors and returns a PID that its caller must see
 * reaped, through WaitForExit, EndProcess or a waitpid of its own. RunProcess is the blocking
 * path: pipe, Spawn, read to the end of the output, then waitpid. EndProcess suits children that
 * run until told to stop. No state is kept between calls, so the PID is all that links them.
 */
#include "support/process.h"

#include "support/test_env.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testenv {
namespace detail {

namespace {

class SpawnFileActions {
public:
    SpawnFileActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
    // A copy would destroy the same action list twice.
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

} // namespace

pid_t Spawn(const std::vector<std::string>& argv, int stdoutFd, ChildStderr childStderr) {
    if (argv.empty()) {
        return -1;
    }
    // The child carries out these actions in the order they are added, so stdoutFd must be copied
    // to 1 before everything from 3 up is closed.
    SpawnFileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    if (stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(actions.get(), stdoutFd, 1);
    } else {
        posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
    }
    if (childStderr == ChildStderr::Discard) {
        posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    }
    // The test's own sockets and pipes must not stay open in a child that outlives them.
    posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ) != 0) {
        return -1;
    }
    return pid;
}

bool WaitForExit(pid_t pid, std::chrono::milliseconds timeout, int* status) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int waitStatus = 0;
        const pid_t result = waitpid(pid, &waitStatus, WNOHANG);
        // 0 means still running. An error other than EINTR, such as no such child, also counts as
        // ended, with status -1, since waiting longer could not help.
        if (result == pid || (result < 0 && errno != EINTR)) {
            if (status != nullptr) {
                *status = result == pid ? waitStatus : -1;
            }
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void EndProcess(pid_t pid) {
    // kill would take 0 or a negative number as a process group or as every process it may signal,
    // and -1 is what a failed Spawn returns.
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    if (!WaitForExit(pid, std::chrono::seconds(5))) {
        kill(pid, SIGKILL);
        WaitForExit(pid, std::chrono::seconds(5));
    }
}

std::string MakeTempDir(const std::string& prefix) {
    std::string base = Env("TMPDIR");
    if (base.empty()) {
        base = "/tmp";
    }
    std::string pattern = base + "/" + prefix + "XXXXXX";
    // mkdtemp replaces the six X characters in place, so pattern then holds the real path.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder under " + base);
    }
    return pattern;
}

} // namespace detail

int RunProcess(const std::vector<std::string>& argv, std::string* output) {
    int fds[2] = {-1, -1};
    if (output != nullptr) {
        output->clear();
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return -1;
        }
    }
    const pid_t pid = detail::Spawn(argv, fds[1], detail::ChildStderr::Inherit);
    // The parent's write end must go first, or the read loop below would never see the end of the
    // output.
    if (fds[1] >= 0) {
        close(fds[1]);
    }
    if (pid < 0) {
        if (fds[0] >= 0) {
            close(fds[0]);
        }
        return -1;
    }
    // Reads before waiting: a child that fills the pipe blocks until someone reads, and would
    // never exit if the parent were already in waitpid.
    if (fds[0] >= 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n > 0) {
                output->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
        close(fds[0]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace testenv
