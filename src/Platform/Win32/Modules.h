// The program's own module and the shared libraries it loads at run time, and its command line.
//
// A module handle is the program itself (GetModuleHandleA(NULL), a fixed value) or a library that
// LoadLibraryA opened with the system's loader. Windows library names such as "DBGHELP.DLL" are looked for
// as they are written, so a Windows-only library is simply not found.
#pragma once

#include <string>

#include "Platform/Win32/Errors.h"
#include "Platform/Win32/WinTypes.h"

// A function of any type; callers cast it to the real one. (void (*)() rather than Windows' INT_PTR result:
// g++ accepts the cast from this type without a warning.)
typedef void (*FARPROC)();

// The full path of the module's file, as the layer writes paths ('\' separators). When it does not fit,
// the path is cut to nSize - 1 characters and a terminating zero, the result is nSize and the last error
// ERROR_INSUFFICIENT_BUFFER. Otherwise the result is the length without the terminating zero.
DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
// NULL: the program's own module. A name: that library when it is loaded, else NULL (ERROR_MOD_NOT_FOUND).
HMODULE GetModuleHandleA(LPCSTR lpModuleName);
// NULL with ERROR_MOD_NOT_FOUND when the library cannot be loaded.
HMODULE LoadLibraryA(LPCSTR lpLibFileName);
BOOL FreeLibrary(HMODULE hLibModule);
// By name only; an ordinal finds nothing (ERROR_PROC_NOT_FOUND). On the program's own module it finds
// what the program exports.
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);

// The process's command line: its arguments joined by the Windows quoting rules, so that splitting it
// gives them back.
LPSTR GetCommandLineA();

namespace Platform {

// The real path of the program's own file (links resolved), as the system writes paths ('/' separators);
// empty when it cannot be had. The programs find each other beside it.
std::string GetProgramPath();
// Its folder, without a final separator; empty when the path cannot be had.
std::string GetProgramFolder();

}  // namespace Platform
