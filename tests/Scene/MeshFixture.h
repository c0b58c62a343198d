// Meshes over a recording device: a scene with effect files in memory, an owner object, and builders of
// mesh records from vertex values and indices.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Effects/EffectManager.h"
#include "Effects/Material.h"
#include "Graphics/DebugOverlay/DebugInfo.h"
#include "Graphics/NormalizationCubeMap.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Mesh.h"
#include "Scene/Model/Scene.h"
#include "Scene/Pack/Scene.pb.h"
#include "Scene/Pack/ScenePackObjects.h"
#include "Support/EffectStorage.h"
#include "Support/ImageFiles.h"
#include "Support/RecordingDeviceFixture.h"
#include "Utils/Storage.h"

namespace SceneTest {

constexpr DWORD kFvf212 = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2;                                 // 40 bytes
constexpr DWORD kFvf112 = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;                                 // 32 bytes
constexpr DWORD kSkinnedFvf = D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1;  // 48 bytes

inline std::string FloatBytes(const std::vector<float>& values)
{
    std::string bytes(values.size() * sizeof(float), '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

inline std::string IndexBytes(const std::vector<uint16_t>& indices)
{
    std::string bytes;
    for (uint16_t index : indices) {
        bytes.push_back(char(index & 0xFF));
        bytes.push_back(char(index >> 8));
    }
    return bytes;
}

// A record whose counts follow the data given.
inline ScenePack::Mesh MeshRecord(DWORD fvf, const std::vector<float>& vertexFloats,
                                  const std::vector<uint16_t>& indices, const std::string& material = "Stone")
{
    ScenePack::Mesh record;
    record.set_materialname(material);
    record.set_vertexformat(int32_t(fvf));
    const UINT stride = D3DXGetFVFVertexSize(fvf);
    record.set_vertices(FloatBytes(vertexFloats));
    record.set_numvertices(int32_t(record.vertices().size() / stride));
    record.set_numindices(int32_t(indices.size()));
    record.set_indices(IndexBytes(indices));
    return record;
}

// A 0x212 vertex at a position; the normal points up and both texture sets carry the position's x and y.
inline void AddVertex212(std::vector<float>& floats, float x, float y, float z, float nx = 0, float ny = 0,
                         float nz = 1)
{
    floats.insert(floats.end(), {x, y, z, nx, ny, nz, x, y, x, y});
}

// One triangle at the origin.
inline ScenePack::Mesh TriangleRecord(const std::string& material = "Stone")
{
    std::vector<float> floats;
    AddVertex212(floats, 0, 0, 0);
    AddVertex212(floats, 1, 0, 0);
    AddVertex212(floats, 0, 1, 0);
    return MeshRecord(kFvf212, floats, {0, 1, 2}, material);
}

// A grid of (n + 1) x (n + 1) vertices in the z = 0 plane with two triangles per cell, listed column by
// column so that a vertex-cache optimiser has something to reorder.
inline ScenePack::Mesh GridRecord(int n)
{
    std::vector<float> floats;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            AddVertex212(floats, float(x), float(y), 0);
    std::vector<uint16_t> indices;
    for (int x = 0; x < n; ++x) {
        for (int y = 0; y < n; ++y) {
            const uint16_t a = uint16_t(y * (n + 1) + x);
            const uint16_t b = uint16_t(a + 1);
            const uint16_t c = uint16_t(a + n + 1);
            const uint16_t d = uint16_t(c + 1);
            indices.insert(indices.end(), {a, b, c, b, d, c});
        }
    }
    return MeshRecord(kFvf212, floats, indices);
}

struct SkinnedVertex {
    D3DXVECTOR3 position;
    std::array<float, 3> weights;
    std::array<uint8_t, 4> bones;
};

// Skinned vertices with the normal up and `sets` texture sets holding the position's x and y, as a pack
// record with the bone list given as (name, palette index).
inline ScenePack::Mesh SkinnedRecord(const std::vector<SkinnedVertex>& vertices,
                                     const std::vector<std::pair<std::string, int>>& bones, int sets = 1)
{
    std::vector<float> floats;
    for (const SkinnedVertex& v : vertices) {
        floats.insert(floats.end(), {v.position.x, v.position.y, v.position.z});
        floats.insert(floats.end(), v.weights.begin(), v.weights.end());
        float packed;
        std::memcpy(&packed, v.bones.data(), sizeof(packed));
        floats.insert(floats.end(), {packed, 0, 0, 1});
        for (int set = 0; set < sets; ++set)
            floats.insert(floats.end(), {v.position.x, v.position.y});
    }
    std::vector<uint16_t> indices;
    for (uint16_t i = 0; i < vertices.size(); ++i)
        indices.push_back(i);
    const DWORD fvf = D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | (DWORD(sets) << D3DFVF_TEXCOUNT_SHIFT);
    ScenePack::Mesh record = MeshRecord(fvf, floats, indices);
    for (const auto& [name, index] : bones) {
        ScenePack::Bone* bone = record.add_bone();
        bone->set_name(name);
        bone->set_index(index);
    }
    return record;
}

class MeshFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_device = TestSupport::InstallRecordingDevice();
        ASSERT_NE(m_device, nullptr);
        EffectManager::ReleaseInstance();
        Storage::CMainStorage::GetInstance()->AddStorage(&storage, true);
        scene = std::make_unique<Scene>(m_device);
        owner = std::make_unique<GeomObject>("Rock");
        m_image = TestSupport::MakeBmp(4, 4, 0x808080);
        images["d.bmp"] = TextureData{m_image.data(), static_cast<UINT>(m_image.size())};
    }
    void TearDown() override
    {
        for (Mesh* mesh : m_meshes)
            delete mesh;
        m_meshes.clear();
        scene.reset();
        for (DWORD stage = 0; stage < 8; ++stage)
            m_device->SetTexture(stage, nullptr);
        m_device->SetIndices(nullptr);
        for (UINT stream = 0; stream < 3; ++stream)
            m_device->SetStreamSource(stream, nullptr, 0, 0);
        m_device->SetVertexShader(nullptr);
        m_device->SetPixelShader(nullptr);
        m_device->SetVertexDeclaration(nullptr);
        EffectManager::ReleaseInstance();
        Storage::CMainStorage::GetInstance()->RemoveStorage(&storage);
        ReleaseNormalizationCubeMap();
        CDebugInfo::DestroyInstance();
        Mesh::SetDeviceStateDumper(nullptr);
        TestSupport::DestroyManagers();
        TestSupport::ExpectReleased(m_device);
    }

    // A mesh of the owner that the fixture deletes.
    Mesh* Build(const ScenePack::Mesh& record, uint32_t meshIndex = 0, bool optimize = false)
    {
        return Keep(new Mesh(ToMeshDescription(record), scene.get(), owner.get(), meshIndex, optimize));
    }
    Mesh* Keep(Mesh* mesh)
    {
        m_meshes.push_back(mesh);
        return mesh;
    }

    // A material of the scene with the maps named (pack map names, each with the fixture's image).
    Material* AddMaterial(const std::string& name, const std::vector<std::pair<std::string, int>>& maps = {})
    {
        MaterialRecord record;
        record.name = name;
        record.diffuse = {1, 1, 1, 1};
        record.ambient = {1, 1, 1, 1};
        for (const auto& [mapName, channel] : maps) {
            TextureMapSource source;
            source.texCoordChannel = channel;
            source.images = {"d.bmp"};
            record.textureMaps.emplace_back(mapName, source);
        }
        auto* material = new Material(record, images, scene.get());
        scene->AddMaterial(name, material);
        return material;
    }

    // An effect file with one technique of `passes` passes, chosen by every material.
    void AddEffect(const std::string& technique, int passes, const std::string& passBody = "")
    {
        std::string text = "<Effect><Name>BasicPlain</Name><Condition/><Technique><Name>" + technique + "</Name>";
        for (int pass = 0; pass < passes; ++pass)
            text += "<Pass>" + passBody + "</Pass>";
        storage.files["PLAIN.XML"] = text + "</Technique></Effect>";
    }

    Platform::CRecordingDevice* m_device = nullptr;
    TestSupport::EffectStorage storage;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<GeomObject> owner;
    TextureImageMap images;

private:
    std::vector<uint8_t> m_image;
    std::vector<Mesh*> m_meshes;
};

}  // namespace SceneTest
