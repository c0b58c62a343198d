#include "Utils/SettingsTree.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Registry/Registry.h"
#include "Platform/Registry/RegistryTree.h"
#include "Platform/Win32/Files.h"
#include "Utils/Log.h"
#include "Utils/SystemHelpers.h"

namespace {

// Closes the key it was handed on every way out.
class CScopedKey {
public:
    CScopedKey() = default;
    CScopedKey(const CScopedKey&) = delete;
    CScopedKey& operator=(const CScopedKey&) = delete;
    ~CScopedKey()
    {
        if (m_hKey != nullptr)
            RegCloseKey(m_hKey);
    }

    PHKEY Receive() { return &m_hKey; }
    HKEY Get() const { return m_hKey; }

private:
    HKEY m_hKey = nullptr;
};

// More names than this in one path are refused: no setting nests this deeply, and a stored name of tens of
// thousands of '/' must not build a tree that deep.
constexpr size_t kMaxPathNames = 64;

// Hands each name along a path to `visit`, split at every '/'. Empty names are dropped: a subtree cannot be
// stored without a name, so "/a", "a/" and "a//b" would come back from the registry as other paths and
// replace the settings there. False when the path has too many names or `visit` refuses one.
template <typename Visit>
bool ForEachName(std::string_view path, Visit visit)
{
    size_t names = 0;
    for (size_t start = 0; start <= path.size();) {
        const size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start && (++names > kMaxPathNames || !visit(path.substr(start, slash - start))))
            return false;
        start = slash + 1;
    }
    return true;
}

// The names along a path; a path without any name is the one empty name. False when the path has too many
// names.
bool SplitPath(std::string_view path, std::vector<std::string>& names)
{
    names.clear();
    const bool split = ForEachName(path, [&names](std::string_view name) {
        names.emplace_back(name);
        return true;
    });
    if (split && names.empty())
        names.emplace_back();
    return split;
}

// The entry of that name. Names compare without regard to case, as the registry that keeps them compares
// them: a setting stored as "modewidth" and set as "ModeWidth" is one entry, which keeps the spelling it
// came with first.
template <typename Values>
auto FindName(Values& values, std::string_view name)
{
    const auto found = values.find(name);
    if (found != values.end())
        return found;
    return std::find_if(values.begin(), values.end(),
                        [&name](const auto& entry) { return Platform::RegistryNamesEqual(entry.first, name); });
}

bool SetTypedValue(HKEY key, const std::string& name, int type, const std::string& text)
{
    const std::string data = std::to_string(type) + ": " + text;
    return RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
}

// The data of a value, up to its stored length and its first zero byte; false when it cannot be read.
bool ReadValueData(HKEY key, const std::string& name, std::string* data)
{
    DWORD size = 0;
    if (RegQueryValueExA(key, name.c_str(), nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return false;
    std::vector<char> buffer(size + 1, '\0');
    if (RegQueryValueExA(key, name.c_str(), nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer.data()), &size) !=
        ERROR_SUCCESS)
        return false;
    data->assign(buffer.data(), size);
    data->resize(data->find('\0') == std::string::npos ? size : data->find('\0'));
    return true;
}

bool IsTypedForm(const std::string& data)
{
    return data.size() >= 3 && data[0] >= '1' && data[0] <= '3' && data[1] == ':' && data[2] == ' ';
}

// A string setting that was emptied: its stored text goes, so that it does not come back on the next load.
// Values of other owners that happen to share the name (not in the typed form) are left alone.
bool RemoveEmptiedString(HKEY key, const std::string& name)
{
    std::string stored;
    if (!ReadValueData(key, name, &stored) || !IsTypedForm(stored))
        return true;
    return RegDeleteValueA(key, name.c_str()) == ERROR_SUCCESS;
}

// The value that typed registry data "1: 0.5", "2: 0x1F" or "3: text" stands for. The text after the
// colon loses its leading blanks and ends at the first tab. False for data of another form and for numbers
// that do not convert.
bool ParseTypedValue(const std::string& data, CSettingsTree::TValue* value)
{
    if (!IsTypedForm(data))
        return false;
    const size_t start = data.find_first_not_of(" \t\n\v\f\r", 2);
    const std::string text =
        start == std::string::npos ? std::string() : data.substr(start, data.find('\t', start) - start);
    char* end = nullptr;
    errno = 0;
    switch (data[0]) {
    case '1': {
        const float number = std::strtof(text.c_str(), &end);
        if (end == text.c_str())
            return false;
        *value = CSettingsTree::TValue::FromFloat(number);
        return true;
    }
    case '2': {
        // Base 0, as "%i" reads: 0x for hexadecimal, a leading 0 for octal. Numbers up to UINT_MAX are
        // taken too (wrapping to negative), since unsigned values are stored in the same form.
        const long long number = std::strtoll(text.c_str(), &end, 0);
        if (end == text.c_str() || errno == ERANGE || number < INT_MIN || number > static_cast<long long>(UINT_MAX))
            return false;
        *value = CSettingsTree::TValue::FromInt(static_cast<int>(number));
        return true;
    }
    default:
        *value = CSettingsTree::TValue::FromString(text);
        return true;
    }
}

void LogSkippedSetting(const char* kind, const std::string& name)
{
    LogPrintf(
        g_Log,
        "Warning: Settings %s \"%s\" skipped: its path runs through a value that is not a subtree or is too deep\n",
        kind, name.c_str());
}

}  // namespace

