// The in-memory form of one registry store: a tree of keys holding typed values.
#pragma once

#include "Platform/Win32/WinTypes.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Platform {

// True when two key or value names are the same name: letters of the ANSI code page (1252) compare
// without regard to case, as names do on Windows.
bool RegistryNamesEqual(std::string_view a, std::string_view b);
// Orders names as enumeration lists them: by their upper-case form, byte by byte.
bool RegistryNameLess(std::string_view a, std::string_view b);

// Splits a subkey path at its '\' separators. An empty path is the key itself; one trailing '\' is
// allowed. A leading '\' or an empty name inside the path gives nothing.
std::optional<std::vector<std::string>> SplitRegistryPath(std::string_view path);

struct RegistryValue {
    std::string name;
    DWORD type = 0;
    std::string data;  // the bytes as set, terminators included when the writer included them
};

class RegistryKey {
public:
    RegistryKey() = default;
    explicit RegistryKey(std::string name) : m_name(std::move(name)) {}

    const std::string& Name() const { return m_name; }
    const std::string& ClassName() const { return m_className; }
    void SetClassName(std::string className) { m_className = std::move(className); }

    // Subkeys in enumeration order (see RegistryNameLess).
    const std::vector<RegistryKey>& Subkeys() const { return m_subkeys; }
    // Values in the order they were first set.
    const std::vector<RegistryValue>& Values() const { return m_values; }

    const RegistryKey* FindSubkey(std::string_view name) const;
    RegistryKey* FindSubkey(std::string_view name);
    // Adds a subkey that must not exist yet and returns it.
    RegistryKey& AddSubkey(std::string name);
    bool RemoveSubkey(std::string_view name);

    // The key at a path below this one, or null.
    const RegistryKey* Find(const std::vector<std::string>& path) const;
    RegistryKey* Find(const std::vector<std::string>& path);

    const RegistryValue* FindValue(std::string_view name) const;
    // Replaces the data and type of a value, keeping the name's case and place; adds it when missing.
    void SetValue(std::string_view name, DWORD type, std::string data);
    bool RemoveValue(std::string_view name);
    // Adds a value whose name the caller knows to be new.
    void AddNewValue(RegistryValue value);

private:
    std::string m_name;
    std::string m_className;
    std::vector<RegistryKey> m_subkeys;
    std::vector<RegistryValue> m_values;
    // Where each value is in m_values, by its folded name: keys may hold thousands of values.
    std::unordered_map<std::string, size_t> m_valueIndex;
};

}  // namespace Platform
