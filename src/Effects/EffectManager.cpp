/*
 * Keeps a process-wide catalogue of effect files from a storage and hands out compiled effects
 * from it. LoadEffectList runs on the first search and builds one EffectFile per listed file, each
 * holding its bytes and a header read at once. GetEffect compiles an entry only when a search
 * picks it. CheckForUpdates compares storage times, rereads the changed files, empties the
 * concrete-effect cache and passes each recompiled effect to every registered observer. Observers
 * register with the main instance in their constructors and unregister in their destructors, so
 * either call creates that instance on demand.
 */
#include "Effects/EffectManager.h"

#include <algorithm>
#include <regex>

#include <pugixml.hpp>

#include "Effects/EffectXmlLoader.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"

namespace {

// Owns the single manager: GetInstance creates it and ReleaseInstance destroys it, so a later
// GetInstance builds a fresh one with an empty catalogue and cache.
std::unique_ptr<EffectManager> g_effectManager;

}  // namespace

EffectUpdateObserver::EffectUpdateObserver()
{
    // Registration goes to the main instance, which is created over the main storage if none
    // exists yet.
    EffectManager::GetMainInstance()->Register(this);
}

// Delegates to the default constructor, so the copy is registered as its own entry and shares
// nothing with the source's entry.
EffectUpdateObserver::EffectUpdateObserver(const EffectUpdateObserver&) : EffectUpdateObserver() {}

EffectUpdateObserver::~EffectUpdateObserver()
{
    EffectManager::GetMainInstance()->Unregister(this);
}

void EffectUpdateManager::Notify(std::weak_ptr<Effect> effect)
{
    // Observers are called in registration order, and an observer listed twice is called twice.
    for (EffectUpdateObserver* observer : m_observers)
        observer->OnEffectUpdate(effect);
}

namespace {

// The whole file of that name in the storage; false, with `bytes` untouched, when it does not open.
bool ReadStorageFile(Storage::IStorage& storage, const std::string& name, std::vector<char>& bytes)
{
    Storage::IStorageFile* file = storage.OpenFile(name.c_str());
    if (!file)
        return false;
    // The vector is sized from the storage's reported size before reading, so an empty file yields
    // an empty vector and still returns true.
    bytes.resize(file->GetSize());
    file->Read(bytes.data(), static_cast<unsigned>(bytes.size()));
    storage.CloseFile(file);
    return true;
}

}  // namespace

// A nonzero time marks the file as on disk, the only case HasChanged ever compares; the header is
// read here, so searching the catalogue never needs a compile.
EffectFile::EffectFile(std::string fileName, std::vector<char> bytes, EffectLuaHost* luaHost, int64_t modificationTime)
    : m_fileName(std::move(fileName)), m_bytes(std::move(bytes)), m_luaHost(luaHost),
      m_modificationTime(modificationTime), m_onDisk(modificationTime != 0)
{
    ReadHeader();
}

void EffectFile::ReadHeader()
{
    // Clearing the flag makes the next GetEffect compile from the current bytes; Reload relies on
    // this after it replaces them.
    m_compiled = false;
    CLuaMetaText meta;
    meta.SetText(m_bytes.data(), m_bytes.size());
    meta.Parse();
    // A text with script blocks is a meta effect and takes its header from the meta parser; any
    // other text is read as XML.
    if (meta.HasScriptBlocks()) {
        m_header = ReadMetaHeader(meta.GetSourceText());
        return;
    }
    pugi::xml_document document;
    document.load_buffer(m_bytes.data(), m_bytes.size(), pugi::parse_default, pugi::encoding_auto);
    // What parsed before an error is used, as far as it goes.
    const pugi::xml_node root = document.first_child();
    m_header.name = root.child_value("Name");
    m_header.conditions.clear();
    // Each Texture under Condition adds one condition made of its text and its Type attribute; a
    // Texture whose first child is missing or is an element is skipped, so an empty Texture adds
    // nothing.
    for (pugi::xml_node texture = root.child("Condition").child("Texture"); texture;
         texture = texture.next_sibling("Texture")) {
        if (texture.first_child().type() == pugi::node_pcdata || texture.first_child().type() == pugi::node_cdata)
            m_header.conditions.emplace_back(texture.child_value(), texture.attribute("Type").value());
    }
}

