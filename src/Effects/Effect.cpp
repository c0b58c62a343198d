/*
 * Holds the techniques and conditions of one effect and picks a technique at draw time by trying
 * each on the device. StartMeta and ClearCompiled empty the techniques so that recompiled meta
 * output can refill them through AddTechnique.
 */
#include "Effects/Effect.h"

#include <algorithm>

#include "Graphics/DeviceStateManager.h"
#include "Utils/Log.h"

void Effect::AddTechnique(const Technique& technique)
{
    m_techniques.push_back(technique);
    // The owner name is the effect's name at the time of adding; a later SetName does not reach
    // techniques already added.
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
    // Order does not matter: conditions {"Diffuse", "Normal"} fit maps {"Normal", "Diffuse"}.
    return std::all_of(mapNames.begin(), mapNames.end(), [&conditionTextures](const std::string& name) {
        return std::find(conditionTextures.begin(), conditionTextures.end(), name) != conditionTextures.end();
    });
}

bool Effect::MatchesConditions(const std::vector<std::string>& names) const
{
    // GetConditionNames appends, so the list starts empty to hold exactly the condition names.
    std::vector<std::string> textures;
    GetConditionNames(textures);
    return ConditionFits(textures, names);
}

void Effect::GetConditionNames(std::vector<std::string>& names) const
{
    for (const Condition& condition : m_conditions)
        names.push_back(condition.first);
}

void Effect::StartMeta(const std::string& name, const std::vector<Condition>& conditions)
{
    m_meta = true;
    m_name = name;
    m_conditions = conditions;
    m_techniques.clear();
}

void Effect::ClearCompiled()
{
    m_techniques.clear();
    m_conditions.clear();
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
    // A function-local static: every call that finds no valid technique returns this same object,
    // and a change to it is seen by all of them.
    static Technique empty;
    return empty;
}
