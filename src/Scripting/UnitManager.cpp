/*
 * Units are made from a dummy object and a mesh object found in the manager's scene, bound to a
 * Lua handle and a registry reference, given rising ids and kept sorted by id in m_units. Update
 * runs every unit once per frame over a copy of that list. m_running, m_runningDeleted, m_updating
 * and m_collected let a unit's script delete units, or drop the manager itself, without freeing
 * anything still in use further up the call stack. Cloning copies the dummy's object subtree under
 * a name suffix and charges script memory for the copies beforehand. Each Lua-facing method reads
 * its arguments from the stack top, last argument first, and hands them to the matching C++
 * method.
 */
#include "Scripting/UnitManager.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <utility>

#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Mesh.h"
#include "Scene/Model/Scene.h"
#include "Scene/Navigation/Path.h"
#include "Scene/Navigation/RegularNet.h"
#include "Scene/Navigation/WalkableSurface.h"
#include "Scripting/LuaArguments.h"
#include "Scripting/LuaScriptHost.h"
#include "Scripting/ObjectTree.h"
#include "Scripting/Unit.h"
#include "Utils/Log.h"
#include "Utils/Random.h"

namespace {

// How often each unit name was given to AddUnit, over every manager of the process.
std::map<std::string, int>& UnitNameCounts()
{
    // The map is a function-local static, made at first use and shared by every manager. Nothing
    // here clears it, so a name keeps counting after its unit is gone.
    static std::map<std::string, int> counts;
    return counts;
}

std::string CopySuffix(int count)
{
    char suffix[16];
    // "_%02i" pads to two digits: 1 gives "_01" and 12 gives "_12". Sixteen bytes holds any int.
    snprintf(suffix, sizeof(suffix), "_%02i", count);
    return suffix;
}

// Only x and y are used, so two units at different heights over the same spot count as
// overlapping.
float DistanceXY(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

}  // namespace

// Lua method table, ended by a null pair.
const LuaMethodEntry<UnitManager> UnitManager::kLuaMethods[] = {
    {"AddUnit", &UnitManager::AddUnit},
    {"SetUsageFrustumCulling", &UnitManager::SetUsageFrustumCulling},
    {"SetBoundingBoxScale", &UnitManager::SetBoundingBoxScale},
    {"OutputDebugInfo", &UnitManager::OutputDebugInfo},
    {"Clone", &UnitManager::Clone},
    {"GetUnit", &UnitManager::GetUnit},
    {"AddCustomPathPoint", &UnitManager::AddCustomPathPoint},
    {"BuildCustomPath", &UnitManager::BuildCustomPath},
    {"RebuildCustomPath", &UnitManager::RebuildCustomPath},
    {"SetPathLoop", &UnitManager::SetPathLoop},
    {"GetCustomPathLength", &UnitManager::GetCustomPathLength},
    {"AddNodesToCollectionByPosition", &UnitManager::AddNodesToCollectionByPosition},
    {"AddNodesToCollectionByBoundingBox", &UnitManager::AddNodesToCollectionByBoundingBox},
    {"ReversePathPoints", &UnitManager::ReversePathPoints},
    {"SetCloneUnitMeshes", &UnitManager::SetCloneUnitMeshes},
    {"DeleteUnit", &UnitManager::DeleteUnit},
    {nullptr, nullptr}};

// A script may make the manager inside a coroutine (Proxy:Render, a unit's AI, coroutine.wrap), which is
// collected long before the manager: the manager keeps the host's main state, which lives as long as the
// sandbox does.
UnitManager::UnitManager(lua_State* state) : m_state(state ? LuaSandbox::From(state).GetState() : nullptr)
{
    // With a state, a registry reference to coroutine.resume is kept. luaL_ref pops the function,
    // and the pop below removes the "coroutine" table, so the stack ends as it began.
    if (!state)
        return;
    lua_getglobal(state, "coroutine");
    lua_getfield(state, -1, "resume");
    m_resumeReference = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_pop(state, 1);
}

UnitManager::~UnitManager()
{
    // Release goes through m_state, the main state. With a null state the units are deleted
    // without detaching from Lua.
    ReleaseLuaReferences(m_state);
    ClearCustomPaths();
    LogPrintf(&g_Log, "Unit manager deleted. \n");
}

void UnitManager::ReleaseFromLua(UnitManager* manager, lua_State* state)
{
    // During UpdateUnits the manager must outlive the loop, so only the flag is set. Update then
    // deletes the manager once the units have finished.
    if (manager->m_updating) {
        manager->m_collected = true;
        return;
    }
    manager->ReleaseLuaReferences(state);
    delete manager;
}

// Through the running thread: while a coroutine runs, the main state's stack is not to be touched.
void UnitManager::ReleaseLuaReferences(lua_State* running)
{
    DeleteUnits(running);
    if (running)
        luaL_unref(running, LUA_REGISTRYINDEX, std::exchange(m_resumeReference, LUA_NOREF));
}

void UnitManager::DeleteUnits(lua_State* running)
{
    // The loop re-reads front() on every pass, so it ends only if deleting a unit takes that unit
    // off m_units.
    while (!m_units.empty()) {
        CUnit* unit = m_units.front();
        if (running)
            unit->DetachFromLua(running);
        delete unit;
    }
}

// --- Units ---

bool UnitManager::FindUnitObjects(const std::string& dummyName, const std::string& meshName,
                                  const std::string& unitName, Object*& dummy, GeomObject*& mesh) const
{
    // Checks run in this order: scene, dummy, mesh, then a free unit name. The first failure is
    // logged and gives false, and dummy or mesh may already be set by then.
    if (!m_scene) {
        LogPrintf(&g_Log, "Error while adding unit. The unit manager has no scene.\n");
        return false;
    }
    const auto found = m_scene->GetObjects().find(dummyName);
    dummy = found != m_scene->GetObjects().end() ? found->second : nullptr;
    if (!dummy) {
        LogPrintf(&g_Log, "Error while adding unit. Unit dummy name \"%s\" is incorrect\n", dummyName.c_str());
        return false;
    }
    mesh = m_scene->FindGeomObject(meshName);
    if (!mesh) {
        LogPrintf(&g_Log, "Error while adding unit. Unit mesh name \"%s\" is incorrect\n", meshName.c_str());
        return false;
    }
    if (FindUnit(unitName)) {
        LogPrintf(&g_Log, "Error while adding unit. Unit with name \"%s\" already exist.\n", unitName.c_str());
        return false;
    }
    return true;
}

CUnit* UnitManager::PlaceUnit(CUnit* unit, Object* dummy, GeomObject* mesh, const std::string& name)
{
    unit->SetRootObject(dummy);
    unit->SetMesh(mesh);
    unit->SetName(name);
    unit->SetScene(m_scene);
    if (m_surface) {
        unit->SetSurface(m_surface);
        unit->GetPath().SetSurface(m_surface);
        const RegularNet& net = m_surface->GetNet();
        // The height-change speed is the mean of the net's cell width and height: cells 2 by 4
        // give 3.
        unit->SetHeightChangeSpeed((net.GetCellWidth() + net.GetCellHeight()) * 0.5f);
    }
    // Ids start at 1, only rise and are never reused.
    unit->SetId(m_nextId++);
    unit->SetManager(this);
    m_units.push_back(unit);
    // A new unit always has the highest id, so the stable sort keeps m_units in id order.
    // UpdateUnits' order, GetUnitByIndex and FindNearestUnit's tie rule rely on this.
    std::stable_sort(m_units.begin(), m_units.end(),
                     [](const CUnit* a, const CUnit* b) { return a->GetId() < b->GetId(); });
    return unit;
}

CUnit* UnitManager::CreateUnit(const std::string& dummyName, const std::string& meshName, const std::string& unitName,
                               const std::string& function, lua_State* state)
{
    Object* dummy = nullptr;
    GeomObject* mesh = nullptr;
    if (!FindUnitObjects(dummyName, meshName, unitName, dummy, mesh))
        return nullptr;
    // The Unit class must be registered before a handle is pushed. Otherwise nothing is created,
    // and the objects found above stay as they are.
    luaL_getmetatable(state, CUnit::kLuaClassName);
    const bool registered = lua_istable(state, -1);
    lua_pop(state, 1);
    if (!registered) {
        LogPrintf(&g_Log, "Error while adding unit. The class \"Unit\" is not registered.\n");
        return nullptr;
    }
    LuaHandle* handle = LuaBinding<CUnit>::Push(state);
    auto* unit = static_cast<CUnit*>(handle->object);
    // The handle is duplicated so one copy goes to SetSceneGlobal under the unit's name. luaL_ref
    // pops the other into the registry reference the unit keeps.
    lua_pushvalue(state, -1);
    SetSceneGlobal(state, unitName);
    unit->SetLuaHandle(handle, luaL_ref(state, LUA_REGISTRYINDEX));
    PlaceUnit(unit, dummy, mesh, unitName);
    // This runs after PlaceUnit, so by then the unit is already on the list with its id, scene and
    // manager.
    unit->CreateCoroutine(state, function);
    return unit;
}

CUnit* UnitManager::CreateUnitWithoutScript(const std::string& dummyName, const std::string& meshName,
                                            const std::string& unitName)
{
    Object* dummy = nullptr;
    GeomObject* mesh = nullptr;
    if (!FindUnitObjects(dummyName, meshName, unitName, dummy, mesh))
        return nullptr;
    // Such a unit has no Lua handle, registry reference or coroutine.
    return PlaceUnit(new CUnit, dummy, mesh, unitName);
}

void UnitManager::DeleteUnit(const std::string& name, lua_State* running)
{
    CUnit* unit = FindUnit(name);
    if (!unit) {
        LogPrintf(&g_Log, "Error while deleting unit. No unit with name. \"%s\"\n", name.c_str());
        return;
    }
    // The unit leaves the list first, so FindUnit and UpdateUnits' membership check stop seeing
    // it. It is detached through the calling thread, or the main state when none is given. The
    // running unit is only retired here, and UpdateUnits deletes it after its update returns.
    RemoveUnit(unit);
    if (running || m_state)
        unit->DetachFromLua(running ? running : m_state);
    if (unit == m_running) {
        unit->Retire();
        m_runningDeleted = true;
        return;
    }
    delete unit;
}

void UnitManager::RemoveUnit(CUnit* unit)
{
    const auto found = std::find(m_units.begin(), m_units.end(), unit);
    if (found != m_units.end())
        m_units.erase(found);
}

CUnit* UnitManager::FindUnit(const std::string& name) const
{
    const auto found =
        std::find_if(m_units.begin(), m_units.end(), [&](const CUnit* unit) { return unit->GetName() == name; });
    return found != m_units.end() ? *found : nullptr;
}

size_t UnitManager::GetCoroutineCount() const
{
    size_t count = 0;
    for (const CUnit* unit : m_units)
        count += unit->GetCoroutineCount();
    return count;
}

CUnit* UnitManager::GetUnitByIndex(int index) const
{
    // A negative index or one at or past the count gives null. Index 0 is the unit with the lowest
    // id.
    return index >= 0 && index < GetUnitCount() ? m_units[size_t(index)] : nullptr;
}

// The source must exist, the postfix must be non-empty, and source + postfix must be free. For
// example, "tank" with "_b" fails if "tank_b" exists.
bool UnitManager::CheckClone(const std::string& source, const std::string& postfix, const char* function) const
{
    if (!FindUnit(source)) {
        LogPrintf(&g_Log, "Error at function %s no unit with name %s.\n", function, source.c_str());
        return false;
    }
    if (postfix.empty()) {
        LogPrintf(&g_Log, "Error at function %s bad clone name postfix (postfix is empty string).\n", function);
        return false;
    }
    if (FindUnit(source + postfix)) {
        LogPrintf(&g_Log, "Error at function %s bad clone name postfix (unit with name %s already exist).\n", function,
                  (source + postfix).c_str());
        return false;
    }
    return true;
}

CUnit* UnitManager::CloneUnit(const std::string& source, const std::string& postfix, const std::string& function,
                              lua_State* state)
{
    if (!FindUnit(source)) {
        LogPrintf(&g_Log, "Error at function UnitManager::Clone no unit with name %s.\n", source.c_str());
        return nullptr;
    }
    if (function.empty()) {
        LogPrintf(&g_Log,
                  "Error at function UnitManager::Clone bad AI function name (AI function name is empty string).\n");
        return nullptr;
    }
    if (!CheckClone(source, postfix, "UnitManager::Clone"))
        return nullptr;
    // CreateUnit then looks up the copies by the original dummy and mesh names plus the postfix,
    // and returns null if either is missing.
    CloneUnitHierarchy(source, postfix);
    const CUnit* original = FindUnit(source);
    CUnit* unit = CreateUnit(original->GetDummyObject()->GetName() + postfix,
                             original->GetMeshObject()->GetName() + postfix, source + postfix, function, state);
    // Settings are copied only when the new unit was created.
    if (unit)
        unit->CopySettings(*original);
    return unit;
}

CUnit* UnitManager::CloneUnitWithoutScript(const std::string& source, const std::string& postfix)
{
    if (!CheckClone(source, postfix, "UnitManager::Clone"))
        return nullptr;
    CloneUnitHierarchy(source, postfix);
    const CUnit* original = FindUnit(source);
    CUnit* unit = CreateUnitWithoutScript(original->GetDummyObject()->GetName() + postfix,
                                          original->GetMeshObject()->GetName() + postfix, source + postfix);
    if (unit)
        unit->CopySettings(*original);
    return unit;
}

void UnitManager::CloneUnitHierarchy(const std::string& unitName, const std::string& postfix)
{
    if (CheckClone(unitName, postfix, "UnitManager::CloneUnitHierarchy"))
        CloneObjectHierarchy(FindUnit(unitName)->GetDummyObject(), postfix);
}

// Copies the plain and geometry objects of the subtree (lights and cameras are left out), each under the
// copy of its parent where there is one, and registers them. A copy the scene refuses is deleted, and
// gives back what it was counted for.
void UnitManager::CloneObjectHierarchy(Object* root, const std::string& postfix)
{
    if (!root || !m_scene)
        return;
    const std::vector<Object*> sources = BreadthFirst(root);
    // Memory for copying every source is reserved before any copy is made. If the reservation is
    // refused, nothing is copied.
    const size_t copyBytes = CopyBytes(sources, false, m_cloneUnitMeshes, postfix.size());
    if (!ReserveScriptMemory(m_state, copyBytes, "UnitManager::Clone"))
        return;
    std::vector<std::pair<Object*, Object*>> copies;
    for (Object* source : sources) {
        const std::string name = source->GetName() + postfix;
        // Objects of any other type get no copy, so `copies` may be shorter than `sources`.
        if (source->GetType() == Object::kGeomObject)
            copies.emplace_back(source, new GeomObject(*static_cast<GeomObject*>(source), name, m_cloneUnitMeshes));
        else if (source->GetType() == Object::kPlainObject)
            copies.emplace_back(source, new Object(*source, name));
    }
    std::vector<Object*> made;
    for (auto& [source, copy] : copies) {
        const Object* const sourceParent = source->GetParent();
        const auto parentCopy = std::find_if(copies.begin(), copies.end(),
                                             [sourceParent](const auto& pair) { return pair.first == sourceParent; });
        // A copy hangs under its parent's copy when one exists. Otherwise it hangs under the
        // source's own parent, so the root's copy becomes a sibling of the root, and a root
        // without a parent gives a copy without one. A parent copy refused earlier has been
        // nulled, so the original parent is used instead.
        Object* parent = parentCopy != copies.end() && parentCopy->second ? parentCopy->second : source->GetParent();
        if (parent)
            parent->AddChild(copy);
        // A clashing name is only logged; AddObject decides whether the copy is taken.
        if (m_scene->GetObjects().count(copy->GetName()))
            LogPrintf(&g_Log, "[Clone] ERROR: Scene already contains object with name %s\n", copy->GetName().c_str());
        if (!m_scene->AddObject(copy)) {
            delete copy;
            copy = nullptr;
            continue;
        }
        made.push_back(copy);
    }
    // Gives back the difference between what was reserved and what the added copies cost. If every
    // copy was taken, this is nothing; reserving 1000 with copies worth 600 gives back 400.
    ReleaseScriptMemory(m_state, copyBytes - CopyBytes(made, false, m_cloneUnitMeshes));
    // Only geometry copies that the scene accepted get the suffix on their meshes' bone names.
    for (Object* copy : made)
        if (copy->GetType() == Object::kGeomObject)
            for (Mesh* mesh : static_cast<GeomObject*>(copy)->GetMeshes())
                mesh->AppendBoneNameSuffix(postfix);
}

void UnitManager::Update(lua_State* state)
{
    {
        // What the units' scripts log counts with the rest of the frame's script output, and the units
        // share the frame's budget.
        std::optional<ScriptFrameEntry> entry;
        // The inner block ends the frame entry before the manager may delete itself below.
        if (state)
            entry.emplace(state);
        UpdateUnits(state);
    }
    // The manager was dropped during the units' updates. It deletes itself, and it must return at
    // once because its members are gone.
    if (m_collected) {
        ReleaseLuaReferences(state);
        delete this;
        return;
    }
    DrawCustomPathsIfEnabled();
}

// A script may delete units, and drop the manager itself, while the units run.
void UnitManager::UpdateUnits(lua_State* state)
{
    const int before = state ? lua_gettop(state) : 0;
    m_updating = true;
    // The loop runs over a copy, so deletions during a unit's update cannot break the iteration.
    // Units deleted meanwhile are skipped by the check below, and units added meanwhile first run
    // next frame.
    const std::vector<CUnit*> units = m_units;
    for (CUnit* unit : units) {
        // Once the manager's Lua object has been collected, the remaining units are not run.
        if (m_collected)
            break;
        if (std::find(m_units.begin(), m_units.end(), unit) == m_units.end())
            continue;
        m_running = unit;
        unit->Update(state);
        m_running = nullptr;
        // This resets the flag and deletes the unit whose deletion DeleteUnit postponed.
        if (std::exchange(m_runningDeleted, false))
            delete unit;
    }
    m_updating = false;
    // Every unit's update together must leave the Lua stack as it found it. A difference is only
    // logged.
    if (state && lua_gettop(state) != before) {
        LogPrintf(&g_Log, "ERROR: Function UnitManager:Update stack size error. \n");
        LogPrintf(&g_Log, "       Stack size before %d after %d\n", before, lua_gettop(state));
    }
}

void UnitManager::SetUsageFrustumCulling(bool on)
{
    for (CUnit* unit : m_units)
        unit->SetUsageFrustumCulling(on);
}

void UnitManager::SetBoundingBoxScale(float scale)
{
    for (CUnit* unit : m_units)
        unit->SetBoundingBoxScale(scale);
}

void UnitManager::OutputDebugInfo(bool on)
{
    m_outputDebugInfo = on;
    for (CUnit* unit : m_units)
        unit->SetDebugOutput(on);
}

bool UnitManager::IsPositionOccupied(const D3DXVECTOR3& position, const CUnit* unit) const
{
    // A null unit means a radius of 0, and no unit is excluded. With radii 1 and 2, a distance of
    // 2.5 counts as occupied, but exactly 3 does not.
    const float ownRadius = unit ? unit->GetRadius() : 0;
    return std::any_of(m_units.begin(), m_units.end(), [&](const CUnit* other) {
        return other != unit && other->GetRadius() + ownRadius > DistanceXY(position, other->GetPosition());
    });
}

bool UnitManager::IsUnitOverlapping(const CUnit* unit) const
{
    return IsPositionOccupied(unit->GetPosition(), unit);
}

CUnit* UnitManager::FindNearestUnit(const CUnit* unit) const
{
    CUnit* nearest = nullptr;
    // Unlike IsPositionOccupied, this measures in 3D. The strict comparison keeps the first,
    // lowest-id unit on a tie, and null comes back when there is no other unit.
    float best = FLT_MAX;
    for (CUnit* other : m_units) {
        if (other == unit)
            continue;
        const D3DXVECTOR3 offset = other->GetPosition() - unit->GetPosition();
        const float distance = D3DXVec3Length(&offset);
        if (distance < best) {
            best = distance;
            nearest = other;
        }
    }
    return nearest;
}

D3DXVECTOR3 UnitManager::GetRandomCollectionNodePosition(const std::string& name) const
{
    if (!m_surface) {
        LogPrintf(&g_Log, "Error at function UnitManager::GetRandomCollectionNodePosition, no walkable surface.\n");
        return {0, 0, 0};
    }
    // A spent budget gives (0, 0, 0), the same as a missing collection, so callers cannot tell the
    // two apart.
    if (!ChargeCollectionSearch())
        return {0, 0, 0};
    const NodeCollection* collection = m_surface->GetNet().FindNodeCollection(name);
    if (!collection || collection->GetNodes().empty())
        return {0, 0, 0};
    // Rand() modulo the node count picks the node; a null node also gives (0, 0, 0).
    const NetNode* node = collection->GetNodes()[size_t(Rand()) % collection->GetNodes().size()];
    return node ? node->GetPosition() : D3DXVECTOR3(0, 0, 0);
}

// --- Script methods: units ---

int UnitManager::AddUnit(lua_State* state)
{
    // Reading from the top takes the last argument first, so the script's order is dummy, mesh,
    // unit name, function.
    std::string function, unitName, meshName, dummyName;
    if (!GetLuaString(state, -1, function) || !GetLuaString(state, -1, unitName) ||
        !GetLuaString(state, -1, meshName) || !GetLuaString(state, -1, dummyName)) {
        LogPrintf(&g_Log, "Units Error: bad parameters at function UnitManager::AddUnit\n");
        return 0;
    }
    // The count before the increment decides. The first use of a name reads 0 and copies nothing;
    // the second reads 1 and works with suffix "_01".
    const int earlier = UnitNameCounts()[unitName]++;
    if (earlier >= 1) {
        // A name used before works on copies of the dummy's and the mesh's hierarchies.
        const std::string suffix = CopySuffix(earlier);
        // The mesh is looked up by its original name before the dummy's subtree is copied. It is
        // copied on its own only if that copy did not already make the suffixed mesh name.
        GeomObject* mesh = m_scene ? m_scene->FindGeomObject(meshName) : nullptr;
        if (m_scene) {
            const auto dummy = m_scene->GetObjects().find(dummyName);
            if (dummy != m_scene->GetObjects().end())
                CloneObjectHierarchy(dummy->second, suffix);
        }
        meshName += suffix;
        if (m_scene && !m_scene->FindGeomObject(meshName))
            CloneObjectHierarchy(mesh, suffix);
        dummyName += suffix;
        // The script's unit name is dropped here: mesh "car" on the second use gives unit
        // "_car_01".
        unitName = "_" + meshName;
    }
    CUnit* unit = CreateUnit(dummyName, meshName, unitName, function, state);
    if (unit)
        unit->PushLuaObject(state);
    else
        lua_pushnil(state);
    // One value is always returned: the unit, or nil.
    return 1;
}

int UnitManager::SetUsageFrustumCulling(lua_State* state)
{
    const int entry = lua_gettop(state);
    bool on = false;
    if (GetLuaBoolean(state, on))
        SetUsageFrustumCulling(on);
    else
        LogPrintf(&g_Log,
                  "Error at function UnitManager::SetUsageFrustumCulling() bad parameter 1, boolean expected.\n");
    // After the call, the stack should be one below its size at entry, the boolean argument having
    // been taken off.
    LuaStackCheck("UnitManager::SetUsageFrustumCulling", entry - 1, lua_gettop(state));
    return 0;
}

int UnitManager::SetBoundingBoxScale(lua_State* state)
{
    const int entry = lua_gettop(state);
    float scale = 0;
    if (GetLuaNumber(state, scale))
        SetBoundingBoxScale(scale);
    else
        LogPrintf(&g_Log, "Error at function UnitManager::SetBoundingBoxScale() bad parameter 1 number expected.\n");
    LuaStackCheck("UnitManager::SetBoundingBoxScale", entry - 1, lua_gettop(state));
    return 0;
}

int UnitManager::OutputDebugInfo(lua_State* state)
{
    const int entry = lua_gettop(state);
    bool on = false;
    if (GetLuaBoolean(state, on))
        OutputDebugInfo(on);
    else
        LogPrintf(&g_Log, "Error at function UnitManager::OutputDebugInfo() bad parameter 1 boolean expected.\n");
    LuaStackCheck("UnitManager::OutputDebugInfo", entry - 1, lua_gettop(state));
    return 0;
}

int UnitManager::Clone(lua_State* state)
{
    const int entry = lua_gettop(state);
    std::string source, postfix, function;
    const char* failure = nullptr;
    if (!GetLuaString(state, -1, function))
        failure = "Error at function UnitManager::Clone() bad parameter 3 string expected.\n";
    else if (!GetLuaString(state, -1, postfix))
        failure = "Error at function UnitManager::Clone() bad parameter 2 string expected.\n";
    else if (!GetLuaString(state, -1, source))
        failure = "Error at function UnitManager::Clone() bad parameter 1 string expected.\n";
    if (failure) {
        LogPrintf(&g_Log, "%s", failure);
        // On a failure, false is returned without the stack check.
        lua_pushboolean(state, false);
        return 1;
    }
    lua_pushboolean(state, CloneUnit(source, postfix, function, state) != nullptr);
    // Three arguments are taken off and the boolean is pushed, so the stack should end two below
    // its size at entry.
    LuaStackCheck("UnitManager::Clone", entry - 2, lua_gettop(state));
    return 1;
}

int UnitManager::GetUnit(lua_State* state)
{
    const int entry = lua_gettop(state);
    std::string name;
    if (!GetLuaString(state, -1, name)) {
        LogPrintf(&g_Log, "Error at function UnitManager::GetUnit bad parameter 1 expected string.\n");
        lua_pushnil(state);
        return 1;
    }
    CUnit* unit = FindUnit(name);
    if (!unit) {
        LogPrintf(&g_Log, "Error at function UnitManager::GetUnit no unit with name %s.\n", name.c_str());
        lua_pushnil(state);
        return 1;
    }
    unit->PushLuaObject(state);
    // One argument is taken off and the unit pushed, so the stack size should be unchanged.
    LuaStackCheck("UnitManager::GetUnit", entry, lua_gettop(state));
    return 1;
}

int UnitManager::SetCloneUnitMeshes(lua_State* state)
{
    bool on = false;
    if (GetLuaBoolean(state, on))
        SetCloneUnitMeshes(on);
    else
        LogPrintf(&g_Log, "Error at function UnitManager::SetCloneUnitMeshes bad parameter 1, boolean expected. \n");
    return 0;
}

int UnitManager::DeleteUnit(lua_State* state)
{
    std::string name;
    // Unlike the other methods, this reads index 1, and passes the calling thread on so the unit
    // is detached through it.
    if (GetLuaString(state, 1, name))
        DeleteUnit(name, state);
    return 0;
}

void RegisterUnitClasses(lua_State* state)
{
    LuaBinding<UnitManager>::Register(state);
    LuaBinding<CUnit>::Register(state);
    // Both class names are marked as host globals once they are registered.
    MarkHostGlobal(state, UnitManager::kLuaClassName);
    MarkHostGlobal(state, CUnit::kLuaClassName);
}
