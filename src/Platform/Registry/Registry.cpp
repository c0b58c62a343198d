/*
 * Gives the Windows registry's A functions on top of RegistryStore files: HKEY_CURRENT_USER and
 * HKEY_LOCAL_MACHINE each have one file, while the other predefined roots read as an empty key and
 * refuse changes. A handle is a number in a process-wide table that maps to its root, the path
 * below it and the rights asked for, and every call resolves it under one mutex. Reads refresh the
 * store from disk and then run a reader on the found key. Changes first take the store's commit
 * lock, with the mutex released while waiting, and then run a change on the tree inside Commit.
 * The store's reason for a call's failure is kept per thread for LastRegistryStoreFailure.
 */
#include "Platform/Registry/Registry.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "Platform/Registry/RegistryFormat.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Win32/KnownFolders.h"

namespace Platform {
namespace {

// Used for the machine's file only when this process may write and enter it. Otherwise that file
// falls back to the user's config folder.
const char kMachineFolder[] = "/var/lib/quillmere";

// What a key handle stands for: a key named by its path below a predefined root. The path is looked up
// again on every call, so that changes made through other handles and processes are seen.
struct OpenKey {
    HKEY root = nullptr;
    // Names as the store spells them, from the root down. The path is empty for a root itself.
    std::vector<std::string> path;
    // The rights given at open, checked by ResolveWithRights. Predefined roots always carry
    // KEY_ALL_ACCESS.
    REGSAM access = 0;
};

struct RegistryState {
    std::mutex mutex;
    // A store is created on first use and never removed, so the pointers StoreOf hands out stay
    // valid.
    std::map<std::string, std::unique_ptr<RegistryStore>> stores;  // by file path
    // Keyed by the values NewHandle hands out.
    std::unordered_map<uintptr_t, OpenKey> handles;
    // Handle values are never reused, so that a closed handle stays invalid instead of naming a key
    // opened later.
    uintptr_t nextHandle = 0x1000;
};

RegistryState& State()
{
    static RegistryState* state = new RegistryState;  // outlives static destructors that close keys
    return *state;
}

// Each thread sees only the failure of its own last call.
thread_local RegistryStoreFailure t_lastFailure;

// Keeps what the store said of its failure beside the code the call returns. A failure without a reason
// is the change's own answer (a missing value, a deleted key), not the store's.
LONG NoteStoreResult(LONG result, const RegistryStore& store)
{
    // The reason is taken even on success, so it can never leak into a later call's report.
    std::string reason = RegistryStore::TakeFailureReason();
    t_lastFailure = result == ERROR_SUCCESS || reason.empty() ? RegistryStoreFailure{}
                                                              : RegistryStoreFailure{store.Path(), std::move(reason)};
    return result;
}

bool IsWritableFolder(const char* path)
{
    return access(path, W_OK | X_OK) == 0;
}

std::string FolderOverride()
{
    const char* folder = std::getenv("QUILLMERE_REGISTRY_DIR");
    return folder ? folder : "";
}

// The store of a predefined root; null for the roots that hold nothing here.
RegistryStore* StoreOf(HKEY root)
{
    // A non-empty folder from the environment holds both files.
    std::string folder = FolderOverride();
    const bool user = root == HKEY_CURRENT_USER;
    // HKEY_CLASSES_ROOT and HKEY_USERS have no store.
    if (!user && root != HKEY_LOCAL_MACHINE)
        return nullptr;
    if (folder.empty())
        folder = !user && IsWritableFolder(kMachineFolder) ? kMachineFolder : ProductFolder(XdgConfigHome());
    const std::string fileName = user ? "HKEY_CURRENT_USER.json" : "HKEY_LOCAL_MACHINE.json";
    // The machine's settings are for every user to read; the user's own only for the user.
    const mode_t mode = user ? 0600 : 0644;
    // operator[] inserts a null entry on the first lookup of a path, and the next line fills it.
    std::unique_ptr<RegistryStore>& store = State().stores[folder + "/" + fileName];
    if (!store)
        store = std::make_unique<RegistryStore>(folder, fileName, mode);
    return store.get();
}

bool IsPredefined(HKEY key)
{
    return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_USERS;
}

LONG Resolve(HKEY handle, OpenKey& key)
{
    // Predefined roots need no table entry, which is also why closing them does nothing.
    if (IsPredefined(handle)) {
        key = {handle, {}, KEY_ALL_ACCESS};
        return ERROR_SUCCESS;
    }
    auto found = State().handles.find(reinterpret_cast<uintptr_t>(handle));
    if (found == State().handles.end())
        return ERROR_INVALID_HANDLE;
    key = found->second;
    return ERROR_SUCCESS;
}

// Resolves a handle that must carry `rights`.
LONG ResolveWithRights(HKEY handle, REGSAM rights, OpenKey& key)
{
    const LONG result = Resolve(handle, key);
    if (result != ERROR_SUCCESS)
        return result;
    // Every requested bit must be present. A handle holding only KEY_QUERY_VALUE that asks for
    // KEY_SET_VALUE gets ERROR_ACCESS_DENIED.
    return (key.access & rights) == rights ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

HKEY NewHandle(OpenKey key)
{
    RegistryState& state = State();
    const uintptr_t value = state.nextHandle;
    // The counter only grows, in steps of 4, so the handles run 0x1000, 0x1004, 0x1008 and so on.
    state.nextHandle += 4;
    // The WOW64 view bits are dropped, so the stored access holds only rights.
    key.access &= ~static_cast<REGSAM>(KEY_WOW64_RES);
    state.handles.emplace(value, std::move(key));
    return reinterpret_cast<HKEY>(value);
}

template <typename Reader>
LONG ReadKey(const OpenKey& key, Reader reader)
{
    static const RegistryKey emptyRoot;
    RegistryStore* store = StoreOf(key.root);
    const RegistryKey* tree = &emptyRoot;
    // Cleared first, so an earlier call's failure is never reported for this one.
    t_lastFailure = {};
    if (store) {
        // Refresh picks up changes other processes wrote. If it fails, that code is returned and
        // the reader never runs.
        const LONG result = NoteStoreResult(store->Refresh(), *store);
        if (result != ERROR_SUCCESS)
            return result;
        tree = &store->Tree();
    }
    const RegistryKey* found = tree->Find(key.path);
    // A key removed since its handle was opened gives ERROR_KEY_DELETED.
    return found ? reader(*found) : ERROR_KEY_DELETED;
}

// Lets the other threads use the registry while this one waits for another process's change to end.
class UnlockedWhileWaiting {
public:
    // The caller must hold the mutex. The destructor locks it again, so the caller continues under
    // the lock.
    UnlockedWhileWaiting() { State().mutex.unlock(); }
    ~UnlockedWhileWaiting() { State().mutex.lock(); }
    UnlockedWhileWaiting(const UnlockedWhileWaiting&) = delete;
    UnlockedWhileWaiting& operator=(const UnlockedWhileWaiting&) = delete;
};

// Called with the registry's mutex held. `key` is a copy, so a handle closed while this call waits
// for the store's lock does not matter to it.
template <typename Change>
LONG ChangeKey(const OpenKey& key, Change change)
{
    RegistryStore* store = StoreOf(key.root);
    t_lastFailure = {};
    if (!store)
        return ERROR_ACCESS_DENIED;
    RegistryStore::TakeFailureReason();  // one left by an earlier call is not this one's
    RegistryStore::CommitLock lock;
    LONG locked = ERROR_SUCCESS;
    {
        // The registry's mutex is released only around LockForCommit, which may wait for another
        // process.
        UnlockedWhileWaiting unlocked;
        locked = store->LockForCommit(lock);
    }
    if (locked != ERROR_SUCCESS)
        return NoteStoreResult(locked, *store);
    const LONG result = store->Commit(lock, [&](RegistryKey& tree, bool& modified) -> LONG {
        // The path is looked up again in the tree Commit provides, because another process may
        // have changed it while this one waited.
        RegistryKey* found = tree.Find(key.path);
        return found ? change(*found, modified) : ERROR_KEY_DELETED;
    });
    return NoteStoreResult(result, *store);
}

// Hands out a value's type and data the way queries and enumeration do.
LONG CopyValue(const RegistryValue& value, LPDWORD type, LPBYTE data, LPDWORD size)
{
    // The type is written even when the data does not fit.
    if (type)
        *type = value.type;
    // With no size pointer, only the type comes back.
    if (!size)
        return ERROR_SUCCESS;
    const auto needed = static_cast<DWORD>(value.data.size());
    // With a 10-byte value and *size 4, *size becomes 10, nothing is copied and the result is
    // ERROR_MORE_DATA. With data null, the call just reports the 10 bytes and succeeds.
    if (data && *size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (data)
        std::memcpy(data, value.data.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

// Copies a name with its terminating zero into a buffer of `capacity` characters.
bool CopyName(const std::string& name, LPSTR buffer, DWORD capacity)
{
    // The name needs room for its zero, so a 5-character name needs a capacity of 6. The buffer is
    // untouched when the name does not fit.
    if (name.size() >= capacity)
        return false;
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = '\0';
    return true;
}

// 100-nanosecond intervals since 1601-01-01; zero stays zero.
FILETIME ToFileTime(const timespec& time)
{
    // 11644473600 is the number of seconds from 1601 to 1970. For example, tv_sec 1 and tv_nsec
    // 500 give (1 + 11644473600) * 10000000 + 5.
    const uint64_t ticks = time.tv_sec == 0 && time.tv_nsec == 0
                               ? 0
                               : (static_cast<uint64_t>(time.tv_sec) + 11644473600ull) * 10000000ull +
                                     static_cast<uint64_t>(time.tv_nsec) / 100;
    // Split into the low and high 32 bits.
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

std::vector<std::string> Joined(std::vector<std::string> path, const std::vector<std::string>& more)
{
    path.insert(path.end(), more.begin(), more.end());
    return path;
}

// Finds the key at `names` below `key`, setting `canonical` to the names as stored.
const RegistryKey* FindBelow(const RegistryKey& key, const std::vector<std::string>& names,
                             std::vector<std::string>& canonical)
{
    const RegistryKey* current = &key;
    canonical.clear();
    for (const std::string& name : names) {
        current = current->FindSubkey(name);
        if (!current)
            return nullptr;
        // Keeps the stored spelling, which may differ from the name asked for, so handle paths
        // always match the tree.
        canonical.push_back(current->Name());
    }
    return current;
}

LONG OpenExisting(const OpenKey& parent, const std::vector<std::string>& names, REGSAM access, PHKEY result)
{
    std::vector<std::string> canonical;
    // Only a full match opens a handle. Any missing name gives ERROR_FILE_NOT_FOUND.
    const LONG found = ReadKey(parent, [&](const RegistryKey& key) -> LONG {
        return FindBelow(key, names, canonical) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
    if (found == ERROR_SUCCESS)
        *result = NewHandle({parent.root, Joined(parent.path, canonical), access});
    return found;
}

// Creates what is missing of `names` below the parent; `created` tells whether the last key was new.
LONG CreateMissing(const OpenKey& parent, const std::vector<std::string>& names, const char* className,
                   std::vector<std::string>& canonical, bool& created)
{
    // The walk is done again inside the commit, because part of the path may have appeared since
    // OpenExisting looked.
    return ChangeKey(parent, [&](RegistryKey& key, bool& modified) -> LONG {
        RegistryKey* current = &key;
        canonical.clear();
        created = false;
        for (const std::string& name : names) {
            RegistryKey* next = current->FindSubkey(name);
            // Only the last name decides the result. For {"A","B"} with A present and B missing, A
            // is kept, B is added and created is true.
            created = !next;
            current = next ? next : &current->AddSubkey(name);
            canonical.push_back(current->Name());
        }
        // A class name is set only on a newly created last key; existing keys keep theirs.
        if (created && className)
            current->SetClassName(className);
        // When every key already existed, the tree is reported unmodified.
        modified = created;
        return ERROR_SUCCESS;
    });
}

}  // namespace
}  // namespace Platform

using namespace Platform;

LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*ulOptions*/, REGSAM samDesired, PHKEY phkResult)
{
    // The output is cleared before any failure, so a caller never sees an old handle.
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    std::lock_guard guard(State().mutex);
    OpenKey parent;
    const LONG result = Resolve(hKey, parent);
    if (result != ERROR_SUCCESS)
        return result;
    // A null subkey is read as an empty path.
    const auto names = SplitRegistryPath(lpSubKey ? lpSubKey : "");
    // A path SplitRegistryPath rejects gives ERROR_BAD_PATHNAME.
    if (!names)
        return ERROR_BAD_PATHNAME;
    return OpenExisting(parent, *names, samDesired, phkResult);
}

LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*Reserved*/, LPSTR lpClass, DWORD dwOptions, REGSAM samDesired,
                     LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/, PHKEY phkResult, LPDWORD lpdwDisposition)
{
    // Unlike in RegOpenKeyExA, a null subkey is refused here.
    if (!phkResult || !lpSubKey)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    if (dwOptions & REG_OPTION_VOLATILE)
        return ERROR_NOT_SUPPORTED;
    std::lock_guard guard(State().mutex);
    OpenKey parent;
    LONG result = Resolve(hKey, parent);
    if (result != ERROR_SUCCESS)
        return result;
    const auto names = SplitRegistryPath(lpSubKey);
    if (!names)
        return ERROR_BAD_PATHNAME;
    // The parent's depth counts too: a parent 3 deep plus 2 names must not exceed
    // kMaxRegistryDepth.
    if (parent.path.size() + names->size() > kMaxRegistryDepth)
        return ERROR_INVALID_PARAMETER;

    // An existing key opens without writing, so that a store the process may not write still opens.
    DWORD disposition = REG_OPENED_EXISTING_KEY;
    result = OpenExisting(parent, *names, samDesired, phkResult);
    // Only a missing key leads to creation; any other failure, such as a store that cannot be
    // read, is returned as it is.
    if (result == ERROR_FILE_NOT_FOUND) {
        std::vector<std::string> canonical;
        bool created = false;
        result = CreateMissing(parent, *names, lpClass, canonical, created);
        if (result == ERROR_SUCCESS) {
            *phkResult = NewHandle({parent.root, Joined(parent.path, canonical), samDesired});
            // If another process created the key between the two steps, created is false and the
            // disposition says the key was opened.
            disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        }
    }
    // The disposition is written only on success.
    if (result == ERROR_SUCCESS && lpdwDisposition)
        *lpdwDisposition = disposition;
    return result;
}

LONG RegCloseKey(HKEY hKey)
{
    if (IsPredefined(hKey))
        return ERROR_SUCCESS;
    std::lock_guard guard(State().mutex);
    // erase counts the entries removed, so an unknown or already closed handle gives
    // ERROR_INVALID_HANDLE.
    return State().handles.erase(reinterpret_cast<uintptr_t>(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Every change is on disk when its call returns; only the handle is checked.
LONG RegFlushKey(HKEY hKey)
{
    std::lock_guard guard(State().mutex);
    OpenKey key;
    return Resolve(hKey, key);
}

LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD /*lpReserved*/, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData)
{
    // Data without a size is refused, while a size without data asks only for the size.
    if (lpData && !lpcbData)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard guard(State().mutex);
    OpenKey handle;
    const LONG result = ResolveWithRights(hKey, KEY_QUERY_VALUE, handle);
    if (result != ERROR_SUCCESS)
        return result;
    return ReadKey(handle, [&](const RegistryKey& key) -> LONG {
        // A null name reads the key's unnamed value.
        const RegistryValue* value = key.FindValue(lpValueName ? lpValueName : "");
        return value ? CopyValue(*value, lpType, lpData, lpcbData) : ERROR_FILE_NOT_FOUND;
    });
}

LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD /*Reserved*/, DWORD dwType, const BYTE* lpData, DWORD cbData)
{
    // Null data with a size of 0 stores an empty value.
    if (!lpData && cbData != 0)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard guard(State().mutex);
    OpenKey handle;
    const LONG result = ResolveWithRights(hKey, KEY_SET_VALUE, handle);
    if (result != ERROR_SUCCESS)
        return result;
    const std::string name = lpValueName ? lpValueName : "";
    std::string data(reinterpret_cast<const char*>(lpData), lpData ? cbData : 0);
    return ChangeKey(handle, [&](RegistryKey& key, bool& modified) -> LONG {
        const RegistryValue* old = key.FindValue(name);
        // An identical type and data leave the tree unmodified.
        modified = !old || old->type != dwType || old->data != data;
        if (modified)
            key.SetValue(name, dwType, data);
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName)
{
    std::lock_guard guard(State().mutex);
    OpenKey handle;
    const LONG result = ResolveWithRights(hKey, KEY_SET_VALUE, handle);
    if (result != ERROR_SUCCESS)
        return result;
    return ChangeKey(handle, [&](RegistryKey& key, bool& modified) -> LONG {
        modified = key.RemoveValue(lpValueName ? lpValueName : "");
        // Removing a value that does not exist gives ERROR_FILE_NOT_FOUND.
        return modified ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

// Deletes a key without subkeys; an empty path deletes the handle's own key.
LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey)
{
    if (!lpSubKey)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard guard(State().mutex);
    OpenKey handle;
    const LONG result = Resolve(hKey, handle);
    if (result != ERROR_SUCCESS)
        return result;
    const auto names = SplitRegistryPath(lpSubKey);
    if (!names)
        return ERROR_BAD_PATHNAME;
    // For a handle at {"Software"} with names {"App","Old"}, parentPath becomes {"Software","App"}
    // and name becomes "Old".
    std::vector<std::string> parentPath = Joined(handle.path, *names);
    if (parentPath.empty())
        return ERROR_ACCESS_DENIED;  // a root
    const std::string name = parentPath.back();
    parentPath.pop_back();
    // The change starts at the root, so the handle's own key and the target's parent are both
    // looked up in the same committed tree.
    return ChangeKey({handle.root, {}, 0}, [&](RegistryKey& root, bool& modified) -> LONG {
        if (!root.Find(handle.path))
            return ERROR_KEY_DELETED;
        RegistryKey* parent = root.Find(parentPath);
        const RegistryKey* target = parent ? parent->FindSubkey(name) : nullptr;
        if (!target)
            return ERROR_FILE_NOT_FOUND;
        // Deletion does not recurse: a key that still has subkeys is refused.
        if (!target->Subkeys().empty())
            return ERROR_ACCESS_DENIED;
        modified = parent->RemoveSubkey(name);
        return ERROR_SUCCESS;
    });
}

LONG RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD /*lpReserved*/, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen,
                      LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor, LPFILETIME lpftLastWriteTime)
{
    if (lpClass && !lpcchClass)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard guard(State().mutex);
    OpenKey handle;
    const LONG result = ResolveWithRights(hKey, KEY_QUERY_VALUE, handle);
    if (result != ERROR_SUCCESS)
        return result;
    return ReadKey(handle, [&](const RegistryKey& key) -> LONG {
        // Counts whose pointer is null are skipped.
        auto set = [](LPDWORD out, size_t value) {
            if (out)
                *out = static_cast<DWORD>(value);
        };
        // Lengths are string sizes without any terminating zero, the longest over all subkeys and
        // all values.
        size_t maxSubkeyName = 0, maxClass = 0, maxValueName = 0, maxData = 0;
        for (const RegistryKey& subkey : key.Subkeys()) {
            maxSubkeyName = std::max(maxSubkeyName, subkey.Name().size());
            maxClass = std::max(maxClass, subkey.ClassName().size());
        }
        for (const RegistryValue& value : key.Values()) {
            maxValueName = std::max(maxValueName, value.name.size());
            maxData = std::max(maxData, value.data.size());
        }
        set(lpcSubKeys, key.Subkeys().size());
        set(lpcbMaxSubKeyLen, maxSubkeyName);
        set(lpcbMaxClassLen, maxClass);
        set(lpcValues, key.Values().size());
        set(lpcbMaxValueNameLen, maxValueName);
        set(lpcbMaxValueLen, maxData);
        set(lpcbSecurityDescriptor, 0);
        if (lpftLastWriteTime)
            *lpftLastWriteTime = ToFileTime(StoreOf(handle.root) ? StoreOf(handle.root)->LastWriteTime() : timespec{});
        if (!lpcchClass)
            return ERROR_SUCCESS;
        // With a null class buffer, only the length is reported. When the class does not fit, the
        // length is still reported, with ERROR_MORE_DATA.
        const bool fits = !lpClass || CopyName(key.ClassName(), lpClass, *lpcchClass);
        *lpcchClass = static_cast<DWORD>(key.ClassName().size());
        return fits ? ERROR_SUCCESS : ERROR_MORE_DATA;
    });
}

LONG RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName)
{
    if (!lpName)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard guard(State().mutex);
    OpenKey handle;
    const LONG result = ResolveWithRights(hKey, KEY_ENUMERATE_SUB_KEYS, handle);
    if (result != ERROR_SUCCESS)
        return result;
    return ReadKey(handle, [&](const RegistryKey& key) -> LONG {
        // An index past the end gives ERROR_NO_MORE_ITEMS, which ends a caller's enumeration loop.
        if (dwIndex >= key.Subkeys().size())
            return ERROR_NO_MORE_ITEMS;
        return CopyName(key.Subkeys()[dwIndex].Name(), lpName, cchName) ? ERROR_SUCCESS : ERROR_MORE_DATA;
    });
}

LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD /*lpReserved*/,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    if (!lpValueName || !lpcchValueName || (lpData && !lpcbData))
        return ERROR_INVALID_PARAMETER;
    std::lock_guard guard(State().mutex);
    OpenKey handle;
    const LONG result = ResolveWithRights(hKey, KEY_QUERY_VALUE, handle);
    if (result != ERROR_SUCCESS)
        return result;
    return ReadKey(handle, [&](const RegistryKey& key) -> LONG {
        if (dwIndex >= key.Values().size())
            return ERROR_NO_MORE_ITEMS;
        const RegistryValue& value = key.Values()[dwIndex];
        // When the name does not fit, *lpcchValueName is left unchanged.
        if (!CopyName(value.name, lpValueName, *lpcchValueName))
            return ERROR_MORE_DATA;
        *lpcchValueName = static_cast<DWORD>(value.name.size());
        return CopyValue(value, lpType, lpData, lpcbData);
    });
}

namespace Platform {

RegistryStoreFailure LastRegistryStoreFailure()
{
    // Empty when this thread's last registry call succeeded, or when its failure was not the
    // store's.
    return t_lastFailure;
}

}  // namespace Platform
