// Writes scene packs the way the program's own packs are written: one serialised ScenePack::Scene,
// fields in ascending number, matrices unpacked with sixteen values, top-level objects under the parent
// name "Scene Root" (which names no object), and the optional fields that readers rely on always present.
// Used by the tests and the content tool; the program itself only reads packs.
#pragma once

#include <string>

#include "Platform/D3DX/D3DX.h"
#include "Scene/Pack/Scene.pb.h"

namespace ScenePackWriter {

// The parent name of top-level objects.
inline constexpr const char* kTopLevelParent = "Scene Root";

void SetColor(ScenePack::Color* color, float r, float g, float b, float a);
// The sixteen values _11 .. _44, row after row.
void SetMatrix(ScenePack::Matrix* record, const D3DXMATRIX& matrix);

// A static object: one matrix frame at time 0 and an animation of length 0.
void SetObject(ScenePack::ObjectProperties* object, const std::string& name, const D3DXMATRIX& matrix,
               const std::string& parentName = kTopLevelParent);
// Appends a key at `timeMs`, which must lie after the last key; the animation then ends there.
void AddMatrixFrame(ScenePack::ObjectProperties* object, int timeMs, const D3DXMATRIX& matrix);

ScenePack::TextureImage* AddImage(ScenePack::Scene* scene, const std::string& name, const std::string& data);
// A white material with no maps.
ScenePack::Material* AddMaterial(ScenePack::Scene* scene, const std::string& name);
// A map with the given images; its address modes, width and height are written as given.
ScenePack::TextureMap* AddTextureMap(ScenePack::Material* material, const std::string& typeName,
                                     std::initializer_list<std::string> textures, int width = 0, int height = 0);
// A geometry object without mesh frames (a plain node).
ScenePack::GeomObject* AddGeomObject(ScenePack::Scene* scene, const std::string& name, const D3DXMATRIX& matrix,
                                     const std::string& parentName = kTopLevelParent);
// A mesh in a new mesh frame at `timeMs`; vertex and index data as given, counts derived from them.
ScenePack::Mesh* AddMesh(ScenePack::GeomObject* object, int timeMs, const std::string& materialName, int vertexFormat,
                         int numVertices, const std::string& vertices, const std::string& indices);
// A further mesh in an existing mesh frame, for objects that carry several meshes (one per material).
ScenePack::Mesh* AddMesh(ScenePack::MeshFrame* frame, const std::string& materialName, int vertexFormat,
                         int numVertices, const std::string& vertices, const std::string& indices);
// A point light of range 800 with the attenuation factors 1, 0 and 0, white diffuse and specular colours
// and a black ambient colour.
ScenePack::Light* AddLight(ScenePack::Scene* scene, const std::string& name, const D3DXMATRIX& matrix,
                           ScenePack::Light::Type type = ScenePack::Light::POINT);
ScenePack::Camera* AddCamera(ScenePack::Scene* scene, const std::string& name, const D3DXMATRIX& matrix,
                             const D3DXMATRIX& projection);
void SetEnvironment(ScenePack::Scene* scene, float r, float g, float b, float a);

// The pack's bytes; empty when a required field is missing.
std::string Serialize(const ScenePack::Scene& scene);
// Writes the pack to a file; false when it cannot be serialised or written.
bool Write(const ScenePack::Scene& scene, const std::string& path);

}  // namespace ScenePackWriter
