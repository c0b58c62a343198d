// Clocks. All animation runs on one process-wide clock, the global timer, which the application advances
// once per frame; components read it through local timers with speed factors of their own. In testing mode
// the global timer is a debug clock that advances by a fixed step per frame, and the Timer* wrappers of the
// system's time sources report times derived from it. Times are in seconds.
#pragma once

#include <ctime>

#include "Platform/Win32/WinTypes.h"

class CTimer {
public:
    virtual void SetSpeed(float) {}
    virtual double GetSpeed() { return 0; }
    virtual void Update() {}
    virtual double GetTime() = 0;
    virtual void SetTime(float) {}
    virtual double GetFrameTime() { return 0; }
    virtual double GetAverageFrameTime() { return 0; }
    virtual void SetFrameTime(float) {}
    virtual void Pause() {}
    virtual void Resume() {}
    virtual ~CTimer() = default;
};

// Seconds from the performance counter (in testing mode: milliseconds of the debug clock).
class CQueryPerformanceTimer : public CTimer {
public:
    CQueryPerformanceTimer();
    double GetTime() override;
    void SetTime(float time) override;

    LONGLONG m_Start = 0;
    LONGLONG m_Frequency = 0;
    double m_InvFrequency = 0;
    double m_Offset = 0;
};

// Seconds from the multimedia timer's millisecond count (in testing mode: milliseconds of the debug clock).
class CMultimediaTimer : public CTimer {
public:
    CMultimediaTimer();
    void SetSpeed(float speed) override;
    double GetTime() override;
    void SetTime(float time) override;

    DWORD m_Start = 0;
    UINT m_Period = 1;
    float m_Offset = 0;
    float m_Speed = 1;

private:
    DWORD Now() const;
};

// The real-time global clock over a source clock (CQueryPerformanceTimer or CMultimediaTimer): advances by
// the source's elapsed time times its speed on every Update, stands still while paused.
template <class TSource>
class CGlobalRealTimer : public CTimer {
public:
    CGlobalRealTimer() { m_LastSourceTime = m_Source.GetTime(); }

    void SetSpeed(float speed) override { m_Speed = speed; }
    double GetSpeed() override { return m_Speed; }

    void Update() override
    {
        if (m_bPaused)
            return;
        const double reading = m_Source.GetTime();
        ++m_FrameCount;
        m_FrameTime = (reading - m_LastSourceTime) * m_Speed;
        m_LastSourceTime = reading;
        m_Time += m_FrameTime;
    }

    double GetTime() override { return m_Time; }

    // Restarts the frame count and the pause bookkeeping; a paused timer stays paused.
    void SetTime(float time) override
    {
        m_Time = time;
        m_TimeBase = time;
        m_FrameTime = 0;
        m_LastSourceTime = m_Source.GetTime();
        m_FrameCount = 0;
        m_PauseStart = 0;
    }

    double GetFrameTime() override { return m_FrameTime; }
    void SetFrameTime(float frameTime) override { m_FrameTime = frameTime; }

    double GetAverageFrameTime() override { return m_FrameCount == 0 ? 0.0 : (m_Time - m_TimeBase) / m_FrameCount; }

    void Pause() override
    {
        m_bPaused = true;
        m_FrameTime = 0;
        m_PauseStart = m_Source.GetTime();
    }

    // Continues without a jump; the paused span is added to the time base, so it does not count as
    // frame time in the average.
    void Resume() override
    {
        m_bPaused = false;
        m_LastSourceTime = m_Source.GetTime();
        m_TimeBase += m_Source.GetTime() - m_PauseStart;
    }

    TSource& GetSource() { return m_Source; }
    bool IsPaused() const { return m_bPaused; }
    unsigned GetFrameCount() const { return m_FrameCount; }

private:
    double m_Speed = 1;
    double m_Time = 0;
    double m_LastSourceTime = 0;
    double m_FrameTime = 0;
    TSource m_Source;
    double m_PauseStart = 0;
    bool m_bPaused = false;
    unsigned m_FrameCount = 0;
    double m_TimeBase = 0;
};

// The clock of testing mode: every Update adds a fixed step (SetSpeed sets the step).
class CGlobalDebugTimer : public CTimer {
public:
    void SetSpeed(float step) override { m_Step = step; }
    void Update() override { m_Time += m_Step; }
    double GetTime() override { return m_Time; }
    void SetTime(float time) override { m_Time = time; }
    double GetFrameTime() override { return m_Step; }

private:
    double m_Step = 0.01f;
    double m_Time = 0;
};

// A clock over a source timer running at its own speed. Reading the time is what advances it; the span
// since the last reading counts at the current speed.
class CLocalTimer : public CTimer {
public:
    CLocalTimer(float speed, float startTime, CTimer* source);

    // Counts the time so far at the old speed, then switches (a negative speed runs the clock backwards).
    void SetSpeed(float speed) override;
    double GetSpeed() override { return m_Speed; }
    double GetTime() override;
    void SetTime(float time) override;
    double GetFrameTime() override { return m_pSource->GetFrameTime() * m_Speed; }
    double GetAverageFrameTime() override { return m_pSource->GetAverageFrameTime() * m_Speed; }

private:
    float m_Speed;
    double m_Time;
    double m_LastSourceTime;
    CTimer* m_pSource;
};

// As CLocalTimer, but a new speed also applies to the span since the last reading, and the time can jump.
class CAdjustableLocalTimer : public CTimer {
public:
    explicit CAdjustableLocalTimer(CTimer* source);

    void SetSpeed(float speed) override { m_Speed = speed; }
    double GetSpeed() override { return m_Speed; }
    double GetTime() override;
    void SetTime(float time) override;
    double GetFrameTime() override { return m_pSource->GetFrameTime() * m_Speed; }

    void AddTime(float seconds) { m_Time += seconds; }

private:
    float m_Speed = 1;
    double m_Time = 0;
    double m_LastSourceTime;
    CTimer* m_pSource;
};

// The process-wide clock of the current timer mode, created on first use and kept until the process ends
// (callers must not delete it).
CTimer* GetGlobalTimer();

// Timer mode: 0 real clocks (initial), 1 the debug clock of testing mode. Choose it before the first
// GetGlobalTimer.
constexpr int kRealTimerMode = 0;
constexpr int kDebugTimerMode = 1;
void EnableDebugTimer();
void SetTimerMode(int mode);
int GetTimerMode();

// The date the debug clock starts from: Monday 1 August 2022, 01:35:25.000.
const SYSTEMTIME& GetTestingStartTime();

// The system's time sources; in testing mode their answers derive from the debug clock.
void TimerGetLocalTime(SYSTEMTIME* time);
void TimerGetSystemTime(SYSTEMTIME* time);
void TimerGetSystemTimeAsFileTime(FILETIME* time);
DWORD TimerTimeGetTime();
BOOL TimerQueryPerformanceCounter(LARGE_INTEGER* count);
BOOL TimerQueryPerformanceFrequency(LARGE_INTEGER* frequency);
time_t TimerTime(time_t* out);
