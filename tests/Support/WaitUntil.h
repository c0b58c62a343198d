// Waiting for a condition with a deadline, for tests that watch other processes or threads: the condition
// is polled every 50 ms, so a slow machine only makes the wait longer, never the test fail early.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace TestSupport {

// True as soon as the condition holds, false when it still does not after `limit`.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

}  // namespace TestSupport
