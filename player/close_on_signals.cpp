#include "close_on_signals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Written by the installer before the handlers exist, read by the handlers.
volatile std::sig_atomic_t gWriteEnd = -1;

extern "C" void WriteSignalToPipe(int signalNumber) {
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a close request: this one may be dropped.
    [[maybe_unused]] const ssize_t written = write(gWriteEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

CloseOnSignals::CloseOnSignals(std::function<void()> close) : close_(std::move(close)) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    gWriteEnd = writeEnd_;
    notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &CloseOnSignals::drain);
    struct sigaction action {};
    action.sa_handler = WriteSignalToPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : kSignals) {
        sigaction(signalNumber, &action, nullptr);
    }
}

CloseOnSignals::~CloseOnSignals() {
    if (readEnd_ < 0) {
        return;
    }
    // From here on the signals end the program at once, as they did before.
    for (const int signalNumber : kSignals) {
        std::signal(signalNumber, SIG_DFL);
    }
    notifier_.reset();
    gWriteEnd = -1;
    ::close(writeEnd_);
    ::close(readEnd_);
}

void CloseOnSignals::drain() {
    unsigned char bytes[64];
    bool any = false;
    while (read(readEnd_, bytes, sizeof bytes) > 0) {
        any = true;
    }
    if (any && close_) {
        close_();
    }
}
