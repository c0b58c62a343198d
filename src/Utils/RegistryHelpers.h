// Registry readers and writers. Each takes a root key, a subkey, a value name and a flag that asks for
// the 64-bit registry view (used only when IsWow64 is true). Every failure is E_FAIL; nothing is logged.
#pragma once

#include <string>

#include "Platform/Win32/ResultCodes.h"
#include "Platform/Win32/WinTypes.h"

// Reads a REG_DWORD value; *value is left alone on failure.
HRESULT ReadRegistryDWORD(HKEY root, const std::string& subkey, const std::string& name, DWORD* value,
                          bool use64BitView);
// The viewer's form: under HKEY_LOCAL_MACHINE, 64-bit view.
HRESULT ReadRegistryDWORD(const std::string& subkey, const std::string& name, DWORD* value);

// Reads a REG_SZ value (up to its first zero character). An empty value succeeds and leaves *value as it
// was, so callers pass a default; *value is also left alone on failure.
HRESULT ReadRegistryString(HKEY root, const std::string& subkey, const std::string& name, std::string* value,
                           bool use64BitView);

// Creates the key when missing and writes the text as REG_SZ without a terminating zero, flushed to disk.
HRESULT WriteRegistryString(HKEY root, const std::string& subkey, const std::string& name, const std::string& value,
                            bool use64BitView);

HRESULT DeleteRegistryValue(HKEY root, const std::string& subkey, const std::string& name, bool use64BitView);
// The viewer's form: under HKEY_LOCAL_MACHINE, without the 64-bit view.
HRESULT DeleteRegistryValue(const std::string& subkey, const std::string& name);
