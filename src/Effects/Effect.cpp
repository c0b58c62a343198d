#include "Effects/Effect.h"

#include <algorithm>

#include <tinyxml.h>

#include "Effects/EffectXmlLoader.h"
#include "Graphics/DeviceStateManager.h"
#include "Utils/Log.h"

void Effect::AddTechnique(const Technique& technique)
{
    m_techniques.push_back(technique);
    m_techniques.back().SetOwnerName(m_name);
}

void Effect::AddCondition(const std::string& name, const std::string& type)
{
    m_conditions.emplace_back(name, type);
}

bool ConditionFits(const std::vector<std::string>& conditionTextures, const std::vector<std::string>& mapNames)
{
    if (mapNames.size() != conditionTextures.size())
        return false;
    return std::all_of(mapNames.begin(), mapNames.end(), [&conditionTextures](const std::string& name) {
        return std::find(conditionTextures.begin(), conditionTextures.end(), name) != conditionTextures.end();
    });
}

bool Effect::MatchesConditions(const std::vector<std::string>& names) const
{
    std::vector<std::string> textures;
    GetConditionNames(textures);
    return ConditionFits(textures, names);
}

void Effect::GetConditionNames(std::vector<std::string>& names) const
{
    for (const Condition& condition : m_conditions)
        names.push_back(condition.first);
}

bool Effect::ParseMetaText(const char* text, size_t length)
{
    m_metaText.SetText(text, length);
    m_metaText.Parse();
    if (!m_metaText.HasScriptBlocks())
        return false;
    m_name.clear();
    m_techniques.clear();
    m_conditions.clear();
    m_meta = true;
    ParseMetaBlock("Name");
    ParseMetaBlock("Condition");
    return true;
}

namespace {

// The first block from `from` on that opens with `open` and closes with `close` on the same line:
// [begin, end) of the whole block, or npos. An open tag whose line holds no close tag is passed over.
std::pair<size_t, size_t> FindOneLineBlock(const std::string& text, const std::string& open, const std::string& close,
                                           size_t from)
{
    for (size_t begin = text.find(open, from); begin != std::string::npos; begin = text.find(open, begin + 1)) {
        const size_t inner = begin + open.size();
        const size_t lineEnd = text.find_first_of("\r\n", inner);
        const size_t end = text.find(close, inner);
        if (end != std::string::npos && end < lineEnd)
            return {begin, end + close.size()};
    }
    return {std::string::npos, std::string::npos};
}

}  // namespace

void Effect::ParseMetaBlock(const std::string& blockName)
{
    // Only a block that opens and closes on one line is found; every technique has a "Name" of its own
    // further down, so only the first match counts. Plain searches keep the cost to one pass over the text,
    // however long its lines.
    const std::string open = "<" + blockName + ">";
    const std::string close = "</" + blockName + ">";
    const std::string& source = m_metaText.GetSourceText();
    const auto [begin, end] = FindOneLineBlock(source, open, close, 0);
    if (begin == std::string::npos)
        return;

    TiXmlDocument document;
    if (!ParseEffectDocument(source.substr(begin, end - begin), document)) {
        LogPrintf(&g_Log, "Error: %s block of meta effect nested deeper than %zu levels\n", blockName.c_str(),
                  kMaxEffectNesting);
        return;
    }
    const TiXmlElement* element = document.RootElement();
    if (blockName == "Name") {
        if (element)
            m_name = ElementText(*element);
    } else if (blockName == "Condition") {
        EffectXmlLoader loader;
        loader.SetTarget(this);
        if (element)
            loader.ReadConditionTextures(*element);
    } else {
        LogPrintf(&g_Log, "Error: unknown block name '%s' in meta effect \n", blockName.c_str());
    }

    if (blockName == "Condition" && FindOneLineBlock(source, open, close, end).first != std::string::npos)
        LogPrintf(&g_Log, "Error: second %s block in meta effect \n", blockName.c_str());
}

void Effect::Recompile()
{
    EffectXmlLoader loader;
    m_conditions.clear();
    m_techniques.clear();
    const std::string& text = m_metaText.GetResultText();
    loader.Load(text.data(), text.size(), *this);
    if (!loader.GetMessages().empty()) {
        LogPrintf(&g_Log, "Messages on load meta effect %s:\n", m_name.c_str());
        for (const std::string& message : loader.GetMessages())
            LogPrintf(&g_Log, "%s\n", message.c_str());
    }
    m_loaded = true;
}

bool Effect::LoadFile(const std::string& fileName)
{
    EffectXmlLoader loader;
    return loader.LoadFile(fileName, *this);
}

Technique& Effect::GetValidTechnique()
{
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    for (Technique& technique : m_techniques) {
        bool valid = true;
        for (int pass = 0; valid && pass < technique.GetPassCount(); ++pass) {
            // The pass is applied only to ask the device; the pop puts the cached states back.
            states->PushStates();
            technique.ApplyPass(pass);
            DWORD passes = 0;
            IDirect3DDevice9* device = states->GetDevice();
            valid = device && SUCCEEDED(device->ValidateDevice(&passes));
            states->PopStates();
        }
        if (valid)
            return technique;
    }
    LogPrintf(&g_Log, "Error: Can't find valid technique in effect %s\n", m_name.c_str());
    static Technique empty;
    return empty;
}

void MakeMetaEffectWithoutStaticVariables(Effect* effect, const CLuaMetaText::ValueMap* values)
{
    if (!effect || !effect->IsMeta())
        return;
    CLuaMetaText& metaText = effect->GetMetaText();
    if (!metaText.IsUpdated()) {
        effect->SetNotLoaded();
        const CLuaMetaText::NameSet& missing = metaText.Update(values ? *values : CLuaMetaText::ValueMap());
        if (!missing.empty())
            LogPrintf(&g_Log, "Error in MakeMetaEffectWithoutStaticVariables - pNewAccessedVariables exist \n");
    }
    if (!effect->IsLoaded())
        effect->Recompile();
}
