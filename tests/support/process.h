#pragma once
// Child processes of the test support: started with an argument vector (never a shell),
// every inherited descriptor above stderr closed, and ended by their own PID only.

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testenv::detail {

enum class ChildStderr { Inherit, Discard };

// Starts argv[0] (searched in PATH) with stdin from /dev/null and stdout on stdoutFd
// (-1: /dev/null). Returns the PID, or -1 when it could not be started.
pid_t Spawn(const std::vector<std::string>& argv, int stdoutFd, ChildStderr childStderr);

// Reaps pid if it has ended within timeout; true then, with its wait status in *status.
bool WaitForExit(pid_t pid, std::chrono::milliseconds timeout, int* status = nullptr);

// SIGTERM, a few seconds' grace, then SIGKILL; always reaps.
void EndProcess(pid_t pid);

// A fresh private folder under TMPDIR (or /tmp); throws std::runtime_error when none
// can be made.
std::string MakeTempDir(const std::string& prefix);

} // namespace testenv::detail
