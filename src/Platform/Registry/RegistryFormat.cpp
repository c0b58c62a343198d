/*
 * Turns a registry key tree into a versioned JSON document and reads such a document back,
 * refusing anything malformed. SerializeRegistry walks the tree through KeyToJson, which writes
 * names, class names and string-type data as escaped text and all other data as hex. ParseRegistry
 * checks the version and root, then ReadKey descends recursively, reading values with ReadValue,
 * with ReadText and ReadArray treating absent members as empty. Parsing stops at the first problem
 * and leaves its reason in `problem`.
 */
#include "Platform/Registry/RegistryFormat.h"

#include <nlohmann/json.hpp>

#include "Platform/Registry/Registry.h"

namespace Platform {
namespace {

using Json = nlohmann::json;

// ParseRegistry refuses every other number, so a change to the layout needs a new value here.
constexpr int kFormatVersion = 1;
// Output is always uppercase; HexDigit accepts either case when reading.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Chooses "text" over "hex" only when writing; ReadValue accepts either member for any type.
bool IsStringType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Example: the bytes "a%b\n" become "a%25b%0A". Escaping '%' itself is what lets UnescapeText tell
// an escape from a literal character.
std::string EscapeText(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '%') {
            text += c;
        } else {
            text += '%';
            text += kHexDigits[byte >> 4];
            text += kHexDigits[byte & 15];
        }
    }
    return text;
}

// Two digits per byte, e.g. the bytes 0x01 0x00 become "0100".
std::string ToHex(std::string_view bytes)
{
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        hex += kHexDigits[byte >> 4];
        hex += kHexDigits[byte & 15];
    }
    return hex;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The byte of two hex digits at `at`, or -1.
