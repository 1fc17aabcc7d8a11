#pragma once
// Small helpers of the reader's tests: a pipe like the web input's, reading it to its
// end with a deadline, and waiting for a condition.

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/pipe_stream.h"
#include "support/file_bytes.h"
#include "support/wait_until.h"

namespace readertest {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The two ends of a pipe as the web input holds them; the write end is the reader's
// BodyTarget.
struct ReaderPipe {
    std::unique_ptr<PipeReadStream> read;
    std::unique_ptr<PipeWriteStream> write;

    ReaderPipe() {
        int readFd = -1;
        int writeFd = -1;
        if (OpenPipe(readFd, writeFd)) {
            read = std::make_unique<PipeReadStream>(readFd);
            write = std::make_unique<PipeWriteStream>(writeFd);
        }
    }
    bool Ok() const { return read && write; }

    // Bytes waiting in the pipe.
    std::size_t Pending() const {
        int bytes = 0;
        return ioctl(read->Fd(), FIONREAD, &bytes) == 0 ? static_cast<std::size_t>(bytes) : 0;
    }

    // Reads until the write end is closed (true) or the deadline passes (false),
    // appending to *out.
    bool ReadToEnd(std::string* out, milliseconds timeout) {
        return ReadUntil(out, std::string::npos, timeout) == ReadOutcome::Ended;
    }

    // Reads until at least count bytes are in *out (true) or the deadline passes, or the
    // stream ends first (false).
    bool ReadAtLeast(std::string* out, std::size_t count, milliseconds timeout) {
        return ReadUntil(out, count, timeout) == ReadOutcome::Reached;
    }

    enum class ReadOutcome { Reached, Ended, Failed, TimedOut };
    ReadOutcome ReadUntil(std::string* out, std::size_t count, milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        char buffer[65536];
        while (out->size() < count) {
            const auto left =
                std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                return ReadOutcome::TimedOut;
            }
            pollfd fd{read->Fd(), POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left)) <= 0) {
                continue;
            }
            const auto n = read->Read(buffer, sizeof buffer);
            if (n <= 0) {
                return n == 0 ? ReadOutcome::Ended : ReadOutcome::Failed;
            }
            out->append(buffer, static_cast<std::size_t>(n));
        }
        return ReadOutcome::Reached;
    }
};

using testenv::WaitUntil;

// How long a call takes.
template <typename F> milliseconds TimeOf(F&& call) {
    const auto start = Clock::now();
    call();
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// A file's bytes as text, to compare with a body read from the pipe.
inline std::string FileText(const std::string& path) {
    const std::vector<std::uint8_t> bytes = testenv::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace readertest
