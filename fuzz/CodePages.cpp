// Code-page conversion of any bytes, in UTF-8 and a single-byte page, there and back.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>

#include "Platform/Win32/CodePages.h"

namespace {

void RoundTrip(UINT codePage, const char* bytes, int size)
{
    const int wideCount = MultiByteToWideChar(codePage, 0, bytes, size, nullptr, 0);
    if (wideCount <= 0)
        return;
    std::wstring wide(static_cast<size_t>(wideCount), L'\0');
    MultiByteToWideChar(codePage, 0, bytes, size, wide.data(), wideCount);
    const int byteCount = WideCharToMultiByte(codePage, 0, wide.data(), wideCount, nullptr, 0, nullptr, nullptr);
    if (byteCount <= 0)
        return;
    std::string back(static_cast<size_t>(byteCount), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), wideCount, back.data(), byteCount, nullptr, nullptr);
    // A buffer one short takes as many whole characters as fit.
    WideCharToMultiByte(codePage, 0, wide.data(), wideCount, back.data(), byteCount - 1, nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 1 << 20)
        return 0;
    const auto* bytes = reinterpret_cast<const char*>(data);
    const int count = static_cast<int>(size);
    RoundTrip(CP_UTF8, bytes, count);
    RoundTrip(1252, bytes, count);
    // The same bytes read as wide characters, values beyond Unicode included.
    if (size >= sizeof(wchar_t)) {
        std::wstring wide(size / sizeof(wchar_t), L'\0');
        std::memcpy(wide.data(), data, wide.size() * sizeof(wchar_t));
        const int wideCount = static_cast<int>(wide.size());
        const int needed = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideCount, nullptr, 0, nullptr, nullptr);
        std::string utf8(static_cast<size_t>(std::max(needed, 0)), '\0');
        if (needed > 0)
            WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideCount, utf8.data(), needed, nullptr, nullptr);
    }
    return 0;
}