// CSettingsTree::TValue

CSettingsTree::TValue& CSettingsTree::TValue::operator=(TValue other) noexcept
{
    std::swap(subtree, other.subtree);
    std::swap(floatValue, other.floatValue);
    std::swap(intValue, other.intValue);
    std::swap(stringValue, other.stringValue);
    std::swap(type, other.type);
    return *this;
}

CSettingsTree::TValue CSettingsTree::TValue::FromInt(int value)
{
    TValue result;
    result.intValue = value;
    result.type = kInt;
    return result;
}

CSettingsTree::TValue CSettingsTree::TValue::FromFloat(float value)
{
    TValue result;
    result.floatValue = value;
    result.type = kFloat;
    return result;
}

CSettingsTree::TValue CSettingsTree::TValue::FromString(const std::string& value)
{
    TValue result;
    result.stringValue = value;
    result.type = kString;
    return result;
}

CSettingsTree::TValue CSettingsTree::TValue::FromString(const char* value)
{
    return FromString(std::string(value != nullptr ? value : ""));
}

CSettingsTree::TValue CSettingsTree::TValue::EmptyString()
{
    return FromString(std::string());
}

CSettingsTree::TValue CSettingsTree::TValue::FromTree(std::unique_ptr<CSettingsTree> tree)
{
    TValue result;
    result.subtree = std::move(tree);
    result.type = kTree;
    return result;
}

// CSettingsTree

CSettingsTree::CSettingsTree() : use64BitView(IsWow64()) {}

CSettingsTree::TValue& CSettingsTree::GetValue(const std::string& path)
{
    std::vector<std::string> names;
    if (!SplitPath(path, names))
        throw Node::KeyNotFound();
    CSettingsTree* tree = this;
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        auto found = FindName(tree->m_Values, names[i]);
        if (found == tree->m_Values.end())
            found = tree->m_Values.emplace(names[i], TValue::FromTree(std::make_unique<CSettingsTree>())).first;
        else if (found->second.GetType() != TValue::kTree)
            throw Node::KeyNotFound();
        tree = found->second.GetTree();
    }
    const auto found = FindName(tree->m_Values, names.back());
    return found != tree->m_Values.end() ? found->second : tree->m_Values[names.back()];
}

CSettingsTree::TValue& CSettingsTree::GetValueOr(const std::string& path, const std::string& fallbackPath)
{
    TValue& value = GetValue(path);
    if (value.GetType() != TValue::kUnset)
        return value;
    return GetValue(fallbackPath);
}

bool CSettingsTree::Exists(std::string_view path, int type) const
{
    const TValue* value = Find(path);
    return value != nullptr && value->GetType() == type;
}

// Walks the names of the path without copying them.
const CSettingsTree::TValue* CSettingsTree::Find(std::string_view path) const
{
    const TValue* value = nullptr;
    const bool found = ForEachName(path, [this, &value](std::string_view name) {
        const CSettingsTree* tree = value != nullptr ? value->GetTree() : this;
        if (tree == nullptr)
            return false;
        const auto entry = FindName(tree->m_Values, name);
        value = entry != tree->m_Values.end() ? &entry->second : nullptr;
        return value != nullptr;
    });
    if (!found)
        return nullptr;
    if (value != nullptr)
        return value;
    // A path without any name is the one empty name.
    const auto empty = FindName(m_Values, std::string_view());
    return empty == m_Values.end() ? nullptr : &empty->second;
}

bool CSettingsTree::SaveToRegistry(HKEY root, const std::string& subkey)
{
    const REGSAM access = KEY_SET_VALUE | KEY_QUERY_VALUE | (use64BitView ? KEY_WOW64_64KEY : 0);
    CScopedKey key;
    if (RegCreateKeyExA(root, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, key.Receive(),
                        nullptr) != ERROR_SUCCESS)
        return false;
    for (const auto& [name, value] : m_Values) {
        bool saved = true;
        char number[64];
        switch (value.GetType()) {
        case TValue::kTree:
            saved = value.GetTree()->SaveToRegistry(key.Get(), name);
            break;
        case TValue::kFloat:
            snprintf(number, sizeof number, "%f", static_cast<double>(value.GetFloat()));
            saved = SetTypedValue(key.Get(), name, TValue::kFloat, number);
            break;
        case TValue::kInt:
            saved = SetTypedValue(key.Get(), name, TValue::kInt, std::to_string(value.GetInt()));
            break;
        case TValue::kString: {
            const std::string text = value.GetString().c_str();  // up to the first zero byte
            saved = text.empty() ? RemoveEmptiedString(key.Get(), name)
                                 : SetTypedValue(key.Get(), name, TValue::kString, text);
            break;
        }
        default:
            break;
        }
        if (!saved)
            return false;
    }
    RegFlushKey(key.Get());
    return true;
}