std::weak_ptr<Effect> EffectFile::GetEffect()
{
    if (m_compiled)
        return m_effect;
    // An existing effect is overwritten in place, not replaced, so weak pointers handed out
    // earlier and raw pointers from FindEffect still reach the recompiled effect.
    if (m_effect)
        *m_effect = Effect();
    else
        m_effect = std::make_shared<Effect>();
    // The flag is set before compiling and the compile result is not looked at, so an effect that
    // compiled to nothing is not tried again until the next ReadHeader.
    m_compiled = true;
    CompileEffectFile(*m_effect, m_fileName, m_bytes, m_luaHost, &m_header);
    return m_effect;
}

bool EffectFile::HasChanged(Storage::IStorage& storage)
{
    if (!m_onDisk)
        return false;
    // The stored time is replaced on every call, so one change reports true once and later calls
    // report false until the time moves again.
    const int64_t before = m_modificationTime;
    m_modificationTime = storage.GetFileTime(m_fileName.c_str());
    return m_modificationTime != before;
}

bool EffectFile::Reload(Storage::IStorage& storage)
{
    std::vector<char> bytes;
    // A failed read leaves the bytes, the header and the compiled state as they were.
    if (!ReadStorageFile(storage, m_fileName, bytes))
        return false;
    m_bytes = std::move(bytes);
    ReadHeader();
    return true;
}

bool CompileEffectFile(Effect& effect, const std::string& fileName, const std::vector<char>& bytes,
                       EffectLuaHost* luaHost, const EffectHeader* header)
{
    effect.GetMetaText().SetHost(luaHost);
    effect.SetFileName(fileName);
    // A meta effect is recognised and parsed here, and the XML path below is skipped entirely.
    if (ParseMetaEffect(effect, bytes.data(), bytes.size(), header))
        return true;
    EffectXmlLoader loader;
    bool found;
    // With a header, the name and conditions come from it and only the techniques are parsed from
    // the XML; without one, the loader reads the whole description.
    if (header) {
        effect.SetName(header->name);
        for (const auto& [name, type] : header->conditions)
            effect.AddCondition(name, type);
        found = loader.LoadTechniques(bytes.data(), bytes.size(), effect);
    } else {
        found = loader.Load(bytes.data(), bytes.size(), effect);
    }
    // The messages are logged whether or not an effect was found.
    if (!loader.GetMessages().empty()) {
        LogPrintf(&g_Log, "Messages on load effect file %s:\n", fileName.c_str());
        for (const std::string& message : loader.GetMessages())
            LogPrintf(&g_Log, "%s\n", message.c_str());
    }
    return found;
}

bool EffectFile::MatchesCondition(const std::vector<std::string>& mapNames) const
{
    return ConditionFits(m_header.ConditionTextures(), mapNames);
}

EffectManager* EffectManager::GetInstance(Storage::IStorage* storage)
{
    // The storage argument only matters on the call that creates the manager.
    if (!g_effectManager)
        g_effectManager = std::make_unique<EffectManager>(storage);
    return g_effectManager.get();
}

EffectManager* EffectManager::GetMainInstance()
{
    return GetInstance(Storage::CMainStorage::GetInstance());
}

void EffectManager::ReleaseInstance()
{
    g_effectManager.reset();
}

EffectManager::EffectManager(Storage::IStorage* storage) : m_storage(storage)
{
    m_luaHost.SetRequireStorage(storage);
}

const std::vector<EffectFile>& EffectManager::GetEffectFiles()
{
    LoadEffectList();
    return m_effectFiles;
}

void EffectManager::LoadEffectList()
{
    // The flag is set before listing, so a storage that fails FindFiles or has no storage at all
    // is not asked again for the life of this manager.
    if (m_effectListLoaded)
        return;
    m_effectListLoaded = true;
    std::vector<std::string> names;
    if (!m_storage || !m_storage->FindFiles(".*\\.xml", &names))
        return;
    // Entries keep the order FindFiles gives, and FindEffect returns the first match in that
    // order.
    for (const std::string& name : names) {
        std::vector<char> bytes;
        if (!ReadStorageFile(*m_storage, name, bytes)) {
            LogPrintf(&g_Log, "Effect file %s cannot be opened and is left out\n", name.c_str());
            continue;
        }
        EffectFile effectFile(name, std::move(bytes), &m_luaHost, m_storage->GetFileTime(name.c_str()));
        // Names are matched against patterns by regular expressions, whose matcher recurses once for every
        // character of the name.
        if (const size_t length = effectFile.GetHeader().name.size(); length > kMaxEffectNameLength) {
            LogPrintf(&g_Log, "Effect file %s has a name of %zu characters (at most %zu) and is left out\n",
                      name.c_str(), length, kMaxEffectNameLength);
            continue;
        }
        m_effectFiles.push_back(std::move(effectFile));
    }
}

