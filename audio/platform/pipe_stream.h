#pragma once
// The two ends of an OS pipe as streams. The reader thread writes a stream body into
// the write end; the decoders read the read end. The pipe's capacity is the only
// buffer between them, so a full pipe holds the download back.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

// Opens a pipe (close-on-exec both ends, the write end non-blocking so that a stop
// can interrupt a writer waiting for room). False when no pipe could be made.
bool OpenPipe(int& readFd, int& writeFd);

// Owns the read end. Used by one thread at a time (the thread that adds an input,
// then the player thread).
class PipeReadStream {
public:
    explicit PipeReadStream(int fd) : fd_(fd) {}
    ~PipeReadStream();
    PipeReadStream(const PipeReadStream&) = delete;
    PipeReadStream& operator=(const PipeReadStream&) = delete;

    // Reads up to count bytes, blocking until at least one byte is there or the write
    // end is closed. Returns the bytes read, 0 at end of file, -1 on a read error. While
    // the reads are bounded, 0 also once the bound is reached.
    std::int64_t Read(void* buffer, std::size_t count);
    // Bytes taken from the pipe since it was opened.
    std::int64_t Position() const { return position_; }
    int Fd() const { return fd_; }

    // Bounds the reads: once `bytes` more bytes have been taken, or once `deadline` has
    // passed (also while a read waits), reads give 0 as at the end of the stream. For a
    // decoder that searches a stream for its start, which must give up on one that never
    // decodes however long its bytes keep coming.
    void BoundReads(std::int64_t bytes, std::chrono::steady_clock::time_point deadline);
    void UnboundReads() { bounded_ = false; }
    // True when a bounded read has given 0 because the bound was reached.
    bool BoundReached() const { return boundReached_; }

private:
    // How long a read may still wait for data; 0 once the bound is reached.
    int MillisecondsLeft() const;

    int fd_;
    std::int64_t position_ = 0;
    bool bounded_ = false;
    bool boundReached_ = false;
    std::int64_t boundPosition_ = 0;
    std::chrono::steady_clock::time_point boundDeadline_{};
};

// Owns the write end. The reader thread writes and closes it when its run ends; the
// owner frees it later, after the reader thread has ended.
class PipeWriteStream {
public:
    explicit PipeWriteStream(int fd) : fd_(fd) {}
    ~PipeWriteStream();
    PipeWriteStream(const PipeWriteStream&) = delete;
    PipeWriteStream& operator=(const PipeWriteStream&) = delete;

    // Writes all bytes, waiting for room while the pipe is full. Gives up and returns
    // false when stopFd (an eventfd or pipe, -1 for none) becomes readable, when the
    // read end is gone or on any other error.
    bool WriteAll(const void* data, std::size_t count, int stopFd);
    // Closes the write end so that reads see end of file; later calls do nothing.
    void Close();

private:
    std::atomic<int> fd_;
};
