#pragma once
// Waiting in a test for what another thread or process brings about.

#include <chrono>
#include <functional>
#include <thread>

namespace testenv {

// Polls condition every 5 ms until it holds or timeout has passed; its last answer.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace testenv
