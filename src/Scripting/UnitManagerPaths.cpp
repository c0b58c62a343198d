// The unit manager's named custom paths: points collected by the script, built into paths of four kinds,
// and the node collections of the walkable surface.
#include <algorithm>
#include <cmath>

#include "Graphics/DebugOverlay/DebugInfo.h"
#include "Scene/Geometry/GeometryTests.h"
#include "Scene/Model/Scene.h"
#include "Scene/Navigation/NodeGridPathSearch.h"
#include "Scene/Navigation/Path.h"
#include "Scene/Navigation/RegularNet.h"
#include "Scene/Navigation/WalkableSurface.h"
#include "Scripting/LuaArguments.h"
#include "Scripting/UnitManager.h"
#include "Utils/Log.h"

namespace {

// Collects points from the script one call at a time, then turns them into a named CPath of one of
// four kinds: the points as given, a polyline, a route searched over the walkable surface's net
// between consecutive points, or a rounded rectangle generated from two ends and a radius. Each
// kind goes through BuildInto, which counts the path's memory first, builds into a temporary and
// only then stores it under its name. Pending points, named paths and the per-name table
// m_pathBytes are charged against the script's memory and must stay in step with it. Script
// methods read arguments from the top of the Lua stack, last argument first, and check the stack
// depth afterwards.
constexpr float kPi = 3.1415927f;
// What a built path keeps for each point of its route (its polyline, the spline's points, curves and
// length tables), generously: the count the script's memory limit goes by.
constexpr size_t kPathBytesPerPoint = 512;
// The work of one search over a net, counted per node of the net against the script's budget.
constexpr int64_t kSearchStepsPerNode = 16;

// Gives only the yaw of a direction; the pitch output of DirectionToAngles is not asked for.
float Yaw(const D3DXVECTOR3& direction)
{
    float yaw = 0;
    DirectionToAngles(direction, &yaw, nullptr);
    return yaw;
}

}  // namespace

// Outlines a closed rounded rectangle in the xy plane around the segment p0 to p1: two straight
// sides at distance radius from it, joined by arcs of that radius centred on p1 and on p0. It
// starts halfway along the -side edge, runs towards p1, arcs round p1, comes back along the +side
// edge, arcs round p0 and heads back towards the start. It holds 2h + 3n + 5 points; for n = 8 and
// h = 4 that is 5 + 9 + 9 + 10 + 3 + 1 = 37.
std::vector<D3DXVECTOR3> FilletRectPoints(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, float radius, int n)
{
    const D3DXVECTOR3 axis = p1 - p0;
    const float length = D3DXVec3Length(&axis);
    D3DXVECTOR3 d;
    D3DXVec3Normalize(&d, &axis);
    // side is d turned a quarter turn in the xy plane, so it lies flat and perpendicular to the
    // segment; it has unit length only when p0 and p1 share z.
    const D3DXVECTOR3 side(d.y, -d.x, 0);
    const D3DXVECTOR3 middle = (p0 + p1) * 0.5f;
    // h is half of n, truncated: each half-side run is cut into h equal pieces, while the full
    // opposite side is cut into n.
    const int h = n / 2;
    // Arc points are spaced π/(n+2) apart, starting one step from the arc's start angle: n+1 of
    // them round p1 and n+2 round p0.
    const float step = kPi / float(n + 2);
    const float halfLength = length / 2;
    std::vector<D3DXVECTOR3> points;
    for (int i = 0; i <= h; ++i)
        points.push_back(middle - radius * side + float(i) * (halfLength / float(h)) * d);
    const float t0 = Yaw(-side);
    for (int j = 1; j <= n + 1; ++j)
        points.emplace_back(p1.x + radius * std::cos(t0 - float(j) * step),
                            p1.y + radius * std::sin(t0 - float(j) * step), p1.z);
    for (int k = 0; k <= n; ++k)
        points.push_back(middle + radius * side + halfLength * d - float(k) * (length / float(n)) * d);
    const float t1 = Yaw(side);
    for (int m = 1; m <= n + 2; ++m)
        points.emplace_back(p0.x + radius * std::cos(t1 - float(m) * step),
                            p0.y + radius * std::sin(t1 - float(m) * step), p0.z);
    for (int q = 1; q <= h - 1; ++q)
        points.push_back(p0 - radius * side + float(q) * (halfLength / float(h)) * d);
    // Repeating the first point closes the outline, so a path built from it ends where it starts.
    points.push_back(points.front());
    return points;
}

