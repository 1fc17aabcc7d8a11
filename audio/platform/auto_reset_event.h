#pragma once
// An auto-reset event: a wait returns once the event is set and leaves it reset.
// The player's pause gate is one; Pass() lets the gate's owner go through an open
// gate without ever closing it, so a Reset from another thread can never be lost
// between a wait and the setting again.

#include <condition_variable>
#include <mutex>

class AutoResetEvent {
public:
    void Set() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            signaled_ = true;
        }
        cv_.notify_all();
    }
    void Reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        signaled_ = false;
    }
    // Waits until set and leaves it set: a wait followed by a Set, done as one step.
    void Pass() {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return signaled_; });
    }
    bool IsSet() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return signaled_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool signaled_ = false;
};
