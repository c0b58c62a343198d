/*
 * Implements the process's message queue, posting and sending, timers, registered message numbers
 * and the default window procedure on top of the window table's shared queue and recursive lock.
 * PeekMessageA looks in three places in a fixed order: the posted messages, then a pending
 * WM_QUIT, then the first due timer. So a quit or a timer never overtakes a matching posted
 * message. The quit flag and the timer map are guarded by that same lock. SendMessageA reads a
 * window's procedure under the lock but calls it after releasing it.
 */
#include "Platform/Window/Messages.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>

#include "Platform/Power/Power.h"
#include "Platform/Window/PowerNotifications.h"
#include "Platform/Window/Windows.h"
#include "Platform/Window/WindowTable.h"
#include "Platform/Win32/Errors.h"
#include "Platform/Win32/Time.h"

using namespace Platform::WindowTable;

namespace {

// Kept outside the queue so that WM_QUIT is only seen once no matching posted message is left. It
// is cleared only when a PeekMessageA with PM_REMOVE takes it.
bool g_QuitPending = false;
int g_QuitCode = 0;

// A null window matches any window. The filter 0, 0 matches every number. For example, the filter
// WM_KEYDOWN..WM_KEYUP (0x100..0x101) passes WM_KEYUP but not WM_CHAR (0x102).
bool Matches(const MSG& msg, HWND window, UINT filterMin, UINT filterMax)
{
    if (window != nullptr && msg.hwnd != window)
        return false;
    if (filterMin == 0 && filterMax == 0)
        return true;
    return msg.message >= filterMin && msg.message <= filterMax;
}

struct STimer {
    UINT elapse = 0;
    TIMERPROC procedure = nullptr;
    // Compared as `now - last` in unsigned DWORD, so the elapsed time stays right when
    // GetTickCount wraps around.
    DWORD last = 0;  // when it last came due, or was set
};

// Timers by window (null for thread timers) and identifier. Guarded by the window table's lock.
std::map<std::pair<HWND, UINT_PTR>, STimer>& Timers()
{
    static std::map<std::pair<HWND, UINT_PTR>, STimer> timers;
    return timers;
}

// SetTimer raises any smaller elapse to this, so an elapse of 0 does not make a timer due on every
// peek.
constexpr UINT kMinimumElapse = 10;

// The first timer that is due and passes the filter, as its WM_TIMER; timers of destroyed windows go.
// Call with the lock held.
bool TakeDueTimer(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, bool remove)
{
    const DWORD now = GetTickCount();
    auto& timers = Timers();
    for (auto it = timers.begin(); it != timers.end();) {
        const auto [owner, id] = it->first;
        STimer& timer = it->second;
        if (owner != nullptr && Find(owner) == nullptr) {
            it = timers.erase(it);
            continue;
        }
        // lParam carries the procedure's address so that DispatchMessageA can check it against the
        // live timer. A timer without a procedure gives 0, and that message goes to the window.
        const MSG due{owner, WM_TIMER, id, reinterpret_cast<LPARAM>(timer.procedure), now, {}};
        // With elapse 100, last 1000 and now 1250, the gap is 250, so the timer is due. With
        // remove, last becomes 1250 and the next tick is due at 1350, so missed ticks collapse
        // into one. Without remove, last stays put and the next peek finds the same timer. The map
        // iterates by (window, id), so the first timer in that order wins, not the most overdue
        // one.
        if (now - timer.last >= timer.elapse && Matches(due, window, filterMin, filterMax)) {
            *msg = due;
            if (remove)
                timer.last = now;
            return true;
        }
        ++it;
    }
    return false;
}

// The procedure of a live timer that a WM_TIMER names; null for a message that no timer of ours made.
TIMERPROC TimerProcedure(const MSG& msg)
{
    // Taken here because DispatchMessageA calls this without holding the lock.
    std::lock_guard<std::recursive_mutex> lock(Lock());
    auto it = Timers().find({msg.hwnd, UINT_PTR(msg.wParam)});
    // Null when the timer was killed, or when it was set again with another procedure since this
    // message was made.
    if (it == Timers().end() || reinterpret_cast<LPARAM>(it->second.procedure) != msg.lParam)
        return nullptr;
    return it->second.procedure;
}

}  // namespace

BOOL PeekMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    if (msg == nullptr)
        return FALSE;
    PumpVideoEvents();
    PollPowerSettings();
    std::lock_guard<std::recursive_mutex> lock(Lock());
    auto& queue = Queue();
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (!Matches(*it, window, filterMin, filterMax))
            continue;
        *msg = *it;
        // erase invalidates `it`, which is why the function returns at once.
        if (removeFlags & PM_REMOVE)
            queue.erase(it);
        return TRUE;
    }
    // Matched with a null window, so a peek filtered to one window can still take WM_QUIT; only
    // the number range is checked.
    if (g_QuitPending && Matches(MSG{nullptr, WM_QUIT, 0, 0, 0, {}}, nullptr, filterMin, filterMax)) {
        *msg = MSG{nullptr, WM_QUIT, WPARAM(g_QuitCode), 0, 0, {}};
        if (removeFlags & PM_REMOVE)
            g_QuitPending = false;
        return TRUE;
    }
    return TakeDueTimer(msg, window, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG*)
{
    return FALSE;
}

