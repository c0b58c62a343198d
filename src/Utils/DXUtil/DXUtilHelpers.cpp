// The registry, text, trace and counter helpers of DXUtil.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <ctime>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "Platform/Registry/Registry.h"
#include "Platform/Win32/CodePages.h"
#include "Utils/DXUtil/DXUtil.h"

namespace DXUtil {

namespace {

// Reads a value of exactly `size` bytes of one of the accepted types.
bool ReadRegValue(HKEY key, LPCSTR name, void* value, DWORD size, DWORD type1, DWORD type2)
{
    DWORD type = 0;
    // `read` starts as the buffer size. A value of any other size or type counts as missing, and
    // the caller then stores its default.
    DWORD read = size;
    return RegQueryValueExA(key, name, nullptr, &type, static_cast<LPBYTE>(value), &read) == ERROR_SUCCESS &&
           (type == type1 || type == type2) && read == size;
}

HRESULT WriteRegValue(HKEY key, LPCSTR name, DWORD type, const void* data, DWORD size)
{
    return RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS ? S_OK : E_FAIL;
}

}  // namespace

HRESULT ReadRegString(HKEY key, LPCSTR name, LPSTR buffer, DWORD byteSize, LPCSTR defaultText)
{
    // Nothing is written without room for at least the terminator.
    if (!buffer || byteSize == 0)
        return S_OK;
    DWORD type = 0;
    DWORD read = byteSize;
    // A value larger than the buffer fails with ERROR_MORE_DATA and falls through to the default,
    // as does a missing value or one of another type.
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &read) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        // A stored value need not end with a zero.
        buffer[read < byteSize ? read : byteSize - 1] = '\0';
        return S_OK;
    }
    // The default is cut to byteSize - 1 characters and terminated; a null default gives an empty
    // string.
    std::snprintf(buffer, byteSize, "%s", defaultText ? defaultText : "");
    return S_OK;
}

HRESULT WriteRegString(HKEY key, LPCSTR name, LPCSTR text)
{
    // The size counts the terminating zero, so "abc" is stored as 4 bytes.
    return WriteRegValue(key, name, REG_SZ, text, static_cast<DWORD>(std::strlen(text) + 1));
}

HRESULT ReadRegInt(HKEY key, LPCSTR name, DWORD* value, DWORD defaultValue)
{
    // A 4-byte REG_BINARY is taken as well as a REG_DWORD.
    if (!ReadRegValue(key, name, value, sizeof(DWORD), REG_DWORD, REG_BINARY))
        *value = defaultValue;
    return S_OK;
}

HRESULT ReadRegBool(HKEY key, LPCSTR name, BOOL* value, BOOL defaultValue)
{
    if (!ReadRegValue(key, name, value, sizeof(BOOL), REG_DWORD, REG_BINARY))
        *value = defaultValue;
    return S_OK;
}

HRESULT WriteRegInt(HKEY key, LPCSTR name, DWORD value)
{
    return WriteRegValue(key, name, REG_DWORD, &value, sizeof value);
}

HRESULT WriteRegBool(HKEY key, LPCSTR name, BOOL value)
{
    return WriteRegValue(key, name, REG_DWORD, &value, sizeof value);
}

HRESULT ReadRegGuid(HKEY key, LPCSTR name, GUID* value, const GUID& defaultValue)
{
    // Only a REG_BINARY of exactly 16 bytes is accepted.
    if (!ReadRegValue(key, name, value, sizeof(GUID), REG_BINARY, REG_BINARY))
        *value = defaultValue;
    return S_OK;
}

HRESULT WriteRegGuid(HKEY key, LPCSTR name, const GUID& value)
{
    return WriteRegValue(key, name, REG_BINARY, &value, sizeof value);
}

void AnsiToWide(LPWSTR wide, LPCSTR text, int count)
{
    if (!wide || !text)
        return;
    if (count == -1)
        count = static_cast<int>(std::strlen(text)) + 1;
    if (count <= 0)
        return;
    // Never past the text's own end, whatever the count.
    const int length = static_cast<int>(std::min<size_t>(std::strlen(text), static_cast<size_t>(count - 1)));
    // The length is passed explicitly, so the conversion writes no terminator of its own. With
    // "hello" and a count of 4 it converts "hel", and index 3 is zeroed below. A failed conversion
    // returns 0 and leaves an empty string.
    const int written = length > 0 ? MultiByteToWideChar(CP_ACP, 0, text, length, wide, count - 1) : 0;
    wide[written > 0 ? written : 0] = L'\0';
    wide[count - 1] = L'\0';
}

void WideToAnsi(LPSTR text, LPCWSTR wide, int count)
{
    if (!text || !wide)
        return;
    if (count == -1)
        count = static_cast<int>(std::wcslen(wide)) + 1;
    if (count <= 0)
        return;
    const int length = static_cast<int>(std::min<size_t>(std::wcslen(wide), static_cast<size_t>(count - 1)));
    // The output is capped at count - 1 bytes of the ANSI code page. A text whose multibyte form
    // does not fit fails the conversion and yields an empty string.
    const int written =
        length > 0 ? WideCharToMultiByte(CP_ACP, 0, wide, length, text, count - 1, nullptr, nullptr) : 0;
    text[written > 0 ? written : 0] = '\0';
    text[count - 1] = '\0';
}

void CopyAnsi(LPSTR destination, LPCSTR source, int count)
{
    if (!destination || !source)
        return;
    // strcpy needs a destination large enough for the whole source. For a positive count, strncpy
    // zero-fills the rest of the count when the source is shorter.
    if (count == -1)
        std::strcpy(destination, source);
    else if (count > 0)
        std::strncpy(destination, source, static_cast<size_t>(count));
}

HRESULT Trace(LPCSTR file, DWORD line, HRESULT result, LPCSTR message)
{
    std::fprintf(stderr, "%s(%ld): %s", file ? file : "", static_cast<long>(line), message ? message : "");
    // A negative result is appended as eight hex digits: E_FAIL appears as "(hr=80004005)".
    if (result < 0)
        std::fprintf(stderr, "(hr=%08lx)\n", static_cast<unsigned long>(static_cast<uint32_t>(result)));
    std::fputs("\n", stderr);
    return result;
}

uint64_t ReadTimeStampCounter()
{
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Elsewhere the count is nanoseconds of the monotonic clock: 2 s and 5 ns give 2,000,000,005.
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
#endif
}

}  // namespace DXUtil
