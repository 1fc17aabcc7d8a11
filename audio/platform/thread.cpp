/*
 * Runs a callable on a pthread with a chosen stack size. Start passes the object's own address to
 * Trampoline, which calls the body, so the object must outlive the thread; the destructor sees to
 * that by joining. Join and IsCurrentThread use handle_ only once started_ is true, which happens
 * after pthread_create has succeeded.
 */
#include "platform/thread.h"

#include <cstdio>
#include <exception>

PlatformThread::PlatformThread(std::function<void()> body, std::size_t stackBytes)
    : body_(std::move(body)), stackBytes_(stackBytes) {}

PlatformThread::~PlatformThread() {
    Join();
}

bool PlatformThread::Start() {
    if (started_.load(std::memory_order_acquire)) {
        return true;
    }
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        return false;
    }
    // A thread without the stack it needs would overflow it later: no thread then.
    if (pthread_attr_setstacksize(&attr, stackBytes_) != 0) {
        pthread_attr_destroy(&attr);
        return false;
    }
    const int rc = pthread_create(&handle_, &attr, &PlatformThread::Trampoline, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        return false;
    }
    // The release store publishes handle_: a thread whose acquire load sees true also sees the
    // handle that pthread_create wrote.
    started_.store(true, std::memory_order_release);
    return true;
}

void PlatformThread::Join() {
    if (!started_.load(std::memory_order_acquire) || joined_) {
        return;
    }
    pthread_join(handle_, nullptr);
    joined_ = true;
}

bool PlatformThread::IsCurrentThread() const {
    return started_.load(std::memory_order_acquire) && pthread_equal(handle_, pthread_self());
}

void* PlatformThread::Trampoline(void* self) noexcept {
    auto* thread = static_cast<PlatformThread*>(self);
    try {
        thread->body_();
    } catch (const std::exception& e) {
        // An error leaving a thread body has nobody to reach; say what it was.
        std::fprintf(stderr, "thread ended with an error: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "thread ended with an unknown error\n");
    }
    return nullptr;
}