int HexByte(std::string_view text, size_t at)
{
    // Both digits must lie inside the text: for "%4" (size 2) at is 1, and 2 >= 2 gives -1, so a
    // '%' with one digit or none at the end fails.
    if (at + 1 >= text.size())
        return -1;
    const int high = HexDigit(text[at]);
    const int low = HexDigit(text[at + 1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// Any character other than '%' is taken as it is, even where EscapeText would have escaped it.
bool UnescapeText(std::string_view text, std::string& bytes)
{
    bytes.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        const int byte = HexByte(text, i + 1);
        if (byte < 0)
            return false;
        bytes += static_cast<char>(byte);
        // Together with the loop's ++i this skips the two digits after the '%'.
        i += 2;
    }
    return true;
}

bool FromHex(std::string_view hex, std::string& bytes)
{
    // An odd length cannot be whole bytes and is refused before anything is decoded.
    if (hex.size() % 2 != 0)
        return false;
    bytes.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int byte = HexByte(hex, i);
        if (byte < 0)
            return false;
        bytes += static_cast<char>(byte);
    }
    return true;
}

Json KeyToJson(const RegistryKey& key, bool isRoot)
{
    Json node = Json::object();
    // Only the root goes without a "name"; ReadKey requires one on every subkey.
    if (!isRoot)
        node["name"] = EscapeText(key.Name());
    if (!key.ClassName().empty())
        node["class"] = EscapeText(key.ClassName());
    if (!key.Values().empty()) {
        Json& values = node["values"] = Json::array();
        for (const RegistryValue& value : key.Values()) {
            Json entry = {{"name", EscapeText(value.name)}, {"type", value.type}};
            if (IsStringType(value.type))
                entry["text"] = EscapeText(value.data);
            else
                entry["hex"] = ToHex(value.data);
            values.push_back(std::move(entry));
        }
    }
    if (!key.Subkeys().empty()) {
        Json& subkeys = node["subkeys"] = Json::array();
        for (const RegistryKey& subkey : key.Subkeys())
            subkeys.push_back(KeyToJson(subkey, false));
    }
    return node;
}

// Reads the escaped text member `member` of `node`; a missing member reads as empty when allowed.
bool ReadText(const Json& node, const char* member, bool required, std::string& bytes)
{
    auto found = node.find(member);
    if (found == node.end()) {
        bytes.clear();
        return !required;
    }
    // A member that is present but not a string, or has a bad escape, fails even when it is
    // optional.
    return found->is_string() && UnescapeText(found->get_ref<const std::string&>(), bytes);
}

// A missing array member reads as empty.
const Json* ReadArray(const Json& node, const char* member, std::string& problem)
{
    // Static, so the pointer returned for a missing member stays valid after the call.
    static const Json empty = Json::array();
    auto found = node.find(member);
    if (found == node.end())
        return &empty;
    if (found->is_array())
        return &*found;
    problem = std::string("\"") + member + "\" is not a list";
    return nullptr;
}

bool ReadValue(const Json& entry, RegistryKey& key, std::string& problem)
{
    std::string name, data;
    if (!entry.is_object() || !ReadText(entry, "name", true, name)) {
        problem = "a value without a valid name";
        return false;
    }
    auto type = entry.find("type");
    // The type must fit in a DWORD; a negative or fractional number is not unsigned and is
    // refused.
    if (type == entry.end() || !type->is_number_unsigned() || type->get<uint64_t>() > 0xFFFFFFFFu) {
        problem = "value \"" + name + "\" has no valid type";
        return false;
    }
    auto text = entry.find("text");
    auto hex = entry.find("hex");
    bool decoded = false;
    // "text" wins when both members exist; with neither, decoded stays false and the value is
    // refused.
    if (text != entry.end())
        decoded = text->is_string() && UnescapeText(text->get_ref<const std::string&>(), data);
    else if (hex != entry.end())
        decoded = hex->is_string() && FromHex(hex->get_ref<const std::string&>(), data);
    if (!decoded) {
        problem = "value \"" + name + "\" has no valid data";
        return false;
    }
    // A name that FindValue already finds in this key is refused as a duplicate.
    if (key.FindValue(name)) {
        problem = "value \"" + name + "\" appears twice";
        return false;
    }
    key.AddNewValue({std::move(name), type->get<DWORD>(), std::move(data)});
    return true;
}

bool ReadKey(const Json& node, RegistryKey& key, size_t depth, std::string& problem)
{
    // The root is depth 0, so a chain of 513 nested subkeys is still read and the next one is
    // refused.
    if (depth > kMaxRegistryDepth) {
        problem = "keys nested too deeply";
        return false;
    }
    std::string className;
    if (!node.is_object() || !ReadText(node, "class", false, className)) {
        problem = "a key that is not a valid object";
        return false;
    }
    // On a later failure the key keeps what was read so far, which is why the parsed tree is then
    // unspecified.
    key.SetClassName(std::move(className));
    const Json* values = ReadArray(node, "values", problem);
    if (!values)
        return false;
    for (const Json& entry : *values)
        if (!ReadValue(entry, key, problem))
            return false;
    const Json* subkeys = ReadArray(node, "subkeys", problem);
    if (!subkeys)
        return false;
    for (const Json& child : *subkeys) {
        std::string name;
        // An empty name is refused for subkeys, while value names may be empty.
        if (!child.is_object() || !ReadText(child, "name", true, name) || name.empty()) {
            problem = "a subkey without a valid name";
            return false;
        }
        if (key.FindSubkey(name)) {
            problem = "subkey \"" + name + "\" appears twice";
            return false;
        }
        if (!ReadKey(child, key.AddSubkey(name), depth + 1, problem))
            return false;
    }
    return true;
}

}  // namespace

std::string SerializeRegistry(const RegistryKey& root)
{
    const Json document = {{"version", kFormatVersion}, {"root", KeyToJson(root, true)}};
    return document.dump(1) + "\n";
}

bool ParseRegistry(std::string_view text, RegistryKey& root, std::string& problem)
{
    // With exceptions turned off, bad JSON yields a discarded value instead of throwing.
    const Json document = Json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        problem = "not a JSON object";
        return false;
    }
    auto version = document.find("version");
    if (version == document.end() || !version->is_number_integer() || version->get<int64_t>() != kFormatVersion) {
        problem = "unknown format version";
        return false;
    }
    auto tree = document.find("root");
    if (tree == document.end()) {
        problem = "no root key";
        return false;
    }
    // Cleared first so nothing from the caller's earlier tree mixes into the parsed one.
    root = RegistryKey();
    return ReadKey(*tree, root, 0, problem);
}

}  // namespace Platform
