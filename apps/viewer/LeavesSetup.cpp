/*
 * Reads the leaves name list, matches its groups against the scene, turns the matched geometry
 * objects into leaves and binds their values to the tuning tree. The data runs ReadGroups →
 * ParseGroups → MatchGroups, then AddGroupLeaves asks the manager for each leaves object and binds
 * the ones it gets. Each tuning callback is wrapped by WhileAlive with the lifetime of the leaves
 * or the manager, so a callback kept by the tree does nothing once that lifetime has expired. The
 * fog callbacks change part of the manager's current fog and hand all of it to SelectShaders.
 */
#include "viewer/LeavesSetup.h"

#include <memory>

#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Scene.h"
#include "Utils/Helpers.h"
#include "Utils/Log.h"
#include "Utils/NamePattern.h"
#include "Utils/TuningControl/TuningControl.h"
#include "Utils/TuningControl/TuningText.h"
#include "viewer/Leaves.h"
#include "viewer/SceneTuning.h"

namespace LeavesSetup {

std::vector<TPatternGroup> ParseGroups(const std::vector<std::string>& lines)
{
    // Starts with one unnamed group so that patterns before the first header have a home. Example:
    // {"a", "[Oak]", "b.*"} gives {"": ["a"]} and {"Oak": ["b.*"]}.
    std::vector<TPatternGroup> groups(1);
    for (const std::string& line : lines) {
        if (line.empty())
            continue;
        if (line[0] == '[') {
            // The name is the text between the first and last characters: "[Oak]" has size 5, so
            // substr(1, 3) gives "Oak". A shorter header such as "[]" adds no group, and the
            // patterns under it join the previous group.
            if (line.size() >= 3)
                groups.push_back({line.substr(1, line.size() - 2), {}});
            continue;
        }
        // A pattern line joins the most recent group.
        groups.back().patterns.push_back(line);
    }
    return groups;
}

std::vector<TObjectGroup> MatchGroups(const Scene& scene, const std::vector<TPatternGroup>& groups)
{
    std::vector<TObjectGroup> matched;
    for (const TPatternGroup& group : groups) {
        TObjectGroup objects{group.name, {}};
        for (const std::string& pattern : group.patterns) {
            // A pattern the check rejects is skipped and adds no objects.
            if (!CheckListedNamePattern(pattern, kLeavesList))
                continue;
            // Only geometry objects are kept. If two patterns of one group match the same object,
            // it is pushed twice.
            scene.ForEachObject(pattern, [&objects](Object* object) {
                if (object->GetType() == Object::kGeomObject)
                    objects.objects.push_back(static_cast<GeomObject*>(object));
            });
        }
        // A group that matched nothing is dropped, and so is the unnamed group when it stays
        // empty.
        if (!objects.objects.empty())
            matched.push_back(std::move(objects));
    }
    return matched;
}

std::vector<TObjectGroup> ReadGroups(const Scene& scene, const std::string& listFile)
{
    std::vector<std::string> lines;
    ReadStringsFile(listFile.c_str(), &lines);
    return MatchGroups(scene, ParseGroups(lines));
}

unsigned FogChannel(float value)
{
    return SceneTuning::ColorChannel(value);
}

void AddGroupLeaves(LeavesManager& manager, const std::vector<TObjectGroup>& groups, TuningControl& tuning)
{
    // AddLeaves returns null when it fails, and such an object gets no tuning bindings.
    for (const TObjectGroup& group : groups)
        for (GeomObject* object : group.objects)
            // Copied: a failed attempt must not read a name the scene may have let go of.
            if (Leaves* leaves = manager.AddLeaves(std::string(object->GetName())))
                BindLeavesTuning(leaves, group, tuning);
}

namespace {

// The tuning tree outlives the scene: a callback reaches the leaves only while they are there.
template <class Function>
auto WhileAlive(std::weak_ptr<const void> lifetime, Function function)
{
    // The weak pointer is checked on every call, not at registration. Because the parameter pack
    // is variadic, one wrapper serves callbacks of one, three or four floats.
    return [lifetime = std::move(lifetime), function](auto... values) {
        if (!lifetime.expired())
            function(values...);
    };
}

void BindVector(TuningControl& tuning, const std::string& key, void (Leaves::*setter)(const D3DXVECTOR4&),
                Leaves* leaves)
{
    // The four keys key + ".X" to ".W" feed one callback, which puts them together into a vector
    // for the setter given as a member pointer.
    tuning.Register4(key + ".X", key + ".Y", key + ".Z", key + ".W",
                     WhileAlive(leaves->GetLifetime(), [leaves, setter](float x, float y, float z, float w) {
                         (leaves->*setter)(D3DXVECTOR4(x, y, z, w));
                     }));
}

}  // namespace

void BindLeavesTuning(Leaves* leaves, const TObjectGroup& group, TuningControl& tuning)
{
    // With group "Oak" this gives keys such as "Leaves.Oak.WaveDistortX.X".
    const std::string prefix = "Leaves." + group.name;
    BindVector(tuning, prefix + ".WaveDistortX", &Leaves::SetWaveDistortX, leaves);
    BindVector(tuning, prefix + ".WaveDistortY", &Leaves::SetWaveDistortY, leaves);
    BindVector(tuning, prefix + ".WaveDistortZ", &Leaves::SetWaveDistortZ, leaves);
    BindWaveTuning(leaves, prefix, tuning);
}

void BindWaveTuning(Leaves* leaves, const std::string& prefix, TuningControl& tuning)
{
    BindVector(tuning, prefix + ".WaveDirX", &Leaves::SetWaveDirX, leaves);
    BindVector(tuning, prefix + ".WaveDirY", &Leaves::SetWaveDirY, leaves);
    BindVector(tuning, prefix + ".WaveSpeed", &Leaves::SetWaveSpeed, leaves);
    BindVector(tuning, prefix + ".LightingWaveScale", &Leaves::SetLightingWaveScale, leaves);
    BindVector(tuning, prefix + ".LightingScaleBias", &Leaves::SetLightingScaleBias, leaves);
    tuning.Register(prefix + ".WaveFrequency",
                    WhileAlive(leaves->GetLifetime(), [leaves](float value) { leaves->SetWaveFrequency(value); }));
    // The key order (change frequency, max, min) must match the order of the lambda's parameters.
    tuning.Register3(prefix + ".Wind.ChangeFrequency", prefix + ".Wind.MaxScale", prefix + ".Wind.MinScale",
                     WhileAlive(leaves->GetLifetime(), [leaves](float change, float maxScale, float minScale) {
                         leaves->SetWindChangeFrequency(change);
                         leaves->SetWindMaxScale(maxScale);
                         leaves->SetWindMinScale(minScale);
                     }));
}

void BindGroupTuning(Leaves* leaves, const std::string& prefix, const std::string& group, TuningControl& tuning)
{
    // With prefix "Trees" and group "Oak", the key is "Trees.Oak".
    const std::string key = prefix + "." + group;
    const std::string ambient = "Ambient.Leaves." + group;
    // What a leaves object holds before any value reaches it: no waves, frequency, gusts and colour 1.
    for (const char* vector : {".WaveDirX", ".WaveDirY", ".WaveSpeed", ".LightingWaveScale", ".LightingScaleBias"})
        for (const char* component : {".X", ".Y", ".Z", ".W"})
            tuning.DefineValue(0, key + vector + component);
    // Each axis here is a single float that SetWaveDistort spreads over a whole vector. This
    // differs from the per-component vectors of BindLeavesTuning.
    for (const char* axis : {".X", ".Y", ".Z"})
        tuning.DefineValue(0, key + ".WaveDistort" + axis);
    // These values are 1 because the frequency and both wind scales start at 1.0f in a leaves
    // object.
    for (const char* one : {".WaveFrequency", ".Wind.MaxScale", ".Wind.MinScale"})
        tuning.DefineValue(1, key + one);
    // Zero matches the leaves object's starting change frequency.
    tuning.DefineValue(0, key + ".Wind.ChangeFrequency");
    // The ambient colour starts at 1 per channel, like the leaves object's m_ambient.
    for (const char* channel : {".R", ".G", ".B"})
        tuning.DefineValue(1, ambient + channel);

    tuning.Register3(
        key + ".WaveDistort.X", key + ".WaveDistort.Y", key + ".WaveDistort.Z",
        WhileAlive(leaves->GetLifetime(), [leaves](float x, float y, float z) { leaves->SetWaveDistort(x, y, z); }));
    BindWaveTuning(leaves, key, tuning);
    // Alpha is held at 1, so the tree supplies only the three colour channels.
    tuning.Register3(ambient + ".R", ambient + ".G", ambient + ".B",
                     WhileAlive(leaves->GetLifetime(),
                                [leaves](float r, float g, float b) { leaves->SetAmbient(D3DXVECTOR4(r, g, b, 1)); }));
}

void BindFogTuning(LeavesManager& manager, TuningControl& tuning)
{
    // The raw pointer is reached only through WhileAlive, which guards it with the manager's
    // lifetime.
    LeavesManager* target = &manager;
    tuning.Register4("Fog.Color.r", "Fog.Color.g", "Fog.Color.b", "Fog.Mode",
                     WhileAlive(manager.GetLifetime(), [target](float r, float g, float b, float mode) {
                         // Starting from the stored settings keeps the fields the other fog
                         // callback last set. Each callback replaces only its own part.
                         TLeavesFogSettings fog = target->GetFogSettings();
                         fog.color = SceneTuning::OpaqueColor(r, g, b);
                         // The tree holds the mode as a float. It becomes an integer mode here: 1
                         // exponential, 2 squared exponential, anything else linear.
                         fog.mode = TuningText::TruncateToInt(mode);
                         target->SelectShaders(fog);
                     }));
    tuning.Register3("Fog.Density", "Fog.LinearStart", "Fog.LinearEnd",
                     WhileAlive(manager.GetLifetime(), [target](float density, float start, float end) {
                         TLeavesFogSettings fog = target->GetFogSettings();
                         fog.density = density;
                         fog.linearStart = start;
                         fog.linearEnd = end;
                         target->SelectShaders(fog);
                     }));
}

}  // namespace LeavesSetup