bool CSettingsTree::LoadFromRegistry(HKEY root, const std::string& subkey)
{
    CScopedKey key;
    if (RegOpenKeyExA(root, subkey.c_str(), 0, KEY_READ | (use64BitView ? KEY_WOW64_64KEY : 0), key.Receive()) !=
        ERROR_SUCCESS)
        return false;
    DWORD valueCount = 0;
    DWORD maxSubkeyName = 0;
    DWORD maxValueName = 0;
    DWORD maxValueData = 0;
    if (RegQueryInfoKeyA(key.Get(), nullptr, nullptr, nullptr, nullptr, &maxSubkeyName, nullptr, &valueCount,
                         &maxValueName, &maxValueData, nullptr, nullptr) != ERROR_SUCCESS)
        return false;

    // Subkeys first, so that a value of the same name replaces the subtree.
    std::vector<char> subkeyName(maxSubkeyName + 1);
    for (DWORD index = 0;
         RegEnumKeyA(key.Get(), index, subkeyName.data(), static_cast<DWORD>(subkeyName.size())) == ERROR_SUCCESS;
         ++index) {
        const std::string name = subkeyName.data();
        CSettingsTree* subtree = nullptr;
        try {
            if (!Exists(name, TValue::kTree))
                GetValue(name) = TValue::FromTree(std::make_unique<CSettingsTree>());
            subtree = GetValue(name).GetTree();
        } catch (const Node::KeyNotFound&) {
            LogSkippedSetting("key", name);
            continue;
        }
        if (!subtree->LoadFromRegistry(key.Get(), name))
            return false;
    }

    std::vector<char> valueName(maxValueName + 1);
    std::vector<char> data(maxValueData + 1);
    for (DWORD index = 0; index < valueCount; ++index) {
        DWORD nameLength = static_cast<DWORD>(valueName.size());
        DWORD dataSize = static_cast<DWORD>(data.size());
        if (RegEnumValueA(key.Get(), index, valueName.data(), &nameLength, nullptr, nullptr,
                          reinterpret_cast<LPBYTE>(data.data()), &dataSize) != ERROR_SUCCESS)
            continue;
        // The data ends where this value's data ends, never with what an earlier, longer one left behind.
        std::string text(data.data(), dataSize);
        text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
        TValue value;
        if (!ParseTypedValue(text, &value))
            continue;
        const std::string name(valueName.data(), nameLength);
        try {
            GetValue(name) = std::move(value);
        } catch (const Node::KeyNotFound&) {
            LogSkippedSetting("value", name);
        }
    }
    return true;
}

void CSettingsTree::SaveToFile(const std::string& fileName)
{
    std::ofstream stream(Platform::ToNativePath(fileName.c_str()), std::ios::trunc);
    if (stream)
        WriteToStream(stream, std::string());
}

void CSettingsTree::WriteToStream(std::ostream& stream, std::string prefix)
{
    if (!prefix.empty())
        prefix += '/';
    for (const auto& [name, value] : m_Values) {
        const int type = value.GetType();
        if (type == TValue::kTree) {
            value.GetTree()->WriteToStream(stream, prefix + name);
            continue;
        }
        stream << prefix << name << '\n' << type << '\n';
        if (type == TValue::kFloat)
            stream << value.GetFloat() << '\n';
        else if (type == TValue::kInt)
            stream << value.GetInt() << '\n';
        else if (type == TValue::kString)
            stream << value.GetString() << '\n';
    }
}

bool CSettingsTree::LoadFromFile(const std::string& fileName)
{
    std::ifstream stream(Platform::ToNativePath(fileName.c_str()));
    if (!stream)
        return false;
    const auto skipLine = [&stream] { stream.ignore(std::numeric_limits<std::streamsize>::max(), '\n'); };
    std::string path;
    while (std::getline(stream, path)) {
        int type = TValue::kUnset;
        stream >> type;
        skipLine();
        TValue value;
        if (type == TValue::kFloat) {
            float number = 0.0f;
            stream >> number;
            skipLine();
            value = TValue::FromFloat(number);
        } else if (type == TValue::kInt) {
            int number = 0;
            stream >> number;
            skipLine();
            value = TValue::FromInt(number);
        } else if (type == TValue::kString) {
            std::string text;
            std::getline(stream, text);
            value = TValue::FromString(text);
        } else {
            continue;
        }
        if (!stream)
            break;
        try {
            GetValue(path) = std::move(value);
        } catch (const Node::KeyNotFound&) {
            LogSkippedSetting("entry", path);
        }
    }
    return true;
}
