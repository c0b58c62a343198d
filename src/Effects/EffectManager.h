// The catalogue of effect files. On the first search it lists every ".xml" file of its storage (the
// program's resources), reads each header (the effect's name and its texture condition) and keeps the
// file's bytes. A material asks for the first effect whose name matches a pattern as a whole and whose
// condition is exactly its set of texture maps; an effect is compiled the first time it is chosen. Meta
// effects are compiled per material and their results shared through the concrete-effect cache, keyed by
// file name and the values their Lua code read. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Effects/Effect.h"
#include "Effects/EffectLuaHost.h"
#include "Effects/EffectXmlLoader.h"

namespace Storage {
class IStorage;
}

// An object that holds compiled effects and must hear when one of them is compiled again. It is listed
// with the effect manager of the main storage for exactly its lifetime, so the effect manager must outlive
// every observer (one destroyed later would make a new, empty manager).
class EffectUpdateObserver {
public:
    EffectUpdateObserver();
    // A copy is an observer of its own.
    EffectUpdateObserver(const EffectUpdateObserver& other);
    EffectUpdateObserver& operator=(const EffectUpdateObserver&) { return *this; }
    virtual ~EffectUpdateObserver();

    virtual void OnEffectUpdate(std::weak_ptr<Effect> effect) = 0;
};

class EffectUpdateManager {
public:
    // The same observer may be listed more than once; Unregister removes every entry of it.
    virtual void Register(EffectUpdateObserver* observer) { m_observers.push_back(observer); }
    virtual void Unregister(EffectUpdateObserver* observer) { m_observers.remove(observer); }
    virtual void Notify(std::weak_ptr<Effect> effect);
    size_t GetObserverCount() const { return m_observers.size(); }

protected:
    ~EffectUpdateManager() = default;

private:
    std::list<EffectUpdateObserver*> m_observers;
};

// The longest effect name the catalogue takes.
inline constexpr size_t kMaxEffectNameLength = 256;

class EffectFile {
public:
    // `modificationTime` is the file's time in its storage; 0 (a built-in file) is never checked for changes.
    EffectFile(std::string fileName, std::vector<char> bytes, EffectLuaHost* luaHost, int64_t modificationTime = 0);

    const std::string& GetFileName() const { return m_fileName; }
    const EffectHeader& GetHeader() const { return m_header; }
    // The compiled effect, compiled on the first call with the header's name and condition; a meta effect
    // is only parsed.
    std::weak_ptr<Effect> GetEffect();
    // Whether the condition suits a material with these map names, by ConditionFits.
    bool MatchesCondition(const std::vector<std::string>& mapNames) const;
    // Takes the file's time in `storage` again; true when it differs from the one taken before. False for a
    // file that is not on disk.
    bool HasChanged(Storage::IStorage& storage);
    // Reads the bytes and the header again and compiles the effect anew on its next request, in the same
    // object, so that whoever holds the catalogue's effect keeps a valid one. False, changing nothing, when
    // the file no longer opens.
    bool Reload(Storage::IStorage& storage);

private:
    // The name and condition: of the one-line blocks in a meta text, else of the description's XML.
    void ReadHeader();

    std::string m_fileName;
    std::vector<char> m_bytes;  // kept in memory: the storage may be unmounted before the compile
    EffectLuaHost* m_luaHost;
    EffectHeader m_header;
    std::shared_ptr<Effect> m_effect;
    bool m_compiled = false;
    int64_t m_modificationTime;
    bool m_onDisk;
};

// Compiles the bytes of an effect file into `effect`, whose meta text runs in `luaHost`: a meta effect is
// only parsed, a plain one compiled at once, its messages logged under the file's name. The name and
// condition come from `header` when given, else from the text. False when a plain text holds no "Effect".
bool CompileEffectFile(Effect& effect, const std::string& fileName, const std::vector<char>& bytes,
                       EffectLuaHost* luaHost, const EffectHeader* header);

struct ConcreteEffectKey {
    std::string effectFileName;
    std::map<std::string, int32_t> values;
    auto operator<=>(const ConcreteEffectKey&) const = default;
};

class EffectManager : public EffectUpdateManager {
public:
    // The manager of the process, made over `storage` on first use (later storages are ignored).
    static EffectManager* GetInstance(Storage::IStorage* storage);
    // The manager over the main storage, the program's resources and folders.
    static EffectManager* GetMainInstance();
    static void ReleaseInstance();

    explicit EffectManager(Storage::IStorage* storage);

    // The catalogue's own effect (callers copy it), or null when no file qualifies.
    Effect* FindEffect(const std::vector<std::string>& mapNames, const std::string& namePattern);
    Effect* FindEffectByName();
    // The concrete effect cached for the file and values, or null.
    Effect* FindConcreteEffect(const std::string& effectFileName, const std::map<std::string, int32_t>& values);
    // Caches a copy of `effect` for the file and values, in place of one cached before; gives the copy.
    Effect& CacheConcreteEffect(const std::string& effectFileName, const std::map<std::string, int32_t>& values,
                                const Effect& effect);
    // The concrete effect of a meta effect for the values its blocks read: the one cached for its file and
    // those values, or else a copy of `meta` that `run` prepares (runs its blocks), compiled and cached now.
    const Effect& GetConcreteEffect(const Effect& meta, const std::map<std::string, int32_t>& values,
                                    const std::function<void(Effect&)>& run);

    // Compiles one file of the storage into an effect of its own; null when the file does not open or a
    // plain text holds no "Effect".
    std::shared_ptr<Effect> LoadEffect(const std::string& fileName);
    // Reads the files whose time in the storage changed again, drops the concrete effects and tells every
    // observer about each effect compiled anew.
    void CheckForUpdates();

    EffectLuaHost& GetLuaHost() { return m_luaHost; }
    const std::vector<EffectFile>& GetEffectFiles();

private:
    void LoadEffectList();

    std::vector<EffectFile> m_effectFiles;
    bool m_effectListLoaded = false;
    Storage::IStorage* m_storage;
    EffectLuaHost m_luaHost;
    std::map<ConcreteEffectKey, std::unique_ptr<Effect>> m_concreteEffects;
};