// y is the second number of the third pending point, which BuildCustomPathFilletRect reads as the
// step count n.
int FilletRectSteps(float y)
{
    // Truncated like a C cast, but never past what a track can sensibly hold.
    return static_cast<int>(std::clamp(y, float(kMinFilletRectSteps), float(kMaxFilletRectSteps)));
}

// AddCustomPathPoint sizes m_pointMemory to count × sizeof(D3DXVECTOR3), so emptying the list
// releases everything it holds.
void UnitManager::ClearPendingPoints()
{
    m_pendingPoints.clear();
    m_pointMemory.Release(m_pointMemory.GetHeld());
}

// Drops every named path with its byte count and releases all path memory, leaving m_pathBytes and
// m_pathMemory matched to an empty m_paths.
void UnitManager::ClearCustomPaths()
{
    m_paths.clear();
    m_pathBytes.clear();
    m_pathMemory.Release(m_pathMemory.GetHeld());
}

// Sets the bytes counted for one name, moving the total by the difference rather than adding.
// Example: 3000 held, 1000 of them for this name, new count 2500: the total is resized to 4500. A
// failed resize leaves table and total untouched and returns false; a count of zero removes the
// name from the table.
bool UnitManager::CountPathMemory(const std::string& name, size_t bytes)
{
    const auto counted = m_pathBytes.find(name);
    const size_t before = counted != m_pathBytes.end() ? counted->second : 0;
    if (!m_pathMemory.Resize(m_state, m_pathMemory.GetHeld() - before + bytes, "UnitManager::BuildCustomPath"))
        return false;
    if (bytes == 0)
        m_pathBytes.erase(name);
    else
        m_pathBytes[name] = bytes;
    return true;
}

bool UnitManager::ChargePathSearch() const
{
    // Without a surface nothing is charged and the search is allowed. Otherwise the charge is node
    // count × 16, widened to 64 bits before the multiply; 10,000 nodes charge 160,000 steps.
    return !m_surface || ChargeScriptWork(m_state, int64_t{m_surface->GetNet().GetNodeCount()} * kSearchStepsPerNode);
}

bool UnitManager::ChargeCollectionSearch() const
{
    // Scales with the number of collections, not nodes; with no surface the charge passed on is
    // zero.
    const auto collections = static_cast<int64_t>(m_surface ? m_surface->GetNet().GetNodeCollectionCount() : 0);
    return ChargeScriptWork(m_state, collections * kSearchStepsPerNode);
}

void UnitManager::ReversePathPoints()
{
    // Only the order changes, so the memory counted for the points still holds; the next build
    // runs the route the other way.
    std::reverse(m_pendingPoints.begin(), m_pendingPoints.end());
}

CPath* UnitManager::GetCustomPath(const std::string& name) const
{
    // Returns a pointer into the map, or nullptr for an unknown name or for a slot left empty by a
    // failed rebuild. A rebuild assigns over the existing CPath, so the pointer keeps pointing at
    // the named path.
    const auto found = m_paths.find(name);
    return found != m_paths.end() ? found->second.get() : nullptr;
}

float UnitManager::GetCustomPathLength(const std::string& name) const
{
    CPath* path = GetCustomPath(name);
    if (!path) {
        // An unknown name reads as length 0 after the log line, the same value a zero-length path
        // gives.
        LogPrintf(&g_Log, "Error at function UnitManager::GetCustomPathLength no path with name %s\n", name.c_str());
        return 0;
    }
    return path->GetLength();
}

void UnitManager::SetPathLoop(const std::string& name, bool loop)
{
    // An unknown name is ignored without a log line.
    if (CPath* path = GetCustomPath(name))
        path->SetLoop(loop);
}

void UnitManager::DrawCustomPaths()
{
    for (const auto& [name, path] : m_paths)
        if (path)
            path->DrawDebugInfo(*CDebugInfo::GetInstance());
}

void UnitManager::DrawCustomPathsIfEnabled()
{
    if (m_outputDebugInfo)
        DrawCustomPaths();
}

