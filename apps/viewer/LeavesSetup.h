// Which of the scene's objects become leaves: the name list "Leaves.txt" holds groups of regular expressions
// over whole object names, and each group's leaves take their wave values from "Leaves." + group name.
#pragma once

#include <string>
#include <vector>

#include "Platform/D3D9/D3D9.h"

class GeomObject;
class Leaves;
class LeavesManager;
class Scene;
class TuningControl;

// One group of the name list with the geometry objects it matched, in match order.
struct TObjectGroup {
    std::string name;
    std::vector<GeomObject*> objects;
};

namespace LeavesSetup {

inline constexpr const char* kLeavesList = "Leaves.txt";

// One group of the name list as written: its name and its patterns.
struct TPatternGroup {
    std::string name;
    std::vector<std::string> patterns;
};

// Splits the list's lines into groups. Empty lines and header lines shorter than "[x]" are skipped; lines
// before the first header form a group with an empty name.
std::vector<TPatternGroup> ParseGroups(const std::vector<std::string>& lines);
// The geometry objects (not lights or cameras) whose whole names match a group's patterns, per pattern in
// the scene's name order; groups that match nothing are left out. A pattern that does not compile is
// logged and matches nothing.
std::vector<TObjectGroup> MatchGroups(const Scene& scene, const std::vector<TPatternGroup>& groups);
// The groups of the name list in the file, matched against the scene.
std::vector<TObjectGroup> ReadGroups(const Scene& scene, const std::string& listFile);
// A fog colour channel from a tuned 0..1 value, held to 0..255 so that an out-of-range value saturates.
unsigned FogChannel(float value);
// Turns every object of the groups into leaves and binds each to its group's tuning values.
void AddGroupLeaves(LeavesManager& manager, const std::vector<TObjectGroup>& groups, TuningControl& tuning);
// Registers the wave and wind values of one leaves object under "Leaves." + group name.
void BindLeavesTuning(Leaves* leaves, const TObjectGroup& group, TuningControl& tuning);
// The values under `key` all leaves bindings share: directions, speed, lighting, frequency and wind.
void BindWaveTuning(Leaves* leaves, const std::string& key, TuningControl& tuning);
// The manager's own binding of one leaves object: under prefix + "." + group, with ".WaveDistort.X", ".Y"
// and ".Z" each for a whole distortion vector, and the ambient colour under "Ambient.Leaves." + group; every
// missing value is made first with what the leaves object starts with.
void BindGroupTuning(Leaves* leaves, const std::string& prefix, const std::string& group, TuningControl& tuning);
// Routes the fog tuning values to the manager's shader choice.
void BindFogTuning(LeavesManager& manager, TuningControl& tuning);

}  // namespace LeavesSetup
