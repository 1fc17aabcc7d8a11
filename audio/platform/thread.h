#pragma once
// A joinable thread over pthreads whose stack size can be chosen: the player and
// reader threads need 4 MiB, which std::thread cannot ask for.

#include <atomic>
#include <cstddef>
#include <functional>
#include <pthread.h>

constexpr std::size_t kDefaultThreadStackBytes = 4u * 1024u * 1024u;

class PlatformThread {
public:
    // The thread is created suspended: nothing runs until Start().
    explicit PlatformThread(std::function<void()> body,
                            std::size_t stackBytes = kDefaultThreadStackBytes);
    ~PlatformThread(); // joins a started thread
    PlatformThread(const PlatformThread&) = delete;
    PlatformThread& operator=(const PlatformThread&) = delete;

    // Starts the body; false when the thread could not be created. Call once.
    bool Start();
    // Waits until the body has returned; returns at once when never started or already joined.
    // Must not be called from the thread itself.
    void Join();

    bool Started() const { return started_.load(std::memory_order_acquire); }
    bool IsCurrentThread() const;

private:
    static void* Trampoline(void* self) noexcept;

    std::function<void()> body_;
    std::size_t stackBytes_;
    pthread_t handle_{};
    std::atomic<bool> started_{false};
    bool joined_ = false;
};