void UnitManager::BuildCustomPath(const std::string& name, const std::string& kind)
{
    // Checks run in order: an empty or taken name drops the pending points, no points only logs,
    // and an unknown kind logs but keeps the points. The format is shared, so the empty-name
    // message just ignores the name argument.
    const char* failure = nullptr;
    if (name.empty())
        failure =
            "Error at function UnitManager::BuildCustomPath failed to build new path, path name is empty string.\n";
    else if (m_paths.count(name))
        failure = "Error at function UnitManager::BuildCustomPath failed to build new path, path with name %s already "
                  "exist.\n";
    if (failure) {
        LogPrintf(&g_Log, failure, name.c_str());
        ClearPendingPoints();
        return;
    }
    if (m_pendingPoints.empty()) {
        LogPrintf(&g_Log,
                  "Error at function UnitManager::BuildCustomPath failed to build new path, no added path points.\n");
        return;
    }
    // Each builder gets rebuild false, so a new entry is added rather than one replaced.
    if (kind == "Points")
        BuildCustomPathPoints(name, false);
    else if (kind == "Polyline")
        BuildCustomPathPolyline(name, false);
    else if (kind == "PointsSurface")
        BuildCustomPathPointsSurface(name, false);
    else if (kind == "FilletRect")
        BuildCustomPathFilletRect(name, false);
    else
        LogPrintf(&g_Log, "Error at function UnitManager::BuildCustomPath failed to build new path, bad path type.\n");
}

// Unlike BuildCustomPath there is no check for an existing name: an existing path is replaced in
// place and an unknown name gets a new entry.
void UnitManager::RebuildCustomPath(const std::string& name, const std::string& kind)
{
    if (name.empty()) {
        LogPrintf(
            &g_Log,
            "Error at function UnitManager::RebuildCustomPath failed to build new path, path name is empty string.\n");
        ClearPendingPoints();
        return;
    }
    if (m_pendingPoints.empty()) {
        LogPrintf(&g_Log,
                  "Error at function UnitManager::RebuildCustomPath failed to build new path, no added path points.\n");
        return;
    }
    if (kind == "Points")
        BuildCustomPathPoints(name, true);
    else if (kind == "Polyline")
        BuildCustomPathPolyline(name, true);
    else if (kind == "PointsSurface")
        BuildCustomPathPointsSurface(name, true);
    else if (kind == "FilletRect")
        BuildCustomPathFilletRect(name, true);
    else
        LogPrintf(&g_Log,
                  "Error at function UnitManager::RebuildCustomPath failed to build new path, bad path type.\n");
}

// Building into a temporary and copying it over keeps a path that units already follow intact when the new
// shape cannot be built.
bool UnitManager::BuildInto(const std::string& name, bool rebuild, size_t points,
                            const std::function<bool(CPath&)>& build)
{
    // The route is counted before it is built; a failed build puts the count back to what stays.
    const auto counted = m_pathBytes.find(name);
    const size_t before = counted != m_pathBytes.end() ? counted->second : 0;
    // The new count replaces the name's old one: 10 points count ScriptEntryBytes(name) + 5120
    // bytes whatever the name held before. If that cannot be counted, the pending points are
    // dropped and nothing is built.
    if (!CountPathMemory(name, ScriptEntryBytes(name) + points * kPathBytesPerPoint)) {
        ClearPendingPoints();
        return false;
    }
    CPath built;
    built.SetSurface(m_surface);
    const bool ok = build(built);
    // The pending points are dropped whether or not the build worked, so each build starts from a
    // fresh set.
    ClearPendingPoints();
    if (rebuild) {
        // operator[] inserts an empty slot for a new name, so even a failed rebuild leaves the
        // name in the map.
        std::unique_ptr<CPath>& entry = m_paths[name];
        if (ok && entry)
            *entry = built;
        else if (ok)
            entry = std::make_unique<CPath>(built);
    } else if (ok) {
        m_paths[name] = std::make_unique<CPath>(built);
    }
    if (!ok)
        CountPathMemory(name, m_paths.count(name) ? std::max(before, ScriptEntryBytes(name)) : 0);
    return ok;
}

