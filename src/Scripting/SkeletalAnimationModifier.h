// Skinning on the processor. Once, the modifier binds the bones named by a geometry object's meshes to
// scene objects and turns every vertex into a skin record in world space; every frame it builds a matrix
// palette from the bone objects' world matrices and blends each vertex by up to four weighted bones with
// SSE arithmetic, writing positions, normals and texture coordinates (and the tangent frame, where the
// mesh has one) into the mesh's buffers. Meshes to skin have positions, normals and one to three
// two-float texture sets; a mesh with two sets gets a buffer with three, so that every written vertex
// matches its buffer. The animation controller attaches one per skinned object. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/D3DX/D3DXMath.h"
#include "Scene/Model/ObjectModifier.h"
#include "Utils/Timer.h"

class GeomObject;
class Mesh;
class Object;
class Scene;

// Bone indices run from 0 to 254; 255 marks an unused influence.
constexpr int kMaxSkinBones = 255;
constexpr uint8_t kNoBone = 255;

// One vertex ready for blending, in world space; the four-float fields are 16-byte aligned.
struct alignas(16) SkinVertex {
    float position[4];  // x, y, z, 1
    float normal[4];    // x, y, z, 0
    float weights[4];
    float texture0[2];
    int32_t influenceCount;  // bone indices that are not kNoBone
    uint8_t bones[4];
    float texture12[4];  // texture sets 1 and 2, written only for meshes with more than one set
};

// Where the parts of a vertex of a flexible vertex format lie.
struct FvfVertexLayout {
    explicit FvfVertexLayout(DWORD fvf, const void* data = nullptr);

    const uint8_t* Vertex(uint32_t i) const { return data + size_t(i) * size; }
    const float* Position(uint32_t i) const { return reinterpret_cast<const float*>(Vertex(i)); }
    const float* Normal(uint32_t i) const { return reinterpret_cast<const float*>(Vertex(i) + normalOffset); }
    const float* Texture(uint32_t i, int set) const
    {
        return reinterpret_cast<const float*>(Vertex(i) + textureOffset[set]);
    }

    const uint8_t* data;
    DWORD format;
    uint32_t size;
    bool hasPosition, hasNormal, hasDiffuse, hasSpecular;
    uint32_t normalOffset, diffuseOffset, specularOffset;
    uint32_t textureOffset[8];
    int textureSets;
    int textureFloats[8];
};

// Blends `count` records into `destination` (position, normal, texture set 0 and, with `longRecords`,
// sets 1 and 2), one vertex every `destinationStride` bytes.
void SkinVertices(uint32_t count, const SkinVertex* records, bool longRecords, uint8_t* destination,
                  uint32_t destinationStride, const D3DXMATRIX* palette);
// The same, and the two tangent-frame vectors of each vertex (`tangents`, two per vertex) into the
// tangent stream (32 bytes a vertex).
void SkinVerticesWithTangents(uint32_t count, const SkinVertex* records, bool longRecords, uint8_t* destination,
                              uint32_t destinationStride, const D3DXMATRIX* palette, const D3DXVECTOR4* tangents,
                              uint8_t* tangentStream);

class SkeletalAnimationModifierSSE : public ObjectModifier {
public:
    explicit SkeletalAnimationModifierSSE(Scene* scene);

    void Apply(Object* object, const SceneView* view) override;
    std::string GetName() const override { return "SkeletalAnimationModifierSSE"; }

    void Setup(GeomObject* object);
    // Binds one bone by hand, with the checks of the binding by name.
    void AddBone(Object* bone, int index);

    void SetActive(bool active) { m_active = active; }
    bool IsActive() const { return m_active; }
    // Switches every skinning modifier on or off; objects keep their last skinned vertices.
    static void SetEnabled(bool enabled);
    static bool IsEnabled();

    int GetBoneCount() const { return m_boneCount; }
    const D3DXMATRIX& GetPaletteEntry(int index) const { return m_palette[size_t(index)]; }

private:
    struct Bone {
        D3DXMATRIX inverseBind;
        Object* object = nullptr;
    };
    struct MeshRecord {
        Mesh* mesh;
        std::vector<SkinVertex> vertices;
        std::vector<D3DXVECTOR4> tangents;  // two per vertex; empty without a tangent stream
        bool longRecords;
    };

    void SetupMesh(GeomObject* object, uint32_t k, const D3DXMATRIX& world, const D3DXMATRIX& normals);
    void BindBones(GeomObject* object);
    // Before the first set-up, and again when a mesh's vertex count changed.
    bool NeedsSetup() const;

    std::vector<MeshRecord> m_meshes;
    std::vector<Bone> m_bones;
    std::vector<D3DXMATRIX> m_palette;
    int m_boneCount = 0;
    bool m_setUp = false;
    Scene* m_scene;
    bool m_active = true;
    CLocalTimer m_timer;
};
