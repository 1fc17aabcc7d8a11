/*
 * Moves bytes through an OS pipe whose read end blocks and whose write end does not. Reads count
 * the bytes taken, and an optional bound on bytes is measured from that count, next to a deadline.
 * Writes alternate between write and poll until everything is sent, a stop arrives or an error
 * occurs. Closing the write end gives the reader its end of file once the buffered bytes are
 * drained.
 */
#include "platform/pipe_stream.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

bool OpenPipe(int& readFd, int& writeFd) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    const int flags = fcntl(fds[1], F_GETFL);
    if (flags < 0 || fcntl(fds[1], F_SETFL, flags | O_NONBLOCK) != 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    // The caller's variables are set only on success; a failure leaves them untouched.
    readFd = fds[0];
    writeFd = fds[1];
    return true;
}

PipeReadStream::~PipeReadStream() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

void PipeReadStream::BoundReads(std::int64_t bytes,
                                std::chrono::steady_clock::time_point deadline) {
    bounded_ = true;
    boundReached_ = false;
    // The byte bound counts from the current position: at 1000 with 4096 more bytes allowed, it
    // lies at 5096.
    boundPosition_ = position_ + bytes;
    boundDeadline_ = deadline;
}

int PipeReadStream::MillisecondsLeft() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          boundDeadline_ - std::chrono::steady_clock::now())
                          .count();
    // The cap of one hour keeps the value within the int that poll takes.
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60 * 60 * 1000));
}

std::int64_t PipeReadStream::Read(void* buffer, std::size_t count) {
    if (count == 0) {
        return 0;
    }
    if (fd_ < 0) {
        return -1;
    }
    if (bounded_) {
        if (position_ >= boundPosition_) {
            boundReached_ = true;
            return 0;
        }
        // Shortens the request so that position_ cannot pass the bound: with 100 bytes left, a
        // read of 4096 asks for 100.
        count = std::min<std::size_t>(count, static_cast<std::size_t>(boundPosition_ - position_));
        // The wait for data is cut at the deadline, so a server that trickles bytes cannot
        // hold the read past it.
        for (;;) {
            const int left = MillisecondsLeft();
            pollfd readable{fd_, POLLIN, 0};
            const int ready = left > 0 ? poll(&readable, 1, left) : 0;
            if (ready > 0) {
                break;
            }
            if (ready == 0) {
                boundReached_ = true;
                return 0;
            }
            // After EINTR the time left is computed afresh, so repeated signals do not push the
            // deadline back.
            if (errno != EINTR) {
                return -1;
            }
        }
    }
    for (;;) {
        const ssize_t n = read(fd_, buffer, count);
        if (n >= 0) {
            position_ += n;
            return n;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

PipeWriteStream::~PipeWriteStream() {
    Close();
}

void PipeWriteStream::Close() {
    // The exchange gives the descriptor to one caller only, so the destructor after a Close closes
    // nothing.
    const int fd = fd_.exchange(-1, std::memory_order_acq_rel);
    if (fd >= 0) {
        close(fd);
    }
}

bool PipeWriteStream::WriteAll(const void* data, std::size_t count, int stopFd) {
    const int fd = fd_.load(std::memory_order_acquire);
    if (fd < 0) {
        return false;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (count > 0) {
        // Checked before each write, so a stop also ends a writer that never has to wait for room.
        if (stopFd >= 0) {
            pollfd stop{stopFd, POLLIN, 0};
            if (poll(&stop, 1, 0) > 0) {
                return false;
            }
        }
        const ssize_t n = write(fd, bytes, count);
        if (n > 0) {
            bytes += n;
            count -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            return false; // EPIPE: the read end is gone
        }
        pollfd fds[2] = {{fd, POLLOUT, 0}, {stopFd, POLLIN, 0}};
        const int rc = poll(fds, stopFd >= 0 ? 2 : 1, -1);
        if (rc < 0 && errno != EINTR) {
            return false;
        }
        if (stopFd >= 0 && (fds[1].revents & POLLIN) != 0) {
            return false;
        }
        if ((fds[0].revents & (POLLERR | POLLHUP)) != 0 && (fds[0].revents & POLLOUT) == 0) {
            return false;
        }
    }
    return true;
}