bool UnitManager::BuildCustomPathPoints(const std::string& name, bool rebuild)
{
    // The lambda reads this copy by reference; its size is what BuildInto counts.
    const std::vector<D3DXVECTOR3> points = m_pendingPoints;
    const bool ok = BuildInto(name, rebuild, points.size(), [&](CPath& path) { return path.BuildCustomPath(points); });
    if (!ok)
        LogPrintf(&g_Log, "Error at function UnitManager::BuildCustomPathPoints failed to build new path.\n");
    return ok;
}

bool UnitManager::BuildCustomPathPolyline(const std::string& name, bool rebuild)
{
    // Same flow as the Points kind; only the CPath builder differs.
    const std::vector<D3DXVECTOR3> points = m_pendingPoints;
    const bool ok =
        BuildInto(name, rebuild, points.size(), [&](CPath& path) { return path.BuildCustomPathPolyline(points); });
    if (!ok)
        LogPrintf(&g_Log, "Error at function UnitManager::BuildCustomPathPolyline failed to build new path.\n");
    return ok;
}

bool UnitManager::BuildCustomPathPointsSurface(const std::string& name, bool rebuild)
{
    // Fewer than two points fail without dropping them; a missing or uninitialised surface, a
    // refused search charge or a failed search drops them.
    if (m_pendingPoints.size() < 2) {
        LogPrintf(&g_Log, "Error at function UnitManager::BuildCustomPathPointsSurface not enough points.\n");
        return false;
    }
    if (!m_surface || !m_surface->IsInitialised()) {
        LogPrintf(&g_Log, "Error at function UnitManager::BuildCustomPathPointsSurface, no walkable surface.\n");
        ClearPendingPoints();
        return false;
    }
    RegularNet& net = m_surface->GetNet();
    std::vector<D3DXVECTOR3> route;
    for (size_t i = 0; i + 1 < m_pendingPoints.size(); ++i) {
        // Each leg is charged as one full search before its nodes are looked up, so an exhausted
        // budget stops the build part way with nothing stored.
        if (!ChargePathSearch()) {
            LogPrintf(&g_Log,
                      "Error at function UnitManager::BuildCustomPathPointsSurface failed to build one of paths.\n");
            ClearPendingPoints();
            return false;
        }
        // The leg ends at the node under the next point's x and y; its z plays no part.
        NetNode* destination = m_surface->GetNodeAt(m_pendingPoints[i + 1].x, m_pendingPoints[i + 1].y);
        if (!destination) {
            LogPrintf(&g_Log,
                      "Warning at function UnitManager::BuildCustomPathPointsSurface destination node not found\n");
            // The leg is left out; the next leg starts from this same point, so the route jumps
            // between the legs that were found.
            continue;
        }
        NetNode* start = net.GetNodeTowards(m_pendingPoints[i], destination->GetPosition());
        NodeRoute nodes;
        // A leg inside one node gives the search nothing to do, so it contributes that node alone.
        if (start == destination)
            nodes.push_back(start);
        if (!start || (start != destination && !NodeGridPathSearch::FindPath(net, start, destination, nodes, true))) {
            LogPrintf(&g_Log,
                      "Error at function UnitManager::BuildCustomPathPointsSurface failed to build one of paths.\n");
            ClearPendingPoints();
            return false;
        }
        // Node positions are appended leg after leg, so the route follows the legs in order.
        for (const NetNode* node : nodes)
            route.push_back(node->GetPosition());
    }
    // A loop of pending points such as A, B, C, A closes the route too, by repeating its first
    // node position unless the route already ends there.
    if (m_pendingPoints.front() == m_pendingPoints.back() && !route.empty() && route.front() != route.back())
        route.push_back(route.front());
    const bool ok = BuildInto(name, rebuild, route.size(), [&](CPath& path) { return path.BuildCustomPath(route); });
    if (!ok)
        LogPrintf(&g_Log, "Error at function UnitManager::BuildCustomPathPointsSurface failed to build new path.\n");
    return ok;
}

