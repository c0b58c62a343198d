/*
 * Holds one store's key tree in memory, with the case rules of Windows names. Every name
 * comparison folds each byte through UpperCase. Subkeys stay sorted by RegistryNameLess, so
 * FindSubkey and AddSubkey locate a place by binary search. Values keep the order they were first
 * set in, and m_valueIndex maps each folded name to that value's position in m_values.
 */
#include "Platform/Registry/RegistryTree.h"

#include <algorithm>

namespace Platform {
namespace {

// Upper case of a byte of code page 1252: ASCII letters, the Latin-1 letters à..þ (not ÷), and the
// four lower-case letters that page keeps below 0xA0 (š, œ, ž, ÿ).
unsigned char UpperCase(unsigned char c)
{
    if (c >= 'a' && c <= 'z')
        return static_cast<unsigned char>(c - 'a' + 'A');
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return static_cast<unsigned char>(c - 0x20);
    switch (c) {
    case 0x9A:
        return 0x8A;
    case 0x9C:
        return 0x8C;
    case 0x9E:
        return 0x8E;
    case 0xFF:
        return 0x9F;
    default:
        return c;
    }
}

// The upper-case form of a name: two names are the same name exactly when these are equal.
std::string RegistryNameFolded(std::string_view name)
{
    // Folding keeps the length, so the result can key m_valueIndex: "Path" and "PATH" both become
    // "PATH".
    std::string folded(name);
    for (char& c : folded)
        c = static_cast<char>(UpperCase(static_cast<unsigned char>(c)));
    return folded;
}

int CompareNames(std::string_view a, std::string_view b)
{
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const unsigned char ua = UpperCase(static_cast<unsigned char>(a[i]));
        const unsigned char ub = UpperCase(static_cast<unsigned char>(b[i]));
        if (ua != ub)
            return ua < ub ? -1 : 1;
    }
    // When one name is a prefix of the other, the shorter sorts first: "AB" against "abc" matches
    // on two bytes and returns -1.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool KeyNameLess(const RegistryKey& key, std::string_view name)
{
    return RegistryNameLess(key.Name(), name);
}

}  // namespace

bool RegistryNamesEqual(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && CompareNames(a, b) == 0;
}

bool RegistryNameLess(std::string_view a, std::string_view b)
{
    return CompareNames(a, b) < 0;
}

std::optional<std::vector<std::string>> SplitRegistryPath(std::string_view path)
{
    std::vector<std::string> names;
    if (path.empty())
        return names;
    // A leading separator means an empty first name, so "\Run" is refused. Only one trailing
    // separator is dropped, so "A\\" becomes "A\" and then fails on its empty last name.
    if (path.front() == '\\')
        return std::nullopt;
    if (path.back() == '\\')
        path.remove_suffix(1);
    for (;;) {
        const size_t separator = path.find('\\');
        const std::string_view name = path.substr(0, separator);
        if (name.empty())
            return std::nullopt;
        names.emplace_back(name);
        if (separator == std::string_view::npos)
            return names;
        path.remove_prefix(separator + 1);
    }
}

const RegistryKey* RegistryKey::FindSubkey(std::string_view name) const
{
    // lower_bound needs m_subkeys sorted, which AddSubkey keeps. It yields the first key not below
    // the name, which is a match only when the names are equal.
    auto found = std::lower_bound(m_subkeys.begin(), m_subkeys.end(), name, KeyNameLess);
    return found != m_subkeys.end() && RegistryNamesEqual(found->m_name, name) ? &*found : nullptr;
}

RegistryKey* RegistryKey::FindSubkey(std::string_view name)
{
    return const_cast<RegistryKey*>(static_cast<const RegistryKey*>(this)->FindSubkey(name));
}

RegistryKey& RegistryKey::AddSubkey(std::string name)
{
    // Nothing here refuses an existing name. Inserting moves later keys, so references and
    // pointers to this key's subkeys, including earlier returned ones, stop being valid.
    auto place = std::lower_bound(m_subkeys.begin(), m_subkeys.end(), std::string_view(name), KeyNameLess);
    return *m_subkeys.insert(place, RegistryKey(std::move(name)));
}

bool RegistryKey::RemoveSubkey(std::string_view name)
{
    const RegistryKey* key = FindSubkey(name);
    if (!key)
        return false;
    m_subkeys.erase(m_subkeys.begin() + (key - m_subkeys.data()));
    return true;
}

const RegistryKey* RegistryKey::Find(const std::vector<std::string>& path) const
{
    // An empty path finds this key itself.
    const RegistryKey* key = this;
    for (const std::string& name : path) {
        key = key->FindSubkey(name);
        if (!key)
            return nullptr;
    }
    return key;
}

RegistryKey* RegistryKey::Find(const std::vector<std::string>& path)
{
    return const_cast<RegistryKey*>(static_cast<const RegistryKey*>(this)->Find(path));
}

const RegistryValue* RegistryKey::FindValue(std::string_view name) const
{
    auto found = m_valueIndex.find(RegistryNameFolded(name));
    return found != m_valueIndex.end() ? &m_values[found->second] : nullptr;
}

void RegistryKey::AddNewValue(RegistryValue value)
{
    // The index entry is the position the value is about to take. emplace leaves an existing
    // folded name's entry untouched, which is why the name must be new.
    m_valueIndex.emplace(RegistryNameFolded(value.name), m_values.size());
    m_values.push_back(std::move(value));
}

void RegistryKey::SetValue(std::string_view name, DWORD type, std::string data)
{
    auto found = m_valueIndex.find(RegistryNameFolded(name));
    if (found == m_valueIndex.end()) {
        AddNewValue({std::string(name), type, std::move(data)});
        return;
    }
    // Only type and data change, so the name keeps the case it was first set with.
    RegistryValue& value = m_values[found->second];
    value.type = type;
    value.data = std::move(data);
}

bool RegistryKey::RemoveValue(std::string_view name)
{
    auto found = m_valueIndex.find(RegistryNameFolded(name));
    if (found == m_valueIndex.end())
        return false;
    const size_t removed = found->second;
    m_valueIndex.erase(found);
    m_values.erase(m_values.begin() + static_cast<std::ptrdiff_t>(removed));
    // Erasing shifts every later value down one place, so their entries drop by one: removing
    // position 1 of three values moves the value at 2 to 1.
    for (auto& [folded, place] : m_valueIndex)
        if (place > removed)
            --place;
    return true;
}

}  // namespace Platform
