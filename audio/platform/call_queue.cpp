/*
 * Passes calls from worker threads to the main thread through one mutex-guarded queue. A single
 * condition variable signals both a new entry and a finished one, so each waiter rechecks its own
 * predicate.
 */
#include "platform/call_queue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace {
struct QueuedCall {
    std::function<void()> call;
    bool done = false;
};

std::mutex queueMutex;
std::condition_variable queueChanged;
std::deque<std::shared_ptr<QueuedCall>> queue;
} // namespace

void RunOnMainThreadAndWait(std::function<void()> call) {
    auto entry = std::make_shared<QueuedCall>();
    entry->call = std::move(call);
    std::unique_lock<std::mutex> lock(queueMutex);
    queue.push_back(entry);
    queueChanged.notify_all();
    queueChanged.wait(lock, [&] { return entry->done; });
}

void RunQueuedMainThreadCalls(int timeoutMs) {
    std::unique_lock<std::mutex> lock(queueMutex);
    if (!queueChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [] { return !queue.empty(); })) {
        return;
    }
    while (!queue.empty()) {
        auto entry = queue.front();
        queue.pop_front();
        // The lock is released while the call runs, so workers can queue more meanwhile; the loop
        // then runs those too.
        lock.unlock();
        entry->call();
        lock.lock();
        entry->done = true;
        queueChanged.notify_all();
    }
}
