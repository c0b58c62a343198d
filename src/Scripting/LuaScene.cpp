/*
 * Binds a scene to Lua. Script calls find scene objects by name and get a wrapper, which is also
 * stored as the scene global of that name, so a later lookup of a listed name returns that same
 * userdata. Other calls fill a table with the names matching a pattern, or copy a unit's hierarchy
 * under a suffix. lua_Scene lists the wrappers it handed out, and each wrapper learns through
 * SetListedIn which list holds it. Patterns compile under RE2 with length and memory caps, and
 * copies are charged to the sandbox's memory before they are made.
 */
#include "Scripting/LuaScene.h"

#include <re2/re2.h>

#include <algorithm>
#include <map>

#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Mesh.h"
#include "Scene/Model/Scene.h"
#include "Scripting/LuaArguments.h"
#include "Scripting/LuaObject.h"
#include "Scripting/LuaScriptHost.h"
#include "Scripting/ObjectTree.h"
#include "Utils/Log.h"

namespace {

// Scripts' patterns are matched by an engine whose time grows only linearly with the name, so that no
// pattern can hang the frame; they are case-sensitive, as object names are.
re2::RE2::Options ScriptPatternOptions()
{
    re2::RE2::Options options;
    // Latin-1 makes each byte one character, so a name that is not valid UTF-8 still matches byte
    // by byte.
    options.set_encoding(re2::RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    // 1 << 20 is 1048576 bytes; a pattern whose compiled form needs more fails, which shows as
    // !ok().
    options.set_max_mem(int64_t{1} << 20);
    return options;
}

// The compiled pattern, or null with the reason logged.
std::unique_ptr<re2::RE2> CompileScriptPattern(const std::string& pattern, const char* function)
{
    // Checked before compiling: 257 characters are refused, 256 are compiled.
    if (pattern.size() > lua_Scene::kMaxPatternLength) {
        LogPrintf(&g_Log, "Error at function %s: the pattern is longer than %zu characters.\n", function,
                  lua_Scene::kMaxPatternLength);
        return nullptr;
    }
    auto expression = std::make_unique<re2::RE2>(pattern, ScriptPatternOptions());
    if (expression->ok())
        return expression;
    LogPrintf(&g_Log, "Error at function %s: invalid pattern \"%s\": %s.\n", function, pattern.c_str(),
              expression->error().c_str());
    return nullptr;
}

// Copies the geometry objects of the subtree under names with the suffix (placed before a "_Dummy01" or
// "_Bip01" ending), each under the copy of its parent where there is one. A copy the scene refuses is
// deleted, and its children's copies hang under their source's parent. Returns the copies the scene took.
std::vector<Object*> CloneHierarchy(Scene* scene, Object* root, const std::string& suffix, bool cloneMeshes)
{
    // The greedy first group leaves only the last ending to the second, and FullMatch needs that
    // ending at the very end. With suffix "_2", "Tank_Dummy01" becomes "Tank_2_Dummy01", while a
    // bare "_Bip01" keeps the name Clone gave it, since the stem needs a character.
    static const re2::RE2 boneEnding("(.+)(_Dummy01|_Bip01)");
    // Maps each source to its copy. Breadth-first order visits a parent before its children, so a
    // child finds its parent's copy here.
    std::map<const Object*, Object*> clones;
    std::vector<Object*> made;
    for (Object* node : BreadthFirst(root)) {
        // A skipped node has no entry in clones, so its children's copies hang under the skipped
        // node itself.
        if (node->GetType() != Object::kGeomObject || node == scene->GetRoot())
            continue;
        const auto cloned = clones.find(node->GetParent());
        Object* parent = cloned != clones.end() ? cloned->second : node->GetParent();
        GeomObject* clone = static_cast<GeomObject*>(node)->Clone(suffix, scene, parent, cloneMeshes, false, false);
        if (!clone)
            continue;
        if (parent)
            parent->AddChild(clone);
        std::string stem, ending;
        if (re2::RE2::FullMatch(node->GetName(), boneEnding, &stem, &ending))
            clone->SetName(stem + suffix + ending);
        if (!scene->AddObject(clone)) {
            delete clone;
            continue;
        }
        clones[node] = clone;
        made.push_back(clone);
    }
    // Runs only once every copy exists, and only for the copies the scene took.
    for (Object* clone : made)
        for (Mesh* mesh : static_cast<GeomObject*>(clone)->GetMeshes())
            mesh->AppendBoneNameSuffix(suffix);
    return made;
}

}  // namespace

const LuaMethodEntry<lua_Scene> lua_Scene::kLuaMethods[] = {
    {"GetObject", &lua_Scene::GetObject},
    {"GetGeomObject", &lua_Scene::GetGeomObject},
    {"FillTableWithObjectNames", &lua_Scene::FillTableWithObjectNames},
    {"FillTableWithGeomObjectNames", &lua_Scene::FillTableWithGeomObjectNames},
    {"CloneUnitObject", &lua_Scene::CloneUnitObject},
    {"HasObject", &lua_Scene::HasObject},
    {nullptr, nullptr}};

// Wrappers belong to their userdata, so they are only unlisted here. The owner's pointer is
// cleared only while it still points here, so an owner already holding another lua_Scene keeps it.
lua_Scene::~lua_Scene()
{
    for (lua_Object* wrapper : m_wrappers)
        wrapper->SetListedIn(nullptr);
    if (m_ownerSlot && *m_ownerSlot == this)
        *m_ownerSlot = nullptr;
}

// A duplicate gives false and leaves the list unchanged, so a wrapper is listed at most once and
// ForgetLuaObject's single erase removes it entirely.
bool lua_Scene::AddLuaObject(lua_Object* wrapper)
{
    if (HasLuaObject(wrapper))
        return false;
    m_wrappers.push_back(wrapper);
    wrapper->SetListedIn(this);
    return true;
}

bool lua_Scene::HasLuaObject(const lua_Object* wrapper) const
{
    return std::find(m_wrappers.begin(), m_wrappers.end(), wrapper) != m_wrappers.end();
}

bool lua_Scene::HasLuaObjectNamed(const std::string& name) const
{
    return std::any_of(m_wrappers.begin(), m_wrappers.end(),
                       [&](const lua_Object* wrapper) { return wrapper->GetObjectName() == name; });
}

bool lua_Scene::HasLuaObjectFor(const Object* object) const
{
    return std::any_of(m_wrappers.begin(), m_wrappers.end(),
                       [&](const lua_Object* wrapper) { return wrapper->GetAttachedObject() == object; });
}

void lua_Scene::ForgetLuaObject(lua_Object* wrapper)
{
    const auto found = std::find(m_wrappers.begin(), m_wrappers.end(), wrapper);
    if (found != m_wrappers.end())
        m_wrappers.erase(found);
}

void lua_Scene::DrawDebugInfo()
{
    for (lua_Object* wrapper : m_wrappers)
        wrapper->DrawDebugInfo();
}

void lua_Scene::DeleteLuaObjects(lua_State* state)
{
    // Delete erases from m_wrappers through ForgetLuaObject, which would break iteration over the
    // list itself, so the loop walks a copy.
    const std::vector<lua_Object*> wrappers = m_wrappers;
    for (lua_Object* wrapper : wrappers)
        DeleteLuaObject(state, wrapper);
    m_wrappers.clear();
}

void lua_Scene::DeleteLuaObject(lua_State* state, lua_Object* wrapper)
{
    Delete(state, wrapper, "lua_Scene::DeleteLuaObject");
}

void lua_Scene::DeleteLuaGeomObject(lua_State* state, lua_Object* wrapper)
{
    Delete(state, wrapper, "lua_Scene::DeleteLuaGeomObject");
}

// The wrapper leaves its userdata first, so that collecting the userdata later deletes nothing; the
// global of its name, while it still holds that userdata, loses its methods.
void lua_Scene::Delete(lua_State* state, lua_Object* wrapper, const char* function)
{
    const int entry = lua_gettop(state);
    const std::string name = wrapper->GetObjectName();
    LuaHandle* handle = wrapper->GetHandle();
    ForgetLuaObject(wrapper);
    wrapper->SetListedIn(nullptr);
    if (handle)
        ReleaseLuaHandle(state, handle);
    delete wrapper;
    // Protected: this also runs from destructors and from the host, where an error must not escape.
    std::string error;
    CallProtected(
        state,
        [&](lua_State* s) {
            // For the name of a host global, PushSceneGlobal looks in the host's table, so a
            // wrapper stored there is found too.
            PushSceneGlobal(s, name);
            if (handle && lua_touserdata(s, -1) == handle) {
                lua_pushnil(s);
                lua_setmetatable(s, -2);
            }
        },
        error);
    LuaStackCheck(function, entry, lua_gettop(state));
}

// On failure the whole stack is cleared, so the caller's single pushed result is the only value
// left.
bool lua_Scene::RequireScene(lua_State* state, const char* function)
{
    if (m_scene)
        return true;
    LogPrintf(&g_Log, "Error at function %s: the scene wrapper has no scene.\n", function);
    lua_settop(state, 0);
    return false;
}

template <class Wrapper>
void lua_Scene::PushNewWrapper(lua_State* state, Object* object)
{
    // Push makes the userdata together with a new Wrapper, reached through the handle.
    LuaHandle* handle = LuaBinding<Wrapper>::Push(state);
    auto* wrapper = static_cast<Wrapper*>(handle->object);
    wrapper->SetAttachedObject(object);
    wrapper->SetScene(m_scene);
    wrapper->SetHandle(handle);
    AddLuaObject(wrapper);
    // SetSceneGlobal pops this copy; the original stays on the stack as the call's result.
    lua_pushvalue(state, -1);
    SetSceneGlobal(state, object->GetName());
}

// A listed name returns whatever its scene global holds; otherwise a new wrapper is made. Null
// entries in the scene's map count as missing.
int lua_Scene::GetObject(lua_State* state)
{
    std::string name;
    if (!GetLuaString(state, -1, name)) {
        LogPrintf(&g_Log, "Error in function Scene:GetObject bad parameters\n");
        lua_pushnil(state);
        return 1;
    }
    if (!RequireScene(state, "Scene:GetObject")) {
        lua_pushnil(state);
        return 1;
    }
    if (HasLuaObjectNamed(name)) {
        PushSceneGlobal(state, name);
        return 1;
    }
    const auto found = m_scene->GetObjects().find(name);
    if (found == m_scene->GetObjects().end() || !found->second) {
        LogPrintf(&g_Log, "Error in function Scene:GetObject() no object with name \"%s\"\n", name.c_str());
        lua_pushnil(state);
        return 1;
    }
    PushNewWrapper<lua_Object>(state, found->second);
    return 1;
}

int lua_Scene::GetGeomObject(lua_State* state)
{
    std::string name;
    if (!GetLuaString(state, -1, name)) {
        LogPrintf(&g_Log, "Error in function Scene:GetObject bad parameters\n");
        lua_pushnil(state);
        return 1;
    }
    if (!RequireScene(state, "Scene:GetGeomObject")) {
        lua_pushnil(state);
        return 1;
    }
    // Needs both kind and name, so a plain wrapper of the same name does not stop a geometry
    // wrapper from being made.
    const auto listed = [&](int kind) {
        return std::any_of(m_wrappers.begin(), m_wrappers.end(), [&](const lua_Object* wrapper) {
            return wrapper->GetKind() == kind && wrapper->GetObjectName() == name;
        });
    };
    if (listed(lua_Object::kGeomObjectKind)) {
        PushSceneGlobal(state, name);
        return 1;
    }
    // The geometry wrapper is still made, and SetSceneGlobal stores it under the same name,
    // replacing the plain wrapper in that global while both stay listed.
    if (listed(lua_Object::kObjectKind))
        LogPrintf(&g_Log, "Warning. There is object and GeomObject in scene with name \"%s\"\n", name.c_str());
    const auto found = m_scene->GetObjects().find(name);
    if (found == m_scene->GetObjects().end() || !found->second || found->second->GetType() != Object::kGeomObject) {
        LogPrintf(&g_Log, "Error in function Scene:GetGeomObject() no object with name \"%s\"\n", name.c_str());
        lua_pushnil(state);
        return 1;
    }
    PushNewWrapper<lua_GeomObject>(state, found->second);
    return 1;
}

int lua_Scene::FillTableWithObjectNames(lua_State* state)
{
    return FillTableWithNames(state, "CUnit::FillTableWithObjects", "Scene::FillTableWithObjects", false);
}

int lua_Scene::FillTableWithGeomObjectNames(lua_State* state)
{
    return FillTableWithNames(state, "Scene::FillTableWithGeomObjectNames", "Scene::FillTableWithGeomObjectNames",
                              true);
}

// Expects the table at index 1 and the pattern on top. GetLuaString takes the string off the
// stack, as CloneUnitObject's two reads at -1 rely on, so afterwards only the table may remain.
// Names are numbered from 1 in the order the scene's map yields them.
int lua_Scene::FillTableWithNames(lua_State* state, const char* function, const char* checkName, bool geometryOnly)
{
    const int entry = lua_gettop(state);
    std::string pattern;
    if (!GetLuaString(state, -1, pattern)) {
        LogPrintf(&g_Log, "Error at function %s bad parameter 1, expected string.\n", function);
        return 0;
    }
    if (lua_gettop(state) != 1) {
        LogPrintf(&g_Log, "Error at function %s invalid parameter count.\n", function);
        return 0;
    }
    int count = 0;
    const std::unique_ptr<re2::RE2> expression = CompileScriptPattern(pattern, function);
    // A bad pattern or a missing scene skips the loop, so the call returns a count of 0.
    if (expression && RequireScene(state, function)) {
        for (const auto& [name, object] : m_scene->GetObjects()) {
            // The whole name must match: "Tank" matches neither "Tank_2" nor "MyTank", while
            // "Tank.*" matches "Tank_2".
            if (!object || (geometryOnly && object->GetType() != Object::kGeomObject) ||
                !re2::RE2::FullMatch(name, *expression))
                continue;
            lua_pushinteger(state, ++count);
            lua_pushstring(state, name.c_str());
            lua_settable(state, 1);
        }
    }
    lua_settop(state, 0);
    lua_pushinteger(state, count);
    // With table and pattern on entry, entry was 2; only the count remains, so the expected top is
    // 1.
    LuaStackCheck(checkName, entry - 1, lua_gettop(state));
    return 1;
}

// Arguments are read from the top down: the optional boolean, then the suffix, then the unit's
// name. Without the boolean, meshes are copied.
int lua_Scene::CloneUnitObject(lua_State* state)
{
    bool cloneMeshes = true;
    if (lua_gettop(state) > 0 && lua_isboolean(state, -1)) {
        cloneMeshes = lua_toboolean(state, -1);
        lua_pop(state, 1);
    }
    std::string name, suffix;
    if (!GetLuaString(state, -1, suffix)) {
        LogPrintf(&g_Log, "Error at function Scene::CloneUnitObject bad parameter 2, expected string.\n");
        return 0;
    }
    if (!GetLuaString(state, -1, name)) {
        LogPrintf(&g_Log, "Error at function Scene::CloneUnitObject bad parameter 1, expected string.\n");
        return 0;
    }
    if (!RequireScene(state, "Scene::CloneUnitObject"))
        return 0;
    GeomObject* found = m_scene->FindGeomObject(name);
    if (!found) {
        LogPrintf(&g_Log, "Error at function Scene::CloneUnitObject. Failed to find unit object %s in scene.\n",
                  name.c_str());
        return 0;
    }
    // Copying starts at the found object's parent when it has one, so its siblings under that
    // parent are copied too.
    Object* root = found->GetParent() ? found->GetParent() : found;
    // Every node of the subtree is counted, including ones CloneHierarchy skips, and the whole
    // estimate is reserved before anything is copied; a refusal copies nothing.
    const size_t copyBytes = CopyBytes(BreadthFirst(root), true, cloneMeshes, suffix.size());
    if (!ReserveScriptMemory(state, copyBytes, "Scene::CloneUnitObject"))
        return 0;
    const std::vector<Object*> made = CloneHierarchy(m_scene, root, suffix, cloneMeshes);
    // Copies the scene refused are gone: what they were counted for comes back.
    ReleaseScriptMemory(state, copyBytes - CopyBytes(made, true, cloneMeshes));
    lua_pushstring(state, (name + suffix).c_str());
    return 1;
}

// Asks the scene's map, not the listed wrappers, so an object no script fetched yet still counts.
int lua_Scene::HasObject(lua_State* state)
{
    std::string name;
    if (!GetLuaString(state, -1, name)) {
        LogPrintf(&g_Log, "Error in function Scene:GetObject bad parameters\n");
        lua_pushboolean(state, false);
        return 1;
    }
    if (!RequireScene(state, "Scene:HasObject")) {
        lua_pushboolean(state, false);
        return 1;
    }
    const auto found = m_scene->GetObjects().find(name);
    lua_pushboolean(state, found != m_scene->GetObjects().end() && found->second);
    return 1;
}
