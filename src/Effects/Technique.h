// One way of drawing with an effect: passes applied in order, and the table of the named variables they
// read. Each named variable may carry up to four tuning parameter names, one per vector component, through
// which the tuning tree drives the variable live.
//
// Copying a technique is deep: the copy gets variables of its own (and its passes read them), so a material
// that holds a copy sets its values without touching anyone else's; only the anonymous variables that hold
// a pass's literal values stay shared. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Effects/EffectVariable.h"
#include "Effects/Pass.h"
#include "Utils/TuningControl/TuningControl.h"

class Material;

class Technique {
public:
    struct VariableSlot {
        EffectVariablePtr variable;
        // Tuning parameter names of the x, y, z and w components; empty: not tuned.
        std::array<std::string, 4> parameterNames;
    };
    using VariableTable = std::unordered_map<std::string, VariableSlot>;
    using PassCallback = std::function<void(Technique&)>;

    Technique() = default;
    Technique(const Technique& other);
    Technique& operator=(const Technique& other);
    ~Technique() = default;

    void AddPass(const Pass& pass) { m_passes.push_back(pass); }
    int GetPassCount() const { return static_cast<int>(m_passes.size()); }
    const Pass& GetPass(int index) const { return m_passes[index]; }
    // Calls the pass callback, then applies the pass when the index is within the pass list.
    void ApplyPass(int index);

    // The variable of that name, made (owned by this technique's effect, not tuned) when missing.
    EffectVariablePtr GetVariable(const std::string& name);
    // Makes the variable with its parameter names when missing (an existing one keeps its names), and
    // records that the pass uses it.
    void AddVariable(const std::string& name, int passIndex, const std::string& x, const std::string& y,
                     const std::string& z, const std::string& w);
    bool IsVariableUsed(const std::string& name) const { return m_variableUse.count(name) != 0; }
    bool IsVariableUsedInPass(int passIndex, const std::string& name) const;
    const VariableTable& GetVariables() const { return m_variables; }

    // Empties the name, the passes and the variable tables; the owner name and the callback stay.
    void Clear();
    // The owner name of the technique and of every variable in its table.
    void SetOwnerName(const std::string& name);
    const std::string& GetOwnerName() const { return m_ownerName; }
    bool NeedsTangents() const;
    std::string GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    void SetPassCallback(PassCallback callback) { m_passCallback = std::move(callback); }

    // Set an existing variable with its own type rule; an unknown name is logged and creates nothing.
    void SetTexture(const std::string& name, IDirect3DBaseTexture9* texture);
    void SetDWORD(const std::string& name, DWORD value);
    void SetMatrix(const std::string& name, const D3DXMATRIX& matrix);
    void SetVector(const std::string& name, const D3DXVECTOR4& vector);
    void SetMatrixArray(const std::string& name, const float* matrices, DWORD count);
    void SetVectorArray(const std::string& name, const float* vectors, DWORD count);

    void DumpVariables() const;

    // Registers every tuned component as the tuning path `prefix` + parameter name. The callback asks the
    // material for its current technique each time (so it follows the material to a new effect) and sets
    // the component there.
    void RegisterTuningParams(Material* material, TuningControl& tuning, const std::string& prefix) const;
    // The same, setting the components on this technique.
    void RegisterTechniqueTuningParams(TuningControl& tuning, const std::string& prefix);

    // Sets one component (0 x to 3 w) of the named variable as a vector, when a pass of the technique uses
    // the name; nothing without a technique.
    static void SetVariableComponent(Technique* technique, const std::string& name, int component, float value);

private:
    // The variable for a setter, or null after logging the unknown name.
    EffectVariable* FindForSetting(const std::string& name);
    // Calls Register for every tuned component with the callback that `makeCallback(name, component)` gives.
    template <class MakeCallback>
    void RegisterComponents(TuningControl& tuning, const std::string& prefix, MakeCallback makeCallback) const;

    std::vector<Pass> m_passes;
    VariableTable m_variables;
    std::unordered_map<std::string, std::set<int32_t>> m_variableUse;
    std::string m_name;
    std::string m_ownerName;
    PassCallback m_passCallback;
};

template <class MakeCallback>
void Technique::RegisterComponents(TuningControl& tuning, const std::string& prefix, MakeCallback makeCallback) const
{
    for (const auto& [name, slot] : m_variables) {
        for (int component = 0; component < 4; ++component) {
            if (!slot.parameterNames[component].empty())
                tuning.Register(prefix + slot.parameterNames[component], makeCallback(name, component));
        }
    }
}