bool UnitManager::BuildCustomPathFilletRect(const std::string& name, bool rebuild)
{
    // The first two points are the segment's ends; the third is not a position but carries the
    // radius in x and the step count in y. Extra points are ignored, and too few fail without
    // dropping them. Example: (0,0,0), (10,0,0), (2,8,0) give a radius-2 outline round a 10-long
    // segment, 37 points if 8 lies within the step limits.
    if (m_pendingPoints.size() < 3) {
        LogPrintf(&g_Log, "Error at function UnitManager::BuildCustomPathFilletRect, failed to build path, number of "
                          "points for fillet rect path must be 3.\n");
        return false;
    }
    const D3DXVECTOR3 p0 = m_pendingPoints[0];
    const D3DXVECTOR3 p1 = m_pendingPoints[1];
    const float radius = m_pendingPoints[2].x;
    // The generated outline replaces the pending points, so the build below counts and uses it as
    // a Points path.
    m_pendingPoints = FilletRectPoints(p0, p1, radius, FilletRectSteps(m_pendingPoints[2].y));
    return BuildCustomPathPoints(name, rebuild);
}

// --- Script methods: paths and node collections ---

int UnitManager::AddCustomPathPoint(lua_State* state)
{
    // Arguments come off the top of the stack, z first, so a bad one is reported by its place in
    // the call. The point is added only after the point memory grows to hold one more, keeping the
    // counted bytes at count × sizeof(D3DXVECTOR3).
    const int entry = lua_gettop(state);
    float x = 0, y = 0, z = 0;
    if (!GetLuaNumber(state, z))
        LogPrintf(&g_Log, "Error at function UnitManager::AddCustomPathPoint bad parameter 3 expected number.\n");
    else if (!GetLuaNumber(state, y))
        LogPrintf(&g_Log, "Error at function UnitManager::AddCustomPathPoint bad parameter 2 expected number.\n");
    else if (!GetLuaNumber(state, x))
        LogPrintf(&g_Log, "Error at function UnitManager::AddCustomPathPoint bad parameter 1 expected number.\n");
    else if (m_pointMemory.Resize(m_state, (m_pendingPoints.size() + 1) * sizeof(D3DXVECTOR3),
                                  "UnitManager::AddCustomPathPoint"))
        AddCustomPathPoint(D3DXVECTOR3(x, y, z));
    // The stack is expected to have lost the three arguments.
    LuaStackCheck("UnitManager::AddCustomPathPoint", entry - 3, lua_gettop(state));
    return 0;
}

int UnitManager::ReversePathPoints(lua_State*)
{
    ReversePathPoints();
    return 0;
}

int UnitManager::BuildCustomPath(lua_State* state)
{
    return BuildPath(state, "UnitManager::BuildCustomPath", false);
}

int UnitManager::RebuildCustomPath(lua_State* state)
{
    return BuildPath(state, "UnitManager::RebuildCustomPath", true);
}

int UnitManager::BuildPath(lua_State* state, const char* function, bool rebuild)
{
    const int entry = lua_gettop(state);
    std::string name, kind;
    // The kind is the last argument and sits on top, so it is read before the name beneath it;
    // either failure logs and builds nothing.
    if (!GetLuaString(state, -1, kind))
        LogPrintf(&g_Log, "Error at function %s bad parameter 2, string expected. \n", function);
    else if (!GetLuaString(state, -1, name))
        LogPrintf(&g_Log, "Error at function %s bad parameter 1, string expected. \n", function);
    else if (rebuild)
        RebuildCustomPath(name, kind);
    else
        BuildCustomPath(name, kind);
    LuaStackCheck(function, entry - 2, lua_gettop(state));
    return 0;
}

int UnitManager::SetPathLoop(lua_State* state)
{
    const int entry = lua_gettop(state);
    bool loop = false;
    std::string name;
    // The top must be a boolean before it is read; the name beneath it is read only once the
    // boolean has been taken.
    if (lua_gettop(state) == 0 || !lua_isboolean(state, -1))
        LogPrintf(&g_Log, "Error at function UnitManager::SetPathLoop bad parameter 2, boolean expected. \n");
    else if (GetLuaBoolean(state, loop) && !GetLuaString(state, -1, name))
        LogPrintf(&g_Log, "Error at function UnitManager::SetPathLoop bad parameter 1, string expected. \n");
    else
        SetPathLoop(name, loop);
    LuaStackCheck("UnitManager::SetPathLoop", entry - 2, lua_gettop(state));
    return 0;
}

