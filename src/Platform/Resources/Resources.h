// The program's embedded resources, reached through the Win32 resource calls.
//
// Every resource is built into the executable (see quillmere_add_resources in
// cmake/QuillmereResources.cmake) and registered before any ordinary static initialiser runs, so even
// objects built during static initialisation find them. A program has one resource table: the module
// argument of every call may be null or any module handle and always means the program itself.
//
// Identifiers: a type or a name is either a number (MAKEINTRESOURCE(n), or the text "#n" with n in
// decimal) or a text. Texts compare without regard to ASCII case; the table keeps them in upper case.
// A text made of digits alone ("108") is a name, not a number, as on Windows.
//
// Lookup: FindResourceA returns null when nothing matches and sets the last error to
// ERROR_RESOURCE_TYPE_NOT_FOUND when the program has no resource of that type, or to
// ERROR_RESOURCE_NAME_NOT_FOUND when the type exists but not the name. LoadResource and LockResource
// give the resource's bytes; SizeofResource their count. The bytes are read-only, live as long as the
// program, start on a 16-byte boundary and are followed by one zero byte that SizeofResource does not
// count (a text resource can be read as a C string). FreeResource has nothing to release.
//
// Enumeration: EnumResourceTypesA and EnumResourceNamesA report in the order Windows uses, which is
// stable: named entries first, sorted by their upper-case text, then numbered ones in ascending order.
// A named type or name is passed to the callback as its upper-case text; a numbered one as the
// integer value MAKEINTRESOURCE(n), exactly as Windows passes it (IS_INTRESOURCE tells them apart; a
// caller that lists names as text writes the number in decimal itself). The text passed to a callback is
// valid only during that call. When a callback returns FALSE the enumeration stops and the call returns
// FALSE with the last error ERROR_RESOURCE_ENUM_USER_STOP.
//
// The table is filled before main and only read afterwards, so every call is safe from any thread.
#pragma once

#include "Platform/Win32/WinTypes.h"

#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE(i) MAKEINTRESOURCEA(i)
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)

// The standard resource types.
#define RT_CURSOR MAKEINTRESOURCE(1)
#define RT_BITMAP MAKEINTRESOURCE(2)
#define RT_ICON MAKEINTRESOURCE(3)
#define RT_MENU MAKEINTRESOURCE(4)
#define RT_DIALOG MAKEINTRESOURCE(5)
#define RT_STRING MAKEINTRESOURCE(6)
#define RT_FONTDIR MAKEINTRESOURCE(7)
#define RT_FONT MAKEINTRESOURCE(8)
#define RT_ACCELERATOR MAKEINTRESOURCE(9)
#define RT_RCDATA MAKEINTRESOURCE(10)
#define RT_MESSAGETABLE MAKEINTRESOURCE(11)
#define RT_GROUP_CURSOR MAKEINTRESOURCE(12)
#define RT_GROUP_ICON MAKEINTRESOURCE(14)
#define RT_VERSION MAKEINTRESOURCE(16)
#define RT_DLGINCLUDE MAKEINTRESOURCE(17)
#define RT_PLUGPLAY MAKEINTRESOURCE(19)
#define RT_VXD MAKEINTRESOURCE(20)
#define RT_ANICURSOR MAKEINTRESOURCE(21)
#define RT_ANIICON MAKEINTRESOURCE(22)
#define RT_HTML MAKEINTRESOURCE(23)
#define RT_MANIFEST MAKEINTRESOURCE(24)

#ifndef ERROR_RESOURCE_ENUM_USER_STOP
#define ERROR_RESOURCE_ENUM_USER_STOP 15106L
#endif

typedef BOOL (*ENUMRESTYPEPROCA)(HMODULE hModule, LPSTR lpType, LONG_PTR lParam);
typedef BOOL (*ENUMRESNAMEPROCA)(HMODULE hModule, LPCSTR lpType, LPSTR lpName, LONG_PTR lParam);
typedef ENUMRESTYPEPROCA ENUMRESTYPEPROC;
typedef ENUMRESNAMEPROCA ENUMRESNAMEPROC;

HRSRC FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType);
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
LPVOID LockResource(HGLOBAL hResData);
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
BOOL FreeResource(HGLOBAL hResData);
BOOL EnumResourceTypesA(HMODULE hModule, ENUMRESTYPEPROCA lpEnumFunc, LONG_PTR lParam);
BOOL EnumResourceNamesA(HMODULE hModule, LPCSTR lpType, ENUMRESNAMEPROCA lpEnumFunc, LONG_PTR lParam);

inline HRSRC FindResource(HMODULE hModule, LPCSTR lpName, LPCSTR lpType)
{
    return FindResourceA(hModule, lpName, lpType);
}

inline BOOL EnumResourceTypes(HMODULE hModule, ENUMRESTYPEPROC lpEnumFunc, LONG_PTR lParam)
{
    return EnumResourceTypesA(hModule, lpEnumFunc, lParam);
}

inline BOOL EnumResourceNames(HMODULE hModule, LPCSTR lpType, ENUMRESNAMEPROC lpEnumFunc, LONG_PTR lParam)
{
    return EnumResourceNamesA(hModule, lpType, lpEnumFunc, lParam);
}
