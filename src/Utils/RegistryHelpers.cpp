/*
 * Wraps the ANSI registry calls. Each helper opens or creates the key with rights widened by
 * ViewRights, does one query, write or delete, closes the key and turns every failure into E_FAIL.
 * The readers query twice: first for type and size, then into a buffer. They write the output
 * parameter only after the key has closed cleanly, so a failed read leaves the caller's value as
 * it was.
 */
#include "Utils/RegistryHelpers.h"

#include <vector>

#include "Platform/Registry/Registry.h"
#include "Utils/SystemHelpers.h"

namespace {

// KEY_WOW64_64KEY is added only when both the caller asks for it and IsWow64 is true; otherwise no
// view flag is passed.
REGSAM ViewRights(bool use64BitView)
{
    return use64BitView && IsWow64() ? KEY_WOW64_64KEY : 0;
}

// Closes the key; false when that fails.
bool CloseKey(HKEY key)
{
    return RegCloseKey(key) == ERROR_SUCCESS;
}

}  // namespace

HRESULT ReadRegistryDWORD(HKEY root, const std::string& subkey, const std::string& name, DWORD* value,
                          bool use64BitView)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subkey.c_str(), 0, KEY_READ | ViewRights(use64BitView), &key) != ERROR_SUCCESS)
        return E_FAIL;
    DWORD type = REG_NONE;
    DWORD size = 0;
    DWORD read = 0;
    // This query passes no buffer and only learns the type and size. A value of another type fails
    // here, before anything is read.
    bool ok = RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_DWORD;
    if (ok) {
        // The second read has room for exactly one DWORD, and any stored size other than that
        // counts as failure.
        size = sizeof(read);
        ok = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&read), &size) ==
                 ERROR_SUCCESS &&
             type == REG_DWORD && size == sizeof(read);
    }
    // A failed close also fails the call. Because *value is written only after this check, it
    // never holds a partly read result.
    if (!CloseKey(key) || !ok)
        return E_FAIL;
    if (value != nullptr)
        *value = read;
    return S_OK;
}

HRESULT ReadRegistryDWORD(const std::string& subkey, const std::string& name, DWORD* value)
{
    return ReadRegistryDWORD(HKEY_LOCAL_MACHINE, subkey, name, value, true);
}

HRESULT ReadRegistryString(HKEY root, const std::string& subkey, const std::string& name, std::string* value,
                           bool use64BitView)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subkey.c_str(), 0, KEY_READ | ViewRights(use64BitView), &key) != ERROR_SUCCESS)
        return E_FAIL;
    DWORD type = REG_NONE;
    DWORD size = 0;
    std::vector<char> data;
    bool ok = RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ;
    // A REG_SZ of size zero skips the second read and leaves data empty, which is the success case
    // that keeps *value unchanged.
    if (ok && size != 0) {
        data.resize(size);
        ok = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) ==
                 ERROR_SUCCESS &&
             type == REG_SZ;
        // The second query reports the bytes actually written; on failure the buffer is emptied.
        data.resize(ok ? size : 0);
    }
    if (!CloseKey(key) || !ok)
        return E_FAIL;
    if (value != nullptr && !data.empty()) {
        // Stored strings need not end in a zero, so the length is counted inside the buffer. For
        // example, 5 bytes "ab\0cd" give "ab", and 3 bytes "abc" give "abc".
        size_t length = 0;
        while (length < data.size() && data[length] != '\0')
            ++length;
        value->assign(data.data(), length);
    }
    return S_OK;
}

HRESULT WriteRegistryString(HKEY root, const std::string& subkey, const std::string& name, const std::string& value,
                            bool use64BitView)
{
    // RegCreateKeyExA takes a non-const class string, hence this writable empty array.
    char noClass[] = "";
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, subkey.c_str(), 0, noClass, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | ViewRights(use64BitView), nullptr, &key, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    const LONG result = RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.data()),
                                       static_cast<DWORD>(value.size()));
    // The results of the flush and the close are ignored; only RegSetValueExA decides the result.
    RegFlushKey(key);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? S_OK : E_FAIL;
}

HRESULT DeleteRegistryValue(HKEY root, const std::string& subkey, const std::string& name, bool use64BitView)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subkey.c_str(), 0, KEY_SET_VALUE | ViewRights(use64BitView), &key) != ERROR_SUCCESS)
        return E_FAIL;
    const bool deleted = RegDeleteValueA(key, name.c_str()) == ERROR_SUCCESS;
    if (!CloseKey(key) || !deleted)
        return E_FAIL;
    return S_OK;
}

HRESULT DeleteRegistryValue(const std::string& subkey, const std::string& name)
{
    return DeleteRegistryValue(HKEY_LOCAL_MACHINE, subkey, name, false);
}
