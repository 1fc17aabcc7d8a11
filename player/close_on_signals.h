#pragma once
// The signals that end a session from outside (SIGTERM at a logout or a `kill`, SIGINT from
// the terminal, SIGHUP when the terminal goes) handled as a close of the window: the player
// stops, a recording is finished, the state file is written, then the program ends.
//
// The handler only writes the signal's number into a pipe (the one thing it may safely do);
// the pipe's notifier runs the close on the GUI thread, from the event loop.

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

class CloseOnSignals : public QObject {
    Q_OBJECT
public:
    // One object at a time; close runs on the thread that made it, once per signal.
    explicit CloseOnSignals(std::function<void()> close);
    ~CloseOnSignals() override;
    CloseOnSignals(const CloseOnSignals&) = delete;
    CloseOnSignals& operator=(const CloseOnSignals&) = delete;

    bool Ok() const { return notifier_ != nullptr; }

private:
    void drain();

    std::function<void()> close_;
    int readEnd_ = -1;
    int writeEnd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};
