/*
 * Gathers the scene's content and checks it against what the viewer expects of it. Read parses the
 * main and sky packs through one Scene, keeping each pack and the log text its parsing produced.
 * It also loads the loose files and tries the grass walkable surface. List prints one pack's
 * contents, and Check takes what Read gathered and returns one line per problem: first the
 * structural checks of each pack, then, when the main pack is there, its named-object, name-list
 * and pond-bed checks, and last the loose images and the surface load. Log text is captured by
 * noting the log's length before a step and keeping what was appended after it.
 */
#include "SceneContent.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>

#include "PondBed.h"
#include "Platform/D3DX/ImageFile.h"
#include "Scene/Pack/PackValues.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Scene.h"
#include "Scene/Pack/ScenePackCache.h"
#include "Scene/Pack/ScenePackObjects.h"
#include "Scene/Navigation/WalkableSurface.h"
#include "Utils/Log.h"
#include "Utils/NamePattern.h"
#include "Utils/Storage.h"
#include "Utils/TuningControl/TuningControl.h"
#include "viewer/CameraSelector.h"

namespace SceneContent {

namespace {

// Loose files the scene reads besides the packs.
const char* const kLooseFiles[] = {
    "Leaves.txt", "UnderwaterObjects.txt",  "AbovewaterObjects.txt", "SpecularOccluders.txt", "Environment.dds",
    "Bump.dds",   "Grass_Surface01_01.jpg", kGrassSurfaceFile};

// Output longer than the 512-byte buffer is cut short; values go through C varargs, so strings
// must be passed as c_str().
std::string Format(const char* format, auto... values)
{
    char text[512];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// A missing file and an empty one both give an empty string, and Read keeps neither.
std::string ReadFile(const char* name)
{
    Storage::CMainStorage* storage = Storage::CMainStorage::GetInstance();
    Storage::IStorageFile* file = storage->OpenFile(name);
    if (!file)
        return std::string();
    std::string bytes(file->GetSize(), '\0');
    file->Read(bytes.data(), static_cast<unsigned>(bytes.size()));
    storage->CloseFile(file);
    return bytes;
}

// The lines of a text as the viewer's strings reader splits them: at every CR and LF, empty ones skipped.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    // The appended newline ends a last line that has none: "a\r\nb" gives "a" and "b", the empty
    // piece between CR and LF being dropped.
    for (char c : text + "\n") {
        if (c == '\r' || c == '\n') {
            if (!line.empty())
                lines.push_back(line);
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    return lines;
}

// Where the object starts; the origin for an object without keys, which the check reports.
D3DXVECTOR3 Position(const ScenePack::ObjectProperties& object)
{
    if (object.matrixframe_size() == 0)
        return D3DXVECTOR3(0, 0, 0);
    const D3DXMATRIX m = MatrixFromRecord(object.matrixframe(0).matrix());
    // The translation sits in the fourth row, as in D3DX row-vector matrices.
    return D3DXVECTOR3(m._41, m._42, m._43);
}

// The map names the material's effect search uses, as the material fills its slots from the pack: an
// alpha map after a diffuse map whose address bits have bit 1 set joins it as one "Diffuse" map.
std::set<std::string> EffectMaps(const ScenePack::Material& material)
{
    std::set<std::string> maps;
    bool joinAlpha = false;
    for (const ScenePack::TextureMap& map : material.texturemap()) {
        const std::string& type = map.typename_();
        if (type == "Diffuse" || type == "DiffuseAlpha") {
            maps.insert("Diffuse");
            // Each diffuse map sets the flag afresh, so only the alpha maps after the latest
            // diffuse map join it or stay apart. A Diffuse map with address bits 3 followed by an
            // Alpha map gives just Diffuse; with bits 1 it gives Diffuse and Alpha.
            joinAlpha = type == "Diffuse" && (map.addressmodes() & 2) != 0;
        } else if (type == "Alpha" && !joinAlpha) {
            maps.insert("Alpha");
        } else if (type == "EnvAlpha") {
            maps.insert("EnvironmentAlpha");
        } else if (type != "Alpha" && type != "Bump") {  // the viewer loads no bump maps from packs
            maps.insert(type);
        }
    }
    return maps;
}

// Names come in the set's sorted order, comma-separated; an empty set reads "none".
std::string Join(const std::set<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "none" : text;
}

// Finds the first material of that name; the pointer lives as long as the pack.
const ScenePack::Material* FindMaterial(const ScenePack::Scene& pack, const std::string& name)
{
    for (const ScenePack::Material& material : pack.material())
        if (material.name() == name)
            return &material;
    return nullptr;
}

const ScenePack::GeomObject* FindGeom(const ScenePack::Scene& pack, const std::string& name)
{
    for (const ScenePack::GeomObject& object : pack.geomobject())
        if (object.object().name() == name)
            return &object;
    return nullptr;
}

// The geometry objects whose whole name the expression matches, read as the viewer reads its name lists.
std::vector<const ScenePack::GeomObject*> Matching(const ScenePack::Scene& pack, const std::string& expression)
{
    std::vector<const ScenePack::GeomObject*> found;
    const CNamePattern pattern(expression.c_str(), CNamePattern::ECase::kMatch);
    // The result keeps the pack's order.
    for (const ScenePack::GeomObject& object : pack.geomobject())
        if (pattern.Matches(object.object().name()))
            found.push_back(&object);
    return found;
}

bool HasMeshes(const ScenePack::GeomObject& object)
{
    // Only the first mesh frame is looked at, here as in the listing and the checks.
    return object.meshframe_size() > 0 && object.meshframe(0).mesh_size() > 0;
}

const ScenePack::Material* FirstMaterial(const ScenePack::Scene& pack, const ScenePack::GeomObject& object)
{
    // Null both when the object has no mesh and when the first mesh's material is not in the pack.
    return HasMeshes(object) ? FindMaterial(pack, object.meshframe(0).mesh(0).materialname()) : nullptr;
}

bool HasMap(const ScenePack::Material* material, const std::string& typeName)
{
    if (!material)
        return false;
    for (const ScenePack::TextureMap& map : material->texturemap())
        if (map.typename_() == typeName)
            return true;
    return false;
}

// Loads the walkable-surface file for the grass surface object as the grass does, through the main storage.
void ReadSurface(SContent& content)
{
    const auto main = content.packs.find(kMainPack);
    // A null main pack leaves the surface fields as they are.
    const ScenePack::GeomObject* record = main->second ? FindGeom(*main->second, kGrassSurface) : nullptr;
    if (!record)
        return;
    // The log's length before the load, so that only what this load writes ends up in
    // surfaceMessages.
    const size_t logged = g_Log.GetText().size();
    Scene scene(nullptr);
    // The object is released to the scene, which owns it once AddObject accepts it; when refused
    // it is deleted here.
    auto* object = CreatePackGeomObject(*record, &scene).release();
    if (scene.AddObject(object)) {
        // Transforms are brought up to date before the surface is loaded against the object.
        scene.GetRoot()->UpdateTransforms();
        WalkableSurface surface;
        // A load asked for zero cells would accept a file of any grid.
        const SSurfaceCells cells = content.surfaceCells = GrassSurfaceCells();
        if (cells.x > 0 && cells.y > 0)
            content.surfaceLoads = surface.Load(kGrassSurfaceFile, object, cells.x, cells.y);
        else
            LogPrintf(g_Log, "The tuning text gives the grass surface no grid of cells.\n");
    } else {
        delete object;
    }
    content.surfaceMessages = g_Log.GetText().substr(logged);
}

}  // namespace

SSurfaceCells GrassSurfaceCells()
{
    TuningControl tuning;
    // Without a tuning resource both counts are zero, and ReadSurface then refuses to load.
    if (!tuning.LoadFromResource())
        return {};
    // The two keys read are this prefix followed by WidthCells and HeightCells.
    const std::string subdivisions = std::string("Grass.Generation.") + kGrassSurface + ".Subdivisions.";
    // The grass truncates its cell counts toward zero.
    return {static_cast<int>(tuning.GetValueRef(subdivisions + "WidthCells")),
            static_cast<int>(tuning.GetValueRef(subdivisions + "HeightCells"))};
}

SContent Read()
{
    SContent content;
    // One Scene parses every pack. Each parse's log text is sliced off, and the parsed pack is
    // stored under its name even when null, which CheckPack reports as a pack that cannot be
    // opened.
    Scene scene(nullptr);
    std::vector<std::string> names{kMainPack};
    // The main pack comes first, then the sky packs in their listed order.
    names.insert(names.end(), std::begin(kSkyPacks), std::end(kSkyPacks));
    for (const std::string& name : names) {
        const size_t logged = g_Log.GetText().size();
        scene.ParseSceneFile(name);
        content.parseMessages[name] = g_Log.GetText().substr(logged);
        content.packs[name] = scene.GetParsedPacks().Take(name);
    }
    for (const char* name : kLooseFiles) {
        std::string bytes = ReadFile(name);
        if (!bytes.empty())
            content.files[name] = std::move(bytes);
    }
    // The surface is read last, after the packs it looks the grass object up in.
    ReadSurface(content);
    return content;
}

std::string List(const std::string& packName, const ScenePack::Scene& pack)
{
    std::ostringstream out;
    int meshes = 0;
    for (const ScenePack::GeomObject& object : pack.geomobject())
        meshes += object.meshframe_size() > 0 ? object.meshframe(0).mesh_size() : 0;
    out << packName << ": " << pack.textureimage_size() << " images, " << pack.material_size() << " materials, "
        << pack.geomobject_size() << " geometry objects (" << meshes << " meshes), " << pack.light_size() << " lights, "
        << pack.camera_size() << " cameras\n";
    out << "Images:\n";
    for (const ScenePack::TextureImage& image : pack.textureimage())
        out << Format("  %-24s %9zu bytes\n", image.name().c_str(), image.data().size());
    out << "Materials:\n";
    for (const ScenePack::Material& material : pack.material()) {
        out << Format("  %-24s", material.name().c_str());
        for (const ScenePack::TextureMap& map : material.texturemap())
            out << Format(" %s %s (set %d)", map.typename_().c_str(),
                          map.texture_size() > 0 ? map.texture(0).c_str() : "-", map.texcoordchannel());
        out << (material.twosided() ? ", two-sided" : "") << Format(", alpha reference %d", material.alpharef())
            << "; effect maps: " << Join(EffectMaps(material)) << "\n";
    }
    out << "Geometry objects:\n";
    for (const ScenePack::GeomObject& object : pack.geomobject()) {
        const D3DXVECTOR3 at = Position(object.object());
        out << Format("  %-24s at (%.0f, %.0f, %.0f)", object.object().name().c_str(), at.x, at.y, at.z);
        if (object.meshframe_size() == 0)
            out << ", no geometry";
        else
            for (const ScenePack::Mesh& mesh : object.meshframe(0).mesh())
                out << Format(", %s 0x%X %d vertices %d triangles", mesh.materialname().c_str(), mesh.vertexformat(),
                              mesh.numvertices(), mesh.numindices() / 3);
        out << "\n";
    }
    out << "Lights:\n";
    for (const ScenePack::Light& light : pack.light()) {
        const D3DXVECTOR3 at = Position(light.object());
        out << Format("  %-24s %s at (%.0f, %.0f, %.0f), range %.0f\n", light.object().name().c_str(),
                      ScenePack::Light::Type_Name(light.type()).c_str(), at.x, at.y, at.z, light.range());
    }
    out << "Cameras:\n";
    for (const ScenePack::Camera& camera : pack.camera()) {
        ProjectionValues values;
        ReadProjection(MatrixFromRecord(camera.projectionmatrix()), &values);
        const D3DXVECTOR3 at = Position(camera.object());
        out << Format("  %-24s at (%.0f, %.0f, %.0f), %d keys to %d ms, field of view %.1f degrees\n",
                      camera.object().name().c_str(), at.x, at.y, at.z, camera.object().matrixframe_size(),
                      camera.object().animtimeend(), values.fov * 57.29578f);
    }
    return out.str();
}

namespace {

using Problems = std::vector<std::string>;

// The pack-map names that a material takes from a pack.
const std::set<std::string> kPackMaps = {"Diffuse", "Diffuse2", "Diffuse3",     "Bump",    "Environment",
                                         "Alpha",   "Light",    "DiffuseAlpha", "EnvAlpha"};

// Three floats at a byte offset in a packed vertex array.
D3DXVECTOR3 ReadVector(const std::vector<uint8_t>& vertices, size_t offset)
{
    D3DXVECTOR3 v;
    std::memcpy(&v, vertices.data() + offset, sizeof v);
    return v;
}

// Triangles whose winding disagrees with their vertices' normals would be culled from the side they are
// meant to be seen from. A front face is clockwise seen from the front in the right-handed scene: the
// camera mirrors it into Direct3D's left-handed view, which culls counter-clockwise faces.
int BackwardTriangles(const PackMeshData& mesh)
{
    int backward = 0;
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        D3DXVECTOR3 p[3], n(0, 0, 0);
        for (int k = 0; k < 3; ++k) {
            const size_t at = size_t(mesh.indices[i + k]) * mesh.vertexSize;
            p[k] = ReadVector(mesh.vertices, at);
            // The normal follows the position, 12 bytes into each vertex; the three normals are
            // summed.
            n += ReadVector(mesh.vertices, at + 12);
        }
        D3DXVECTOR3 face;
        const D3DXVECTOR3 e1 = p[1] - p[0], e2 = p[2] - p[0];
        D3DXVec3Cross(&face, &e1, &e2);
        // Faces whose cross product is shorter than 1e-3 are degenerate and skipped. A face counts
        // as backward when it runs counter-clockwise seen from its normals' side: (0,0,0),
        // (1,0,0), (0,1,0) with normals (0,0,1) give the cross product (0,0,1), a positive dot
        // product and one backward triangle.
        if (D3DXVec3Length(&face) > 1e-3f && D3DXVec3Dot(&face, &n) > 0)
            ++backward;
    }
    return backward;
}

void CheckMesh(const ScenePack::Scene& pack, const std::string& object, const ScenePack::Mesh& record,
               Problems& problems)
{
    // Anything ReadPackMesh logs is reported as a problem of this mesh.
    const size_t logged = g_Log.GetText().size();
    const PackMeshData mesh = ReadPackMesh(record, object);
    if (g_Log.GetText().size() != logged)
        problems.push_back(object + ": reading its mesh logs " + g_Log.GetText().substr(logged));
    // Only these two vertex formats pass; the foliage and waterfall checks further ask for 0x212.
    if (record.vertexformat() != 0x212 && record.vertexformat() != 0x112)
        problems.push_back(
            Format("%s: vertex format 0x%X is not one of the scene's", object.c_str(), record.vertexformat()));
    // The vertex bytes must be the vertex count times the stride, with nothing over and nothing
    // short.
    if (record.vertices().size() != size_t(record.numvertices()) * mesh.vertexSize)
        problems.push_back(object + ": the vertex data does not hold its vertices exactly");
    // Each index takes two bytes, and the count must divide into whole triangles that the read
    // mesh also holds.
    if (record.numindices() % 3 != 0 || record.indices().size() != size_t(record.numindices()) * 2 ||
        mesh.triangleCount * 3 != UINT(record.numindices()))
        problems.push_back(object + ": the indices are not whole triangles of its vertices");
    if (!FindMaterial(pack, record.materialname()))
        problems.push_back(object + ": its material \"" + record.materialname() + "\" is not in the pack");
    const int backward = BackwardTriangles(mesh);
    if (backward > 0)
        problems.push_back(Format("%s: %d of %u triangles face away from their normals", object.c_str(), backward,
                                  mesh.triangleCount));
}

void CheckMaterials(const ScenePack::Scene& pack, Problems& problems)
{
    // Images by name; of two images with one name the later one is the one found.
    std::map<std::string, const ScenePack::TextureImage*> images;
    for (const ScenePack::TextureImage& image : pack.textureimage())
        images[image.name()] = &image;
    std::set<std::string> used;
    for (const ScenePack::Material& material : pack.material())
        for (const ScenePack::TextureMap& map : material.texturemap()) {
            const std::string where = "material " + material.name() + ", map " + map.typename_();
            // An unknown map type is reported, but its textures are still looked up and counted as
            // used.
            if (!kPackMaps.count(map.typename_()))
                problems.push_back(where + ": not a map the scene loads from packs");
            if (map.texture_size() == 0)
                problems.push_back(where + ": no texture");
            // Each texture of a map is checked; decoding returns nonzero on failure, and a decoded
            // image must match the size the map records.
            for (const std::string& name : map.texture()) {
                used.insert(name);
                const auto image = images.find(name);
                if (image == images.end()) {
                    problems.push_back(where + ": the pack has no image \"" + name + "\"");
                    continue;
                }
                const std::string& data = image->second->data();
                Platform::SImageFile file;
                if (Platform::DecodeImageFile(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &file) != 0)
                    problems.push_back(where + ": its image \"" + name + "\" does not decode");
                else if (int(file.info.Width) != map.width() || int(file.info.Height) != map.height())
                    problems.push_back(where + ": its size differs from its image's");
            }
        }
    // Images named by no map of any material are reported.
    for (const ScenePack::TextureImage& image : pack.textureimage())
        if (!used.count(image.name()))
            problems.push_back("image " + image.name() + ": no map uses it");
}

void CheckObjects(const ScenePack::Scene& pack, Problems& problems)
{
    // Names must be unique across geometry objects, lights and cameras together.
    std::set<std::string> names;
    std::vector<const ScenePack::ObjectProperties*> objects;
    for (const ScenePack::GeomObject& object : pack.geomobject())
        objects.push_back(&object.object());
    for (const ScenePack::Light& light : pack.light())
        objects.push_back(&light.object());
    for (const ScenePack::Camera& camera : pack.camera())
        objects.push_back(&camera.object());
    for (const ScenePack::ObjectProperties* object : objects) {
        if (!names.insert(object->name()).second)
            problems.push_back(object->name() + ": the name is used twice");
        if (object->matrixframe_size() == 0)
            problems.push_back(object->name() + ": no matrix frame");
        // Key times must rise strictly: starting at -1 lets a first key at time 0 pass, while keys
        // at 0, 40, 40 report the third.
        int last = -1;
        for (const ScenePack::MatrixFrame& frame : object->matrixframe()) {
            if (frame.matrix().values_size() != 16)
                problems.push_back(object->name() + ": a matrix without sixteen values");
            if (frame.time() <= last)
                problems.push_back(object->name() + ": key times do not ascend");
            last = frame.time();
        }
        // The end of the animation must equal the time of the last key.
        if (object->matrixframe_size() > 0 && object->animtimeend() != last)
            problems.push_back(object->name() + ": the animation does not end at its last key");
    }
    // Mesh checks cover each object's first mesh frame.
    for (const ScenePack::GeomObject& object : pack.geomobject())
        if (object.meshframe_size() > 0)
            for (const ScenePack::Mesh& mesh : object.meshframe(0).mesh())
                CheckMesh(pack, object.object().name(), mesh, problems);
    for (const ScenePack::Camera& camera : pack.camera()) {
        ProjectionValues values;
        if (!ReadProjection(MatrixFromRecord(camera.projectionmatrix()), &values))
            problems.push_back(camera.object().name() + ": its projection cannot be read");
    }
}

void CheckPack(const SContent& content, const std::string& name, Problems& problems)
{
    const auto pack = content.packs.find(name);
    // An absent or null pack gives one problem and no further checks.
    if (pack == content.packs.end() || !pack->second) {
        problems.push_back(name + ": cannot be opened");
        return;
    }
    const auto messages = content.parseMessages.find(name);
    if (messages != content.parseMessages.end() && !messages->second.empty())
        problems.push_back(name + ": parsing it logs " + messages->second);
    // Problems go into a list of their own first, so that each is prefixed with the pack's name.
    Problems own;
    CheckObjects(*pack->second, own);
    CheckMaterials(*pack->second, own);
    for (const std::string& problem : own)
        problems.push_back(name + ": " + problem);
}

// A geometry object of exactly this name with meshes whose first material's map set, changed as the
// viewer changes it, is `maps`.
void ExpectObject(const ScenePack::Scene& pack, const std::string& name, Problems& problems,
                  const std::set<std::string>& removed = {}, const std::set<std::string>& added = {},
                  const std::set<std::string>* maps = nullptr)
{
    const ScenePack::GeomObject* object = FindGeom(pack, name);
    if (!object || !HasMeshes(*object)) {
        problems.push_back(std::string(kMainPack) + ": no geometry object \"" + name + "\" with meshes");
        return;
    }
    // Without a map set only the object's presence and meshes are checked.
    if (!maps)
        return;
    const ScenePack::Material* material = FirstMaterial(pack, *object);
    // A mesh whose material is missing counts as having no maps.
    std::set<std::string> used = material ? EffectMaps(*material) : std::set<std::string>{};
    for (const std::string& map : removed)
        used.erase(map);
    used.insert(added.begin(), added.end());
    if (used != *maps)
        problems.push_back(name + ": its material's maps become " + Join(used) + " instead of " + Join(*maps));
}

// The picture of the map of this type of the object's first material, decoded; no surfaces when it is missing.
Platform::SImageFile MapPicture(const ScenePack::Scene& pack, const ScenePack::GeomObject& object,
                                const std::string& typeName)
{
    Platform::SImageFile file;
    const ScenePack::Material* material = FirstMaterial(pack, object);
    if (!material)
        return file;
    for (const ScenePack::TextureMap& map : material->texturemap())
        for (const ScenePack::TextureImage& image : pack.textureimage())
            if (map.typename_() == typeName && map.texture_size() > 0 && image.name() == map.texture(0)) {
                const std::string& data = image.data();
                if (Platform::DecodeImageFile(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &file) != 0)
                    file.surfaces.clear();
                return file;
            }
    return file;
}

// A sun ray is a shaft of light: it reaches from its foot in the ground to 20 m above it, over the trees
// around the pond, and its picture is the sunlight's warm white, faint, fading out at both ends.
void CheckSunRay(const ScenePack::Scene& pack, const ScenePack::GeomObject& ray, Problems& problems)
{
    const std::string& name = ray.object().name();
    const D3DXMATRIX world = MatrixFromRecord(ray.object().matrixframe(0).matrix());
    const PackMeshData mesh = ReadPackMesh(ray.meshframe(0).mesh(0), name);
    float low = 0, high = 0;  // heights above the foot
    for (UINT vertex = 0; vertex < mesh.vertexCount; ++vertex) {
        const D3DXVECTOR3 p = ReadVector(mesh.vertices, size_t(vertex) * mesh.vertexSize);
        // The height above the foot is the vertex's world z offset: its local position dotted with
        // the matrix's third column, leaving the translation out.
        const float height = p.x * world._13 + p.y * world._23 + p.z * world._33;
        low = vertex == 0 ? height : std::min(low, height);
        high = vertex == 0 ? height : std::max(high, height);
    }
    // At 100 units a metre, 2000 is 20 m: the lowest vertex must reach the foot or below, and the
    // highest at least 2000 above it; a ray spanning 0 to 2500 passes.
    if (low > 0 || high < 2000)
        problems.push_back(Format("%s: a sun ray reaching from %.0f to %.0f above its foot, not from the ground to "
                                  "20 m above it",
                                  name.c_str(), low, high));

    const Platform::SImageFile picture = MapPicture(pack, ray, "DiffuseAlpha");
    if (picture.surfaces.empty())
        return;  // the material check reports it
    const Platform::SImageSurface& surface = picture.surfaces[0];
    int brightest = 0, ends = 0, tinted = 0;
    for (UINT y = 0; y < surface.height; ++y)
        for (UINT x = 0; x < surface.width; ++x) {
            // Texels are read as four bytes, blue, green, red and alpha, with rows pitch bytes
            // apart.
            const uint8_t* bgra = &surface.bytes[y * surface.pitch + x * 4];
            brightest = std::max<int>(brightest, bgra[3]);
            if (y == 0 || y + 1 == surface.height)
                ends = std::max<int>(ends, bgra[3]);
            // A visible texel is tinted when its weakest colour channel is under three quarters of
            // its strongest: (255, 255, 200) passes, as 800 is not under 765, while (255, 255,
            // 180) does not, as 720 is.
            if (bgra[3] > 0 && 4 * std::min({bgra[0], bgra[1], bgra[2]}) < 3 * std::max({bgra[0], bgra[1], bgra[2]}))
                ++tinted;
        }
    // The picture passes with alpha at most 128 anywhere, at most 4 in the top and bottom rows,
    // and no tinted texel.
    if (brightest > 128 || ends > 4 || tinted > 0)
        problems.push_back(Format("%s: a sun ray's picture up to %d/255 opaque, %d/255 at its ends, with %d "
                                  "tinted texels, not faint warm white light fading out at both ends",
                                  name.c_str(), brightest, ends, tinted));
}

void CheckMainScene(const ScenePack::Scene& pack, Problems& problems)
{
    const std::set<std::string> waterfall = {"Projection", "Environment", "EnvironmentAlpha", "Bump"};
    const std::set<std::string> foam = {"Diffuse", "Alpha", "Projection", "Light"};
    const std::set<std::string> foam2 = {"Diffuse", "Alpha", "Light"};
    ExpectObject(pack, "Water01", problems);
    // After removing Diffuse and adding the waterfall set, the result equals that set exactly when
    // the material's effect maps hold nothing beyond Diffuse and the four waterfall maps.
    ExpectObject(pack, "Waterfall01", problems, {"Diffuse"}, waterfall, &waterfall);
    // Projection is added, so the material itself must give Diffuse, Alpha and Light, may give
    // Projection, and nothing else.
    ExpectObject(pack, "WaterfallFoam01", problems, {}, {"Projection"}, &foam);
    // Nothing is changed: the effect maps must be exactly Diffuse, Alpha and Light.
    ExpectObject(pack, "WaterfallFoam02", problems, {}, {}, &foam2);
    ExpectObject(pack, "Grass_Surface01", problems);
    ExpectObject(pack, "Grass_Sample01", problems);
    for (const char* expression : {"Stonewall01", "Stone_wall02", "bb_Ray\\d+"})
        if (Matching(pack, expression).empty())
            problems.push_back(std::string(kMainPack) + ": nothing matches \"" + expression + "\"");
    // Each foliage object must exist, with meshes whose first mesh has format 0x212.
    for (const char* name : kFoliage) {
        const ScenePack::GeomObject* object = FindGeom(pack, name);
        if (!object || !HasMeshes(*object) || object->meshframe(0).mesh(0).vertexformat() != 0x212)
            problems.push_back(std::string("foliage ") + name + ": missing, or not of the leaves' vertex layout");
    }
    // The waterfall's effects read a position, a normal and two coordinate sets.
    for (const char* name : {"Waterfall01", "WaterfallFoam01", "WaterfallFoam02"}) {
        const ScenePack::GeomObject* object = FindGeom(pack, name);
        // A missing waterfall object is not reported here; the ExpectObject calls above report it.
        if (object && HasMeshes(*object) && object->meshframe(0).mesh(0).vertexformat() != 0x212)
            problems.push_back(std::string(name) + ": not of the vertex layout its effect reads");
    }
    // The lamp stands in the lantern, whose light it is.
    const ScenePack::GeomObject* lantern = FindGeom(pack, "Lanterns01");
    for (const ScenePack::Light& light : pack.light()) {
        const D3DXVECTOR3 apart = lantern ? Position(light.object()) - Position(lantern->object()) : D3DXVECTOR3();
        // Only lights named Omni001 are tested, by the distance between start positions. With no
        // such light nothing is reported, and without the lantern each such light is reported.
        if (light.object().name() == "Omni001" && (!lantern || D3DXVec3Length(&apart) > light.range()))
            problems.push_back("the lamp Omni001 does not reach the lantern Lanterns01");
    }
    // Sun rays change the opacity of their diffuse-alpha map; grass copies its sample's single mesh.
    for (const ScenePack::GeomObject* ray : Matching(pack, "bb_Ray\\d+"))
        if (!HasMap(FirstMaterial(pack, *ray), "DiffuseAlpha"))
            problems.push_back(ray->object().name() + ": a sun ray's material needs a diffuse map with alpha");
        else
            CheckSunRay(pack, *ray, problems);
    // Every object matching the sample pattern needs exactly one mesh in its first frame.
    for (const ScenePack::GeomObject* sample : Matching(pack, "Grass_Sample\\d+"))
        if (!HasMeshes(*sample) || sample->meshframe(0).mesh_size() != 1 ||
            !HasMap(FirstMaterial(pack, *sample), "DiffuseAlpha"))
            problems.push_back(sample->object().name() + ": a grass sample needs one mesh with a diffuse-alpha map");

    const ScenePack::GeomObject* meter1 = FindGeom(pack, "Dummy_meter01");
    const ScenePack::GeomObject* meter2 = FindGeom(pack, "Dummy_meter02");
    if (!meter1 || !meter2)
        problems.push_back("the metre markers Dummy_meter01 and Dummy_meter02 are missing");
    else {
        const D3DXVECTOR3 apart = Position(meter1->object()) - Position(meter2->object());
        // The start positions must lie 100 units apart, within 0.01.
        if (std::fabs(D3DXVec3Length(&apart) - 100) > 0.01f)
            problems.push_back("the metre markers are not 100 units (one metre in centimetres) apart");
    }

    // Camera groups follow one another; an empty group between two would hold the last shot frozen.
    std::set<int> groups;
    for (const ScenePack::Camera& camera : pack.camera()) {
        const std::optional<TCameraName> name = ParseCameraName(camera.object().name());
        if (!name || name->group < 1)
            problems.push_back(camera.object().name() + ": not a camera name the camera selection takes");
        else
            groups.insert(name->group);
    }
    // Groups are distinct positive numbers, so their count equals the largest only when they run 1
    // to N: {1, 2, 3} passes, while {1, 2, 4} has three groups with 4 the largest and is reported.
    if (groups.empty() || int(groups.size()) != *groups.rbegin())
        problems.push_back("the camera groups are not numbered 1, 2, 3 ... without a gap");
}

void CheckNameLists(const SContent& content, const ScenePack::Scene& pack, Problems& problems)
{
    // Each list must be present, and each line other than a bracketed group header must match some
    // geometry object; Lines drops empty lines, so line[0] always exists.
    for (const char* list : {"Leaves.txt", "UnderwaterObjects.txt", "AbovewaterObjects.txt", "SpecularOccluders.txt"}) {
        const auto file = content.files.find(list);
        if (file == content.files.end()) {
            problems.push_back(std::string(list) + ": missing");
            continue;
        }
        for (const std::string& line : Lines(file->second))
            if (line[0] != '[' && Matching(pack, line).empty())
                problems.push_back(std::string(list) + ": \"" + line + "\" matches no geometry object");
    }
    const auto leaves = content.files.find("Leaves.txt");
    if (leaves != content.files.end()) {
        const std::vector<std::string> lines = Lines(leaves->second);
        const std::vector<std::string> expected = [] {
            std::vector<std::string> names{"[Tree]"};
            names.insert(names.end(), std::begin(kFoliage), std::end(kFoliage));
            return names;
        }();
        // Leaves.txt must be exactly the [Tree] header followed by the foliage names in kFoliage
        // order, with no other lines.
        if (lines != expected)
            problems.push_back("Leaves.txt: not the group [Tree] with the sixteen foliage names in order");
    }
}

// The water shows the bed under it wherever it is open: every object there is on its under-water list.
void CheckWaterShowsBed(const SContent& content, const ScenePack::Scene& pack, Problems& problems)
{
    const auto list = content.files.find("UnderwaterObjects.txt");
    const ScenePack::GeomObject* water = FindGeom(pack, "Water01");
    // Without the list or the water this check is skipped; CheckNameLists and CheckMainScene
    // report those.
    if (list == content.files.end() || !water)
        return;
    std::set<std::string> shown;
    // Each line's matches join the shown set, with bracketed headers also tried as patterns.
    for (const std::string& line : Lines(list->second))
        for (const ScenePack::GeomObject* object : Matching(pack, line))
            shown.insert(object->object().name());
    // Runs with the default step of 25 units.
    for (const std::string& problem : CheckPondBed(pack, *water, shown))
        problems.push_back("UnderwaterObjects.txt: " + problem);
}

void CheckLooseImages(const SContent& content, Problems& problems)
{
    // The environment map must decode to six faces, as a cube map has, and the others to one.
    const std::pair<const char*, UINT> images[] = {
        {"Environment.dds", 6}, {"Bump.dds", 1}, {"Grass_Surface01_01.jpg", 1}};
    for (const auto& [name, faces] : images) {
        const auto file = content.files.find(name);
        Platform::SImageFile image;
        if (file == content.files.end() ||
            Platform::DecodeImageFile(reinterpret_cast<const uint8_t*>(file->second.data()), file->second.size(),
                                      &image) != 0 ||
            image.faces != faces)
            problems.push_back(std::string(name) + ": missing or not the picture the scene expects");
    }
}

}  // namespace

std::vector<std::string> Check(const SContent& content)
{
    Problems problems;
    CheckPack(content, kMainPack, problems);
    // Each sky pack gets the pack checks and must hold a Skybox01 with meshes.
    for (const char* sky : kSkyPacks) {
        CheckPack(content, sky, problems);
        const auto pack = content.packs.find(sky);
        if (pack != content.packs.end() && pack->second) {
            const ScenePack::GeomObject* box = FindGeom(*pack->second, "Skybox01");
            if (!box || !HasMeshes(*box))
                problems.push_back(std::string(sky) + ": no geometry object \"Skybox01\" with meshes");
        }
    }
    const auto main = content.packs.find(kMainPack);
    // Checks that read the main pack run only when it is there and not null.
    if (main != content.packs.end() && main->second) {
        CheckMainScene(*main->second, problems);
        CheckNameLists(content, *main->second, problems);
        CheckWaterShowsBed(content, *main->second, problems);
    }
    CheckLooseImages(content, problems);
    // The surface counts as a problem when it failed to load or logged anything; the message gives
    // the grid it was tried with, zero by zero when the tuning gave none.
    if (!content.surfaceLoads || !content.surfaceMessages.empty()) {
        const SSurfaceCells& cells = content.surfaceCells;
        problems.push_back(std::string(kGrassSurfaceFile) + ": does not load for " + kGrassSurface + " on " +
                           std::to_string(cells.x) + " x " + std::to_string(cells.y) + " cells without messages " +
                           content.surfaceMessages);
    }
    return problems;
}

}  // namespace SceneContent