int UnitManager::GetCustomPathLength(lua_State* state)
{
    const int entry = lua_gettop(state);
    std::string name;
    if (!GetLuaString(state, -1, name)) {
        LogPrintf(&g_Log, "Error at function UnitManager::GetCustomPathLength bad parameter 1, string expected. \n");
        return 0;
    }
    // The length is the single result; on a bad argument the method returns no result and skips
    // the stack check.
    lua_pushnumber(state, GetCustomPathLength(name));
    LuaStackCheck("UnitManager::GetCustomPathLength", entry, lua_gettop(state));
    return 1;
}

// The net keeps its collections as long as it lives, and a collection grows by every node in reach on each
// call: the walk is counted against the script's budget, and what the collection keeps against its
// memory, the most it could take being asked for first.
void UnitManager::AddNodesToCollection(const std::string& name, const D3DXVECTOR3& position, float radius)
{
    // m_surface must be set; the script method checks it before calling.
    RegularNet& net = m_surface->GetNet();
    const NodeCollection* existing = net.FindNodeCollection(name);
    const size_t before = existing ? existing->GetNodes().size() : 0;
    // The most: every node of the net added, plus the entry's bytes when the collection is new.
    // With 1000 nodes and 8-byte pointers that is 8000 bytes reserved up front.
    const size_t most = (existing ? 0 : ScriptEntryBytes(name)) + net.GetNodes().size() * sizeof(NetNode*);
    // Two charges apply, the collection lookup and one step per node for the walk; any refusal
    // leaves the collection unchanged.
    if (!ChargeCollectionSearch() || !ChargeScriptWork(m_state, net.GetNodeCount()) ||
        !ReserveScriptMemory(m_state, most, "UnitManager::AddNodesToCollectionByPosition"))
        return;
    net.AddNodesToCollectionByPosition(radius, name, position);
    const size_t added = net.FindNodeCollection(name)->GetNodes().size() - before;
    // Hands back the unused reservation: with 1000 nodes and 37 added, 963 pointers' worth is
    // released and 37 stay counted, plus the entry bytes of a new collection.
    ReleaseScriptMemory(m_state, (net.GetNodes().size() - added) * sizeof(NetNode*));
}

int UnitManager::AddNodesToCollectionByPosition(lua_State* state)
{
    const int entry = lua_gettop(state);
    float x = 0, y = 0, z = 0, radius = 0;
    std::string name;
    // Arguments are read top first, radius down to name; a failed read logs nothing here.
    if (GetLuaNumber(state, radius) && GetLuaNumber(state, z) && GetLuaNumber(state, y) && GetLuaNumber(state, x) &&
        GetLuaString(state, -1, name)) {
        if (m_surface)
            AddNodesToCollection(name, D3DXVECTOR3(x, y, z), radius);
        else
            LogPrintf(&g_Log, "Error at function UnitManager::AddNodesToCollectionByPosition, no walkable surface.\n");
    }
    LuaStackCheck("UnitManager::AddNodesToCollectionByPosition", entry - 5, lua_gettop(state));
    return 0;
}

int UnitManager::AddNodesToCollectionByBoundingBox(lua_State* state)
{
    const int entry = lua_gettop(state);
    std::string collection, objectName;
    if (GetLuaString(state, -1, objectName) && GetLuaString(state, -1, collection)) {
        if (!m_scene || !m_scene->FindGeomObject(objectName)) {
            LogPrintf(&g_Log, "Error at UnitManager::AddNodesToCollectionByBoundingBox, no geom object with name %s.\n",
                      objectName.c_str());
        } else if (!m_surface) {
            LogPrintf(&g_Log,
                      "Error at function UnitManager::AddNodesToCollectionByBoundingBox, no walkable surface.\n");
        } else {
            // The collection is created only when absent, after charging the lookup and reserving
            // its entry's bytes; an existing collection is left as it is.
            if (ChargeCollectionSearch() && !m_surface->GetNet().FindNodeCollection(collection) &&
                ReserveScriptMemory(m_state, ScriptEntryBytes(collection),
                                    "UnitManager::AddNodesToCollectionByBoundingBox"))
                m_surface->GetNet().AddNodeCollection(collection);
            LogPrintf(&g_Log, "NodeCollection::AddNodes(GeomObject* _pAreaBoundingBox) not implemented. \n");
        }
    }
    LuaStackCheck("UnitManager::AddNodesToCollectionByBoundingBox", entry - 2, lua_gettop(state));
    return 0;
}
