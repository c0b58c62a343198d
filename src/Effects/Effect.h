// One compiled effect description: its name, its techniques, the texture maps a material must have for it
// (its conditions) and the file it came from.
//
// An effect is plain, compiled once from its XML text, or a meta effect: a text with Lua blocks that print
// XML. A meta effect keeps its text in its meta text; a material copies the effect, runs the copy's blocks
// with its own values and recompiles the copy into a concrete effect of its own. This is the model alone:
// the effect files are read and compiled into it by the effect file reader (EffectXmlLoader.h). Main
// thread only.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Effects/LuaMetaText.h"
#include "Effects/Technique.h"

class Effect {
public:
    // (map name, type) of one "Texture" of the "Condition" element; the type may be empty.
    using Condition = std::pair<std::string, std::string>;

    Effect() = default;
    // Copies are deep: the techniques get variables of their own.
    Effect(const Effect&) = default;
    Effect& operator=(const Effect&) = default;

    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    const std::string& GetFileName() const { return m_fileName; }
    void SetFileName(const std::string& name) { m_fileName = name; }

    int GetTechniqueCount() const { return static_cast<int>(m_techniques.size()); }
    Technique& GetTechnique(int index) { return m_techniques[index]; }
    // Appends a copy that takes the effect's current name as its owner name.
    void AddTechnique(const Technique& technique);

    void AddCondition(const std::string& name, const std::string& type = std::string());
    const std::vector<Condition>& GetConditions() const { return m_conditions; }
    // Whether the effect suits a material with these map names, by ConditionFits.
    bool MatchesConditions(const std::vector<std::string>& names) const;
    // Appends the name of every condition, in order.
    void GetConditionNames(std::vector<std::string>& names) const;

    bool IsMeta() const { return m_meta; }
    CLuaMetaText& GetMetaText() { return m_metaText; }
    bool IsLoaded() const { return m_loaded; }
    void SetNotLoaded() { m_loaded = false; }

    // Starts the effect over as a meta effect of that name and condition; its techniques come from the
    // compiles of its meta text's output.
    void StartMeta(const std::string& name, const std::vector<Condition>& conditions);
    // Drops the techniques and the condition, before the meta text's output is compiled anew.
    void ClearCompiled();
    void SetLoaded() { m_loaded = true; }
    // The first technique whose passes all validate on the device; a shared empty one when none does.
    Technique& GetValidTechnique();

private:
    std::vector<Technique> m_techniques;
    std::string m_name;
    std::vector<Condition> m_conditions;
    CLuaMetaText m_metaText;
    bool m_meta = false;
    bool m_loaded = false;
    std::string m_fileName;
};

// The one rule by which an effect suits a material: as many map names as condition textures, and every map
// name among the condition's textures (compared byte for byte). A map name given twice counts twice towards
// the number but once towards the names.
bool ConditionFits(const std::vector<std::string>& conditionTextures, const std::vector<std::string>& mapNames);
