// What the meshes of a loaded geometry object are built from: the bytes of one mesh as they were stored,
// with its counts, material name and bone palette, and the mesh frames of an object that morphs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Platform/D3D9/D3D9.h"

// One entry of a skinned mesh's bone palette.
struct MeshBone {
    std::string name;
    uint8_t paletteIndex = 0;
};

// One mesh as it was stored. The counts are taken as given and checked against the bytes by whoever builds
// from them; the bytes are only read while the mesh is built.
struct MeshDescription {
    std::string materialName;
    DWORD vertexFormat = 0;
    int32_t vertexCount = 0;
    std::span<const uint8_t> vertices;
    int32_t indexCount = 0;
    std::span<const uint8_t> indices;  // little-endian 16-bit, a triangle list
    std::vector<MeshBone> bones;
};

// The meshes of one morph frame and its time in milliseconds.
struct MeshFrameDescription {
    int32_t timeMs = 0;
    std::vector<MeshDescription> meshes;
};

// Meshes reach their vertices through 16-bit indices: a mesh of more than 65,535 vertices is logged, and
// read all the same, by every reader of stored meshes.
void LogVerticesPastIndexRange(int32_t vertexCount, const std::string& objectName);
