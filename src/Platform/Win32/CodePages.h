// Conversions between the Windows code pages and wide text. A WCHAR here is a 32-bit wchar_t holding one
// Unicode code point, so a character outside the Basic Multilingual Plane takes one unit, not two.
// The ANSI code page of this system is 1252 (Western European); UTF-8 and every single-byte Windows code
// page that the C library's converters know (1250, 1251, 1252, ...) are supported.
#pragma once

#include "Platform/Win32/ResultCodes.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008

#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_COMPOSITECHECK 0x00000200
#define WC_NO_BEST_FIT_CHARS 0x00000400

// The ANSI code page (1252) and the OEM code page (437).
UINT GetACP();
UINT GetOEMCP();

// Converts multiByteCount bytes (-1: up to and including the terminating zero) into wide characters.
// Returns the number of wide characters written, or, with wideCount 0, the number needed. Fails with 0 and
// ERROR_INSUFFICIENT_BUFFER when the output is too small (the characters that fit are written),
// ERROR_INVALID_PARAMETER, ERROR_INVALID_FLAGS, or ERROR_NO_UNICODE_TRANSLATION (invalid UTF-8 with
// MB_ERR_INVALID_CHARS; without it, each invalid sequence becomes U+FFFD).
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount, LPWSTR wide, int wideCount);

// Converts wideCount wide characters (-1: up to and including the terminating zero) into the code page.
// A character that the code page lacks becomes its best-fit character (e.g. 'A' for U+0100 in 1252)
// unless WC_NO_BEST_FIT_CHARS is given, else the default character (defaultChar[0], or '?'), which sets
// *usedDefaultChar. For CP_UTF8, defaultChar and usedDefaultChar must be null. Results and failures as
// MultiByteToWideChar.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR multiByte, int multiByteCount,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar);
