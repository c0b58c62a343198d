/*
 * Keeps a technique's passes, its table of named effect variables and a record of which pass
 * indices use each name. Passes read their variables through the table, so assignment duplicates
 * every variable and then rebinds each pass to the duplicates. The typed setters look names up
 * without creating anything. GetVariable and the tuning callbacks it serves create missing entries
 * on demand, and tuning registration turns each non-empty parameter name into a callback that
 * writes one vector component.
 */
#include "Effects/Technique.h"

#include <memory>

#include "Effects/Material.h"
#include "Utils/Log.h"

// Members are default-constructed first and then filled by the assignment operator, so the copy
// logic lives in one place.
Technique::Technique(const Technique& other)
{
    *this = other;
}

Technique& Technique::operator=(const Technique& other)
{
    // Without this check, self-assignment would clear m_variables before reading it and lose every
    // variable.
    if (this == &other)
        return *this;
    m_passes = other.m_passes;
    m_name = other.m_name;
    m_ownerName = other.m_ownerName;
    m_passCallback = other.m_passCallback;
    m_variableUse = other.m_variableUse;
    // Each slot gets a fresh EffectVariable copied from the other one; a slot with no variable
    // stays empty in the copy.
    m_variables.clear();
    for (const auto& [name, slot] : other.m_variables) {
        VariableSlot copy;
        if (slot.variable)
            copy.variable = std::make_shared<EffectVariable>(*slot.variable);
        copy.parameterNames = slot.parameterNames;
        m_variables.emplace(name, std::move(copy));
    }
    // The passes copied above still refer to the other technique's variables; rebinding points
    // them at this technique's new ones.
    for (Pass& pass : m_passes)
        pass.RebindVariables(m_variables);
    return *this;
}

void Technique::ApplyPass(int index)
{
    // The callback runs before the index check, so it also runs for an out-of-range index that
    // then applies nothing.
    if (m_passCallback)
        m_passCallback(*this);
    if (index >= 0 && index < GetPassCount())
        m_passes[index].Apply();
}

EffectVariablePtr Technique::GetVariable(const std::string& name)
{
    // operator[] inserts an empty slot for an unknown name, so even a read adds a table entry;
    // m_variableUse is not touched, so IsVariableUsed stays false for that name.
    VariableSlot& slot = m_variables[name];
    if (!slot.variable)
        slot.variable = std::make_shared<EffectVariable>(name.c_str(), m_ownerName.c_str());
    return slot.variable;
}

void Technique::AddVariable(const std::string& name, int passIndex, const std::string& x, const std::string& y,
                            const std::string& z, const std::string& w)
{
    // For a name already present, the first call's parameter names win; only the pass index below
    // is added, and a repeated index is ignored by the set.
    if (!m_variables.count(name)) {
        VariableSlot slot{std::make_shared<EffectVariable>(name.c_str(), m_ownerName.c_str()), {x, y, z, w}};
        m_variables.emplace(name, std::move(slot));
    }
    m_variableUse[name].insert(passIndex);
}

bool Technique::IsVariableUsedInPass(int passIndex, const std::string& name) const
{
    const auto found = m_variableUse.find(name);
    return found != m_variableUse.end() && found->second.count(passIndex) != 0;
}

void Technique::Clear()
{
    m_name.clear();
    m_passes.clear();
    m_variables.clear();
    m_variableUse.clear();
}

void Technique::SetOwnerName(const std::string& name)
{
    m_ownerName = name;
    for (auto& [variableName, slot] : m_variables) {
        if (slot.variable)
            slot.variable->SetOwnerName(name);
    }
}

bool Technique::NeedsTangents() const
{
    for (const Pass& pass : m_passes) {
        if (pass.NeedsTangents())
            return true;
    }
    return false;
}

EffectVariable* Technique::FindForSetting(const std::string& name)
{
    const auto found = m_variables.find(name);
    // A slot whose variable pointer is null counts as unknown here.
    if (found != m_variables.end() && found->second.variable)
        return found->second.variable.get();
    LogPrintf(&g_Log, "Error: Can't find variable \"%s\" in effect \"%s\"\n", name.c_str(), m_ownerName.c_str());
    return nullptr;
}

void Technique::SetTexture(const std::string& name, IDirect3DBaseTexture9* texture)
{
    if (EffectVariable* variable = FindForSetting(name))
        variable->SetTexture(texture);
}

void Technique::SetDWORD(const std::string& name, DWORD value)
{
    if (EffectVariable* variable = FindForSetting(name))
        variable->SetDWORD(value);
}

void Technique::SetMatrix(const std::string& name, const D3DXMATRIX& matrix)
{
    if (EffectVariable* variable = FindForSetting(name))
        variable->SetMatrix(matrix);
}

void Technique::SetVector(const std::string& name, const D3DXVECTOR4& vector)
{
    if (EffectVariable* variable = FindForSetting(name))
        variable->SetVector(vector);
}

void Technique::SetMatrixArray(const std::string& name, const float* matrices, DWORD count)
{
    if (EffectVariable* variable = FindForSetting(name))
        variable->SetMatrixArray(matrices, count);
}

void Technique::SetVectorArray(const std::string& name, const float* vectors, DWORD count)
{
    if (EffectVariable* variable = FindForSetting(name))
        variable->SetVectorArray(vectors, count);
}

void Technique::DumpVariables() const
{
    LogPrintf(&g_Log, "Variables========================= \n");
    for (const auto& [name, slot] : m_variables) {
        LogPrintf(&g_Log, ">>> %s >>>", name.c_str());
        if (slot.variable)
            slot.variable->Dump();
        LogPrintf(&g_Log, "\n");
    }
    LogPrintf(&g_Log, "================================== \n");
}

void Technique::RegisterTuningParams(Material* material, TuningControl& tuning, const std::string& prefix) const
{
    // The outer lambda runs once per tuned component and captures only the material pointer; the
    // inner one it returns is what the tuning tree stores, so the material must outlive that
    // registration.
    RegisterComponents(tuning, prefix, [material](const std::string& name, int component) {
        return [material, name, component](float value) {
            SetVariableComponent(material->GetTechnique(), name, component, value);
        };
    });
}

void Technique::RegisterTechniqueTuningParams(TuningControl& tuning, const std::string& prefix)
{
    RegisterComponents(tuning, prefix, [this](const std::string& name, int component) {
        // The stored callback holds this technique's address: a copy does not take over the
        // registration, and the callback is only usable while this object lives.
        return [this, name, component](float value) { SetVariableComponent(this, name, component, value); };
    });
}

void Technique::SetVariableComponent(Technique* technique, const std::string& name, int component, float value)
{
    // A name that no pass registered through AddVariable is ignored, so a tuning callback never
    // creates a variable through GetVariable below.
    if (!technique || !technique->IsVariableUsed(name))
        return;
    EffectVariablePtr variable = technique->GetVariable(name);
    // Starts from the variable's current vector so the other three components keep their values;
    // the component counts from x, e.g. 2 writes z.
    D3DXVECTOR4 vector = *variable->GetVector();
    (&vector.x)[component] = value;
    variable->SetVector(vector);
}
