#include "Effects/EffectManager.h"

#include <algorithm>
#include <regex>

#include <pugixml.hpp>

#include "Effects/EffectXmlLoader.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"

namespace {

std::unique_ptr<EffectManager> g_effectManager;

}  // namespace

EffectUpdateObserver::EffectUpdateObserver()
{
    EffectManager::GetMainInstance()->Register(this);
}

EffectUpdateObserver::EffectUpdateObserver(const EffectUpdateObserver&) : EffectUpdateObserver() {}

EffectUpdateObserver::~EffectUpdateObserver()
{
    EffectManager::GetMainInstance()->Unregister(this);
}

void EffectUpdateManager::Notify(std::weak_ptr<Effect> effect)
{
    for (EffectUpdateObserver* observer : m_observers)
        observer->OnEffectUpdate(effect);
}

EffectFile::EffectFile(std::string fileName, std::vector<char> bytes, EffectLuaHost* luaHost)
    : m_fileName(std::move(fileName)), m_bytes(std::move(bytes)), m_luaHost(luaHost)
{
    ReadHeader();
}

void EffectFile::ReadHeader()
{
    m_effect.reset();
    CLuaMetaText meta;
    meta.SetText(m_bytes.data(), m_bytes.size());
    meta.Parse();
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
    for (pugi::xml_node texture = root.child("Condition").child("Texture"); texture;
         texture = texture.next_sibling("Texture")) {
        if (texture.first_child().type() == pugi::node_pcdata || texture.first_child().type() == pugi::node_cdata)
            m_header.conditions.emplace_back(texture.child_value(), texture.attribute("Type").value());
    }
}

std::weak_ptr<Effect> EffectFile::GetEffect()
{
    if (m_effect)
        return m_effect;
    m_effect = std::make_shared<Effect>();
    m_effect->GetMetaText().SetHost(m_luaHost);
    m_effect->SetFileName(m_fileName);
    if (!ParseMetaEffect(*m_effect, m_bytes.data(), m_bytes.size(), &m_header)) {
        m_effect->SetName(m_header.name);
        for (const auto& [name, type] : m_header.conditions)
            m_effect->AddCondition(name, type);
        EffectXmlLoader loader;
        loader.LoadTechniques(m_bytes.data(), m_bytes.size(), *m_effect);
        if (!loader.GetMessages().empty()) {
            LogPrintf(&g_Log, "Messages on load effect file %s:\n", m_fileName.c_str());
            for (const std::string& message : loader.GetMessages())
                LogPrintf(&g_Log, "%s\n", message.c_str());
        }
    }
    return m_effect;
}

bool EffectFile::MatchesCondition(const std::vector<std::string>& mapNames) const
{
    return ConditionFits(m_header.ConditionTextures(), mapNames);
}

EffectManager* EffectManager::GetInstance(Storage::IStorage* storage)
{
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
    if (m_effectListLoaded)
        return;
    m_effectListLoaded = true;
    std::vector<std::string> names;
    if (!m_storage || !m_storage->FindFiles(".*\\.xml", &names))
        return;
    for (const std::string& name : names) {
        Storage::IStorageFile* file = m_storage->OpenFile(name.c_str());
        if (!file) {
            LogPrintf(&g_Log, "Effect file %s cannot be opened and is left out\n", name.c_str());
            continue;
        }
        std::vector<char> bytes(file->GetSize());
        file->Read(bytes.data(), static_cast<unsigned>(bytes.size()));
        m_storage->CloseFile(file);
        EffectFile effectFile(name, std::move(bytes), &m_luaHost);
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

Effect* EffectManager::FindEffect(const std::vector<std::string>& mapNames, const std::string& namePattern)
{
    LoadEffectList();
    const std::regex pattern(namePattern, std::regex::ECMAScript);
    for (EffectFile& file : m_effectFiles) {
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
    const auto found = m_concreteEffects.find({effectFileName, values});
    return found == m_concreteEffects.end() ? nullptr : found->second.get();
}

const Effect& EffectManager::GetConcreteEffect(const Effect& meta, const std::map<std::string, int32_t>& values,
                                               const std::function<void(Effect&)>& run)
{
    ConcreteEffectKey key{meta.GetFileName(), values};
    auto found = m_concreteEffects.find(key);
    if (found == m_concreteEffects.end()) {
        auto concrete = std::make_unique<Effect>(meta);
        run(*concrete);
        RecompileMetaEffect(*concrete);
        found = m_concreteEffects.emplace(std::move(key), std::move(concrete)).first;
    }
    return *found->second;
}
