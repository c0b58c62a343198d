// A fake monotonic clock for the whole process while it lives: the performance counter, timeGetTime,
// GetTickCount and Sleep run on it, so timing code can be tested exactly and without waiting. It moves
// only by Advance and by the Sleep calls of the code under test.
#pragma once

#include <atomic>
#include <cstdint>

#include "Platform/Win32/Time.h"

namespace TestSupport {

class FakeClock : public Platform::IClockSource {
public:
    // Starts at an arbitrary non-zero time, as a real clock would.
    explicit FakeClock(uint64_t startMilliseconds = 1'000'000) : m_Nanoseconds(startMilliseconds * 1'000'000)
    {
        Platform::SetClockSource(this);
    }
    ~FakeClock() override { Platform::SetClockSource(nullptr); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    uint64_t Nanoseconds() override { return m_Nanoseconds.load(); }
    void Sleep(DWORD milliseconds) override
    {
        m_SleptMilliseconds += milliseconds;
        Advance(milliseconds);
    }

    void Advance(double milliseconds) { m_Nanoseconds += uint64_t(milliseconds * 1'000'000.0); }
    uint64_t Milliseconds() const { return m_Nanoseconds.load() / 1'000'000; }
    uint64_t SleptMilliseconds() const { return m_SleptMilliseconds.load(); }

private:
    std::atomic<uint64_t> m_Nanoseconds;
    std::atomic<uint64_t> m_SleptMilliseconds{0};
};

}  // namespace TestSupport