std::shared_ptr<Effect> EffectManager::LoadEffect(const std::string& fileName)
{
    std::vector<char> bytes;
    if (!m_storage || !ReadStorageFile(*m_storage, fileName, bytes))
        return nullptr;
    auto effect = std::make_shared<Effect>();
    return CompileEffectFile(*effect, fileName, bytes, &m_luaHost, nullptr) ? effect : nullptr;
}

void EffectManager::CheckForUpdates()
{
    if (!m_storage)
        return;
    // Changes are gathered first, so the concrete cache is cleared only when at least one file
    // moved.
    std::vector<EffectFile*> changed;
    for (EffectFile& file : m_effectFiles) {
        if (file.HasChanged(*m_storage)) {
            LogPrintf(&g_Log, "Update effect file: %s\n", file.GetHeader().name.c_str());
            changed.push_back(&file);
        }
    }
    if (changed.empty())
        return;
    // Concrete effects were copied from the old meta effects, so all of them are dropped, not just
    // those of the changed files.
    m_concreteEffects.clear();
    for (EffectFile* file : changed) {
        // GetEffect compiles at once here because Reload reset the compiled flag. A file whose
        // reread fails is not announced, and because HasChanged already stored its new time, it is
        // not retried until the time changes again.
        if (file->Reload(*m_storage))
            Notify(file->GetEffect());
    }
}

Effect* EffectManager::FindEffect(const std::vector<std::string>& mapNames, const std::string& namePattern)
{
    LoadEffectList();
    // The pattern is built on every call, and regex_match needs the whole name to match, so
    // "Water" does not select "WaterDepth".
    const std::regex pattern(namePattern, std::regex::ECMAScript);
    for (EffectFile& file : m_effectFiles) {
        // The returned pointer stays owned by the EffectFile's shared pointer and is compiled on
        // this first pick.
        if (std::regex_match(file.GetHeader().name, pattern) && file.MatchesCondition(mapNames))
            return file.GetEffect().lock().get();
    }
    return nullptr;
}

Effect* EffectManager::FindEffectByName()
{
    LoadEffectList();
    for (EffectFile& file : m_effectFiles) {
        if (file.GetHeader().name == "WaterDepth")
            return file.GetEffect().lock().get();
    }
    return nullptr;
}

Effect* EffectManager::FindConcreteEffect(const std::string& effectFileName,
                                          const std::map<std::string, int32_t>& values)
{
    // Keys compare by file name and then by the ordered value map, so the same values read in a
    // different order still find one entry.
    const auto found = m_concreteEffects.find({effectFileName, values});
    return found == m_concreteEffects.end() ? nullptr : found->second.get();
}

Effect& EffectManager::CacheConcreteEffect(const std::string& effectFileName,
                                           const std::map<std::string, int32_t>& values, const Effect& effect)
{
    // operator[] makes an empty slot for a new key; for an existing key, the earlier cached effect
    // is destroyed when the new copy is assigned.
    std::unique_ptr<Effect>& cached = m_concreteEffects[{effectFileName, values}];
    cached = std::make_unique<Effect>(effect);
    return *cached;
}

const Effect& EffectManager::GetConcreteEffect(const Effect& meta, const std::map<std::string, int32_t>& values,
                                               const std::function<void(Effect&)>& run)
{
    if (const Effect* cached = FindConcreteEffect(meta.GetFileName(), values))
        return *cached;
    // The meta effect itself is left untouched: run and RecompileMetaEffect work on this copy, and
    // the cache stores a further copy of it.
    Effect concrete(meta);
    run(concrete);
    RecompileMetaEffect(concrete);
    return CacheConcreteEffect(meta.GetFileName(), values, concrete);
}
