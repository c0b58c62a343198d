// Free functions that several subsystems share: the application clock, and below it small registry, text,
// trace and counter helpers kept for tools and experiments. The drawing half of DXUtil (screen rectangles,
// gamma, fog, projection, texture loaders) is Graphics/DXUtilGraphics.h.
//
// Everything here runs on the main thread only and keeps its process-wide state without a lock.
#pragma once

#include <cstdint>

#include "Platform/Win32/WinTypes.h"

namespace DXUtil {

// --- Application clock ---
// Commands of Timer.
constexpr int kTimerStart = 1;  // start or continue; returns 0
constexpr int kTimerStop = 2;   // returns 0
constexpr int kTimerGetAppTime = 5;
// Seconds of application time for kTimerGetAppTime (the time of the stop while stopped), 0 for start and
// stop, -1 for any other command. Time starts at 0 with the first start and does not run while stopped.
float Timer(int command);

// --- Helpers with no caller in the programs ---
// Reads a string value; the default text on failure. Always S_OK.
HRESULT ReadRegString(HKEY key, LPCSTR name, LPSTR buffer, DWORD byteSize, LPCSTR defaultText);
// Writes a REG_SZ value with its terminating zero; E_FAIL on error.
HRESULT WriteRegString(HKEY key, LPCSTR name, LPCSTR text);
// Read a 4-byte value, the default on failure; always S_OK.
HRESULT ReadRegInt(HKEY key, LPCSTR name, DWORD* value, DWORD defaultValue);
HRESULT ReadRegBool(HKEY key, LPCSTR name, BOOL* value, BOOL defaultValue);
// Write REG_DWORD values; E_FAIL on error.
HRESULT WriteRegInt(HKEY key, LPCSTR name, DWORD value);
HRESULT WriteRegBool(HKEY key, LPCSTR name, BOOL value);
// Reads 16 bytes, the default on failure; always S_OK.
HRESULT ReadRegGuid(HKEY key, LPCSTR name, GUID* value, const GUID& defaultValue);
// Writes the 16 bytes as REG_BINARY; E_FAIL on error.
HRESULT WriteRegGuid(HKEY key, LPCSTR name, const GUID& value);

// Converts into count - 1 units and terminates at index count - 1; a count of -1 means the text's length
// + 1. Nothing happens when either pointer is null or the count is 0 or below otherwise.
void AnsiToWide(LPWSTR wide, LPCSTR text, int count);
void WideToAnsi(LPSTR text, LPCWSTR wide, int count);
// A whole copy for a count of -1, else at most count characters without a guaranteed terminator.
void CopyAnsi(LPSTR destination, LPCSTR source, int count);

// Writes "file(line): message", the result when it is negative, to the diagnostic output (standard
// error) and returns the result.
HRESULT Trace(LPCSTR file, DWORD line, HRESULT result, LPCSTR message);
// The processor's time-stamp counter (a nanosecond clock where there is none).
uint64_t ReadTimeStampCounter();

}  // namespace DXUtil
