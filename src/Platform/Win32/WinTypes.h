// Basic types of the Windows API as the rest of the program uses them, with Windows' sizes on a
// 64-bit Linux build (LONG and DWORD stay 32-bit; pointers and handles are 64-bit).
#pragma once

#include <cstddef>
#include <cstdint>

// Defines the Windows scalar, pointer and handle types, with the fixed-width types chosen to keep
// Windows' sizes: LONG and ULONG stay 32-bit even though long is 64-bit on the target. It also
// defines GUID with an equality test, the access-right flags, the rectangle, point and size
// structs, and the 64-bit integer unions. SYSTEMTIME and FILETIME are laid out as the time calls
// fill them. The word and byte macros split and pack integers the way Windows callers expect.
typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint64_t QWORD;
typedef uint64_t DWORD64;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef float FLOAT;
typedef char CHAR;
typedef unsigned char UCHAR;
// wchar_t is 32 bits on Linux, not Windows' 16, so WCHAR strings do not share Windows' layout.
typedef wchar_t WCHAR;
// Signed, so failure codes with the top bit set compare below zero.
typedef int32_t HRESULT;
// These pointer-sized types are 64-bit here, unlike LONG and DWORD.
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef ULONG_PTR DWORD_PTR;
typedef size_t SIZE_T;
// Message parameters are pointer-wide, so they can carry a pointer or handle.
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef DWORD COLORREF;
typedef WORD ATOM;

typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef wchar_t* LPWSTR;
typedef const wchar_t* LPCWSTR;
typedef BOOL* LPBOOL;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef MAX_PATH
#define MAX_PATH 260
#endif

// Handles are distinct pointer types, so that a window cannot be passed where a key is expected.
typedef void* HANDLE;
// Pastes a struct name from the handle name, so HWND becomes a pointer to struct HWND__. The int
// member only gives the struct a body.
#define QUILLMERE_DECLARE_HANDLE(name)                                                                                 \
    struct name##__ {                                                                                                  \
        int unused;                                                                                                    \
    };                                                                                                                 \
    typedef struct name##__* name
QUILLMERE_DECLARE_HANDLE(HWND);
QUILLMERE_DECLARE_HANDLE(HINSTANCE);
QUILLMERE_DECLARE_HANDLE(HKEY);
QUILLMERE_DECLARE_HANDLE(HRSRC);
QUILLMERE_DECLARE_HANDLE(HMONITOR);
QUILLMERE_DECLARE_HANDLE(HDC);
QUILLMERE_DECLARE_HANDLE(HICON);
QUILLMERE_DECLARE_HANDLE(HMENU);
QUILLMERE_DECLARE_HANDLE(HBITMAP);
QUILLMERE_DECLARE_HANDLE(HBRUSH);
QUILLMERE_DECLARE_HANDLE(HFONT);
QUILLMERE_DECLARE_HANDLE(HCURSOR);
#undef QUILLMERE_DECLARE_HANDLE
// Module and instance handles are one type, so either can be passed where the other is taken.
typedef HINSTANCE HMODULE;
typedef HANDLE HGLOBAL;
typedef HKEY* PHKEY;

// All bits set, so it differs from a null handle.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

// 16 bytes: a 32-bit field, two 16-bit fields and eight bytes.
typedef struct _GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
// Field by field, with all eight Data4 bytes compared, so any differing byte makes GUIDs unequal.
inline bool operator==(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}

// Access rights of a handle, and the security attributes that creating calls accept (the layer ignores
// the descriptor; objects get the user's default permissions).
typedef DWORD ACCESS_MASK;
// Single-bit rights that can be combined with OR. STANDARD_RIGHTS_REQUIRED is the four bits DELETE
// through WRITE_OWNER.
#define DELETE 0x00010000L
#define READ_CONTROL 0x00020000L
#define WRITE_DAC 0x00040000L
#define WRITE_OWNER 0x00080000L
#define SYNCHRONIZE 0x00100000L
#define STANDARD_RIGHTS_REQUIRED 0x000F0000L
#define STANDARD_RIGHTS_READ READ_CONTROL
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#define STANDARD_RIGHTS_EXECUTE READ_CONTROL
#define STANDARD_RIGHTS_ALL 0x001F0000L
typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *LPRECT;
typedef const RECT* LPCRECT;

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *LPPOINT;

typedef struct tagSIZE {
    LONG cx;
    LONG cy;
} SIZE;

// LowPart comes first, so on a little-endian target it overlays the low 32 bits of QuadPart and
// HighPart the signed high half.
typedef union _LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER;

// The unsigned counterpart, with both halves unsigned.
typedef union _ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
} ULARGE_INTEGER;

// Month runs 1 to 12 and day of week 0 (Sunday) to 6, as the time calls fill them.
typedef struct _SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *LPSYSTEMTIME;

// The two halves of a 64-bit tick count, low first.
typedef struct _FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME, *LPFILETIME;

// The argument is first cast to DWORD_PTR, so pointer-sized and signed values are masked without
// sign trouble.
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))
#define LOBYTE(w) (static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xff))
#define HIBYTE(w) (static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xff))
// a becomes the low byte. MAKEWORD(0x34, 0x12) is 0x1234.
#define MAKEWORD(a, b) (static_cast<WORD>((static_cast<BYTE>(a)) | (static_cast<WORD>(static_cast<BYTE>(b)) << 8)))
// a becomes the low word. MAKELONG(0x5678, 0x1234) is 0x12345678.
#define MAKELONG(a, b) (static_cast<LONG>((static_cast<WORD>(a)) | (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))
// Red is the low byte, so RGB(255, 0, 0) is 0x0000FF.
#define RGB(r, g, b)                                                                                                   \
    (static_cast<COLORREF>((static_cast<BYTE>(r)) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) |                   \
                           (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
