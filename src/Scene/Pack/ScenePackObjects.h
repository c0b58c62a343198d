// What the scene makes of the pack records of objects, meshes, lights and cameras: the model's objects built
// from them, vertex data with the blend data of skinned meshes split off, and Direct3D lights.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DX.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Light.h"
#include "Scene/Model/MeshDescription.h"
#include "Scene/Model/Object.h"
#include "Scene/Pack/Scene.pb.h"

class Scene;

// The record's name, parent name, animation span and key frames.
ObjectDescription ToObjectDescription(const ScenePack::ObjectProperties& record);

// The record's counts, material name and bones as they stand; the description points into the record's
// bytes, so the record must outlive its use.
MeshDescription ToMeshDescription(const ScenePack::Mesh& record);

// The model's objects of pack records. A geometry object's meshes take their materials from `scene` (which
// may be null) and are not registered with it.
std::unique_ptr<GeomObject> CreatePackGeomObject(const ScenePack::GeomObject& record, Scene* scene);
std::unique_ptr<Light> CreatePackLight(const ScenePack::Light& record);
std::unique_ptr<Camera> CreatePackCamera(const ScenePack::Camera& record);

// A mesh record's data as the mesh keeps it.
struct PackMeshData {
    DWORD vertexFormat = 0;  // without the blend part for skinned meshes
    UINT vertexSize = 0;     // bytes of one vertex in `vertices`
    UINT vertexCount = 0;
    std::vector<uint8_t> vertices;
    // Skinned meshes: per vertex three float weights and four 8-bit bone palette indices (16 bytes).
    std::vector<uint8_t> blendData;
    std::vector<uint16_t> indices;  // a triangle list
    UINT triangleCount = 0;
    // Skinned meshes: the palette, as (bone object name, palette entry).
    std::vector<std::pair<std::string, uint8_t>> bones;
    bool skinned = false;
};

// Bytes of blend data that a skinned vertex carries after its position.
constexpr UINT kBlendDataSize = 16;

// Reads a mesh record of the object `objectName`. Only whole vertices that the record holds are taken, and
// triangles that reach past them are left out. A mesh of more than 65,535 vertices is logged and read all
// the same.
PackMeshData ReadPackMesh(const ScenePack::Mesh& record, const std::string& objectName);

// The light's Direct3D values apart from its position and direction, which follow its node. A type that is
// not one of the enumeration reads as a point light.
D3DLIGHT9 LightFromRecord(const ScenePack::Light& record);
