// What the scene makes of the pack records of meshes, lights and cameras: vertex data with the blend data
// of skinned meshes split off, Direct3D lights, and the values a camera reads from its projection matrix.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DX.h"
#include "Scene/Scene.pb.h"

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

// Meshes reach their vertices through 16-bit indices: a record of more than 65,535 vertices is logged, and
// read all the same, by every reader of mesh records.
void LogVerticesPastIndexRange(const ScenePack::Mesh& record, const std::string& objectName);

// Reads a mesh record of the object `objectName`. Only whole vertices that the record holds are taken, and
// triangles that reach past them are left out. A mesh of more than 65,535 vertices is logged and read all
// the same.
PackMeshData ReadPackMesh(const ScenePack::Mesh& record, const std::string& objectName);

// The light's Direct3D values apart from its position and direction, which follow its node. A type that is
// not one of the enumeration reads as a point light.
D3DLIGHT9 LightFromRecord(const ScenePack::Light& record);

// What a camera takes from its projection matrix: perspective when _44 is not above 0, else orthographic.
struct ProjectionValues {
    bool orthographic = false;
    float aspect = 0;
    float fov = 0;  // vertical, in radians
    float nearPlane = 0;
    float farPlane = 0;
    float orthoWidth = 0;  // 0 for a perspective matrix
    float orthoHeight = 0;
};

// False, leaving `values` alone, for a matrix the values cannot be derived from (a zero _11, _22 or _33, a
// perspective _33 of 1, or results that are not finite).
bool ReadProjection(const D3DXMATRIX& projection, ProjectionValues* values);
