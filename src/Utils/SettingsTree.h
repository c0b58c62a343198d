// The user's settings: a tree of typed values addressed by paths such as "Display/ModeWidth", kept in the
// registry as one key whose REG_SZ values hold the leaves ("2: 1024") and whose subkeys hold the subtrees.
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "Platform/Win32/WinTypes.h"

namespace Node {
// Thrown when a settings path runs through a value that is not a subtree, or has more than 64 names.
struct KeyNotFound {};
}  // namespace Node

class CSettingsTree {
public:
    // One typed value. Getters never convert between types: a getter of another type reads 0, 0.0, an
    // empty string or null.
    class TValue {
    public:
        enum : int { kTree = 0, kFloat = 1, kInt = 2, kString = 3, kUnset = 4 };

        TValue() = default;  // unset
        TValue(const TValue&) = default;
        TValue(TValue&&) noexcept = default;
        // Takes the new contents before letting the old ones go, so that a value may be assigned from an
        // entry inside the subtree it replaces.
        TValue& operator=(TValue other) noexcept;

        static TValue FromInt(int value);
        static TValue FromFloat(float value);
        static TValue FromString(const std::string& value);
        static TValue FromString(const char* value);
        static TValue EmptyString();
        // The value takes the subtree over; copies of the value share it, and it is deleted with the last.
        static TValue FromTree(std::unique_ptr<CSettingsTree> tree);

        int GetType() const { return type; }
        int GetInt() const { return type == kInt ? intValue : 0; }
        bool GetBool() const { return type == kInt && intValue != 0; }
        float GetFloat() const { return type == kFloat ? floatValue : 0.0f; }
        std::string GetString() const { return type == kString ? stringValue : std::string(); }
        CSettingsTree* GetTree() const { return type == kTree ? subtree.get() : nullptr; }

    private:
        std::shared_ptr<CSettingsTree> subtree;
        float floatValue = 0.0f;
        int intValue = 0;
        std::string stringValue;
        int type = kUnset;
    };

    CSettingsTree();
    CSettingsTree(const CSettingsTree&) = delete;
    CSettingsTree& operator=(const CSettingsTree&) = delete;

    // The value at the path, created (unset, with any missing subtrees) when there is none. Names compare
    // without regard to case, as in the registry, and keep the spelling they were first given. The reference
    // stays valid as long as the (sub)tree that holds the entry; assign a new TValue to it to change the
    // setting. Names are split at every '/', and empty names are dropped ("/a/" is "a"). Throws
    // Node::KeyNotFound when the path runs through a value that is not a subtree or has more than 64 names.
    TValue& GetValue(const std::string& path);
    // The value at `path` unless it is unset, else the value at `fallbackPath`; both are created when
    // missing.
    TValue& GetValueOr(const std::string& path, const std::string& fallbackPath);
    // True when the path names a value of exactly that type; creates nothing.
    bool Exists(std::string_view path, int type) const;
    // The value at the path, when there is one; creates nothing and copies nothing, so that settings can be
    // read every frame.
    const TValue* Find(std::string_view path) const;

    // Writes every int, float and non-empty string as "type: text" and every subtree as a subkey, under
    // `subkey` of `root` (created when missing). A string setting that was emptied is removed from the
    // key, so that its old text does not come back. False at the first registry failure; what was
    // written before stays written.
    bool SaveToRegistry(HKEY root, const std::string& subkey);
    // Merges the key into the tree: its subkeys become subtrees, its typed values replace the entries of
    // the same name (a '/' in a name is read as a path); values not in the typed form are skipped. False
    // when the key or a subkey cannot be read.
    bool LoadFromRegistry(HKEY root, const std::string& subkey);

    // A plain text form, three lines a value: path, type and value.
    void SaveToFile(const std::string& fileName);
    void WriteToStream(std::ostream& stream, std::string prefix);
    bool LoadFromFile(const std::string& fileName);

private:
    std::map<std::string, TValue, std::less<>> m_Values;
    bool use64BitView;
};