LRESULT DispatchMessageA(const MSG* msg)
{
    // Such a message is finished here even when no live timer matches. A WM_TIMER whose lParam is
    // 0 falls through to the window's procedure.
    if (msg != nullptr && msg->message == WM_TIMER && msg->lParam != 0) {
        // Only a procedure that a live timer holds is called, never an address a posted message carries.
        if (TIMERPROC procedure = TimerProcedure(*msg))
            procedure(msg->hwnd, WM_TIMER, UINT_PTR(msg->wParam), GetTickCount());
        return 0;
    }
    // Messages posted without a window reach no procedure.
    if (msg == nullptr || msg->hwnd == nullptr)
        return 0;
    return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    if (window != nullptr && Find(window) == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A thread WM_QUIT becomes the pending quit instead of a queue entry, so it keeps its place
    // after the posted messages. A WM_QUIT for a window is queued like any other message.
    if (message == WM_QUIT && window == nullptr) {
        PostQuitMessage(int(wParam));
        return TRUE;
    }
    Post(MSG{window, message, wParam, lParam, 0, {}});
    return TRUE;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC procedure;
    {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        SWindow* record = Find(window);
        if (record == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // Copied under the lock; the procedure is called after the lock is released, so the lock
        // is not held while the procedure runs.
        procedure = record->procedure;
    }
    return procedure != nullptr ? procedure(window, message, wParam, lParam)
                                : DefWindowProcA(window, message, wParam, lParam);
}

BOOL SendNotifyMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (window != HWND_BROADCAST)
        return PostMessageA(window, message, wParam, lParam);
    std::lock_guard<std::recursive_mutex> lock(Lock());
    // Only records without a parent that are not marked adopted get the message.
    for (const auto& [handle, record] : Windows())
        if (record.parent == nullptr && !record.adopted)
            Post(MSG{handle, message, wParam, lParam, 0, {}});
    return TRUE;
}

void PostQuitMessage(int exitCode)
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    g_QuitPending = true;
    g_QuitCode = exitCode;
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure)
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    if (window != nullptr && Find(window) == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (window == nullptr) {
        // Thread-timer ids come from a counter that starts at 1, so a valid id is never 0, which
        // is the failure result.
        static UINT_PTR nextThreadTimer = 1;
        id = nextThreadTimer++;
    }
    // Setting an existing key replaces its entry and resets `last` to now, which restarts the
    // timer.
    Timers()[{window, id}] = STimer{std::max(elapse, kMinimumElapse), procedure, GetTickCount()};
    return window == nullptr ? id : 1;
}

BOOL KillTimer(HWND window, UINT_PTR id)
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    return Timers().erase({window, id}) != 0 ? TRUE : FALSE;
}

UINT RegisterWindowMessageA(LPCSTR name)
{
    if (name == nullptr || *name == '\0')
        return 0;
    // Names compare without case. The number is a hash of the name, so that every process of the
    // program agrees on it without asking a server; a clash within this process takes the next free one.
    std::string key(name);
    for (char& c : key)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    static std::map<std::string, UINT> byName;
    static std::map<UINT, std::string> byNumber;
    std::lock_guard<std::recursive_mutex> lock(Lock());
    if (auto it = byName.find(key); it != byName.end())
        return it->second;
    // 32-bit FNV-1a. `hash % 0x4000` lies in 0..0x3FFF, so the number lies in 0xC000..0xFFFF. On a
    // clash the search steps on and wraps from 0xFFFF back to 0xC000.
    uint32_t hash = 2166136261u;
    for (unsigned char c : key)
        hash = (hash ^ c) * 16777619u;
    UINT number = 0xC000 + hash % 0x4000;
    while (byNumber.count(number) != 0)
        number = 0xC000 + (number - 0xC000 + 1) % 0x4000;
    byName[key] = number;
    byNumber[number] = key;
    return number;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SETICON: {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        SWindow* record = Find(window);
        // Only the big icon is stored. ICON_SMALL returns 0 and changes nothing.
        if (record == nullptr || wParam != ICON_BIG)
            return 0;
        HICON previous = record->icon;
        record->icon = reinterpret_cast<HICON>(lParam);
        return reinterpret_cast<LRESULT>(previous);
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_NCHITTEST:
        return HTCLIENT;
    case WM_SYSCOMMAND:
        // The low four bits are masked off. Only lParam -1, 1 and 2 reach the power system, cast
        // straight to EMonitorPower; other values are ignored.
        if ((wParam & 0xFFF0) == SC_MONITORPOWER && (lParam == -1 || lParam == 1 || lParam == 2))
            Platform::GetPowerSystem().SetMonitorPower(static_cast<Platform::EMonitorPower>(lParam));
        return 0;
    default:
        return 0;
    }
}
