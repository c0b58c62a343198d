/*
 * Serves the Win32 resource calls from one table that RegisterEmbeddedResources fills and keeps
 * sorted by type, then name, with named identifiers before numbered ones. A lookup first finds a
 * type's run of entries by binary search, then compares names within that run. An HRSRC is a
 * pointer to the registered EmbeddedResource, and an HGLOBAL is a pointer to its first byte. So
 * LockResource hands the same pointer back, and nothing needs freeing.
 */
#include "Platform/Resources/Resources.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Resources/EmbeddedResource.h"
#include "Platform/Win32/Errors.h"

namespace {

// A resource type or name: a number, or an upper-case text.
struct ResourceId {
    bool numbered = false;
    WORD number = 0;
    std::string text;
};

// Named identifiers come before numbered ones; names sort by text, numbers ascending.
int Compare(const ResourceId& a, const ResourceId& b)
{
    if (a.numbered != b.numbered)
        return a.numbered ? 1 : -1;
    if (a.numbered)
        return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
    return a.text.compare(b.text);
}

ResourceId Numbered(unsigned number)
{
    return ResourceId{true, static_cast<WORD>(number), {}};
}

ResourceId Named(const char* text)
{
    ResourceId id;
    // Only ASCII letters are folded, so names match regardless of ASCII case alone.
    for (; *text != '\0'; ++text)
        id.text.push_back(*text >= 'a' && *text <= 'z' ? static_cast<char>(*text - 'a' + 'A') : *text);
    return id;
}

// "#" and a decimal number name the resource of that number. A number beyond 16 bits names nothing:
// it is taken as 0, which no resource has.
bool IsNumberText(const char* text)
{
    if (text[0] != '#' || text[1] == '\0')
        return false;
    for (const char* p = text + 1; *p != '\0'; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

ResourceId NumberFromText(const char* text)
{
    unsigned value = 0;
    // The loop stops once the value passes 0xFFFF, so it cannot overflow: "#70000" reaches 70000
    // and stops, giving 0, while "#123" gives 123.
    for (const char* p = text + 1; *p != '\0' && value <= 0xFFFF; ++p)
        value = value * 10 + static_cast<unsigned>(*p - '0');
    return Numbered(value <= 0xFFFF ? value : 0);
}

// An identifier as a caller passes it: MAKEINTRESOURCE(n) (null is number 0), "#n", or a name.
ResourceId FromArgument(LPCSTR id)
{
    if (IS_INTRESOURCE(id))
        return Numbered(static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(id)));
    // A lone "#" is not number text and is looked up as a name.
    return IsNumberText(id) ? NumberFromText(id) : Named(id);
}

ResourceId FromTable(const char* text, unsigned number)
{
    return text != nullptr ? Named(text) : Numbered(number);
}

struct Entry {
    ResourceId type;
    ResourceId name;
    const Platform::EmbeddedResource* resource;
};

int Compare(const Entry& a, const Entry& b)
{
    int byType = Compare(a.type, b.type);
    return byType != 0 ? byType : Compare(a.name, b.name);
}

// The program's resources, sorted by type and name.
std::vector<Entry>& Table()
{
    // Never destroyed: destructors of other static objects may still look resources up.
    static std::vector<Entry>* table = new std::vector<Entry>;
    return *table;
}

struct TypeRange {
    std::vector<Entry>::const_iterator first;
    std::vector<Entry>::const_iterator last;
};

TypeRange EntriesOfType(const ResourceId& type)
{
    const std::vector<Entry>& table = Table();
    // Both searches rely on the table's order. The first finds the first entry whose type is not
    // below the wanted one, and the second finds the end of the entries equal to it. An absent
    // type gives an empty range.
    auto first =
        std::partition_point(table.begin(), table.end(), [&](const Entry& e) { return Compare(e.type, type) < 0; });
    auto last = std::partition_point(first, table.end(), [&](const Entry& e) { return Compare(e.type, type) == 0; });
    return {first, last};
}

// Runs a callback with an identifier in the form Windows passes it: MAKEINTRESOURCE(n) or a text that
// the callback may even write to.
template <typename Call>
BOOL WithArgument(const ResourceId& id, Call call)
{
    if (id.numbered)
        return call(MAKEINTRESOURCEA(id.number));
    // The text is copied, so a callback that writes to it cannot change the table. The pointer
    // lives only until the call returns.
    std::string text = id.text;
    return call(text.data());
}

BOOL StoppedByCaller()
{
    SetLastError(ERROR_RESOURCE_ENUM_USER_STOP);
    return FALSE;
}

}  // namespace

namespace Platform {

void RegisterEmbeddedResources(const EmbeddedResource* resources, size_t count)
{
    std::vector<Entry>& table = Table();
    for (size_t i = 0; i < count; ++i) {
        const EmbeddedResource& r = resources[i];
        Entry entry{FromTable(r.typeText, r.typeNumber), FromTable(r.nameText, r.nameNumber), &r};
        auto at =
            std::partition_point(table.begin(), table.end(), [&](const Entry& e) { return Compare(e, entry) < 0; });
        // An equal type and name is skipped, so the first registration wins. Inserting at the
        // partition point keeps the order that EntriesOfType relies on.
        if (at == table.end() || Compare(*at, entry) != 0)
            table.insert(at, std::move(entry));
    }
}

}  // namespace Platform

HRSRC FindResourceA(HMODULE, LPCSTR lpName, LPCSTR lpType)
{
    TypeRange entries = EntriesOfType(FromArgument(lpType));
    if (entries.first == entries.last) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    ResourceId name = FromArgument(lpName);
    // Names go through the same identifier form as the table, so "#5" and MAKEINTRESOURCE(5) find
    // the same entry.
    auto found = std::find_if(entries.first, entries.last, [&](const Entry& e) { return Compare(e.name, name) == 0; });
    if (found == entries.last) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HRSRC>(const_cast<Platform::EmbeddedResource*>(found->resource));
}

HGLOBAL LoadResource(HMODULE, HRSRC hResInfo)
{
    if (hResInfo == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto resource = reinterpret_cast<const Platform::EmbeddedResource*>(hResInfo);
    // The data handle is simply the address of the resource's first byte.
    return const_cast<unsigned char*>(resource->begin);
}

LPVOID LockResource(HGLOBAL hResData)
{
    return hResData;
}

DWORD SizeofResource(HMODULE, HRSRC hResInfo)
{
    if (hResInfo == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    auto resource = reinterpret_cast<const Platform::EmbeddedResource*>(hResInfo);
    // The size is the distance in bytes between the end and begin labels.
    return static_cast<DWORD>(reinterpret_cast<uintptr_t>(resource->end) -
                              reinterpret_cast<uintptr_t>(resource->begin));
}

BOOL FreeResource(HGLOBAL)
{
    // The bytes belong to the program image, so there is nothing to release; it returns FALSE in
    // every case.
    return FALSE;
}

BOOL EnumResourceTypesA(HMODULE hModule, ENUMRESTYPEPROCA lpEnumFunc, LONG_PTR lParam)
{
    const std::vector<Entry>& table = Table();
    for (auto e = table.begin(); e != table.end(); ++e) {
        // The table is sorted by type, so skipping an entry whose type equals the previous one
        // reports each type once, named types before numbered ones.
        if (e != table.begin() && Compare(e->type, std::prev(e)->type) == 0)
            continue;
        if (!WithArgument(e->type, [&](LPSTR type) { return lpEnumFunc(hModule, type, lParam); }))
            return StoppedByCaller();
    }
    return TRUE;
}

BOOL EnumResourceNamesA(HMODULE hModule, LPCSTR lpType, ENUMRESNAMEPROCA lpEnumFunc, LONG_PTR lParam)
{
    TypeRange entries = EntriesOfType(FromArgument(lpType));
    if (entries.first == entries.last) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    for (auto e = entries.first; e != entries.last; ++e) {
        // The type passed on is the stored form, upper case or a number, not the caller's own
        // lpType.
        BOOL goOn = WithArgument(e->type, [&](LPSTR type) {
            return WithArgument(e->name, [&](LPSTR name) { return lpEnumFunc(hModule, type, name, lParam); });
        });
        if (!goOn)
            return StoppedByCaller();
    }
    return TRUE;
}
