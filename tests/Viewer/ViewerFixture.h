// The viewer's scene steps over a recording device: packs and effect files in memory in the main storage,
// and builders of small packs whose objects carry one triangle each.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Effects/EffectManager.h"
#include "Graphics/NormalizationCubeMap.h"
#include "Scene/Model/Scene.h"
#include "Scene/PackWriter/ScenePackWriter.h"
#include "Support/EffectStorage.h"
#include "Support/HeadlessDrawing.h"
#include "Support/RecordingDeviceFixture.h"

namespace ViewerTest {

inline D3DXMATRIX Identity()
{
    D3DXMATRIX matrix;
    D3DXMatrixIdentity(&matrix);
    return matrix;
}

// A geometry object with one triangle drawn with `material` (added to the pack when new).
inline ScenePack::GeomObject* AddTriangleObject(ScenePack::Scene& pack, const std::string& name,
                                                const std::string& material = "Stone",
                                                const std::string& parent = ScenePackWriter::kTopLevelParent)
{
    bool known = false;
    for (const ScenePack::Material& record : pack.material())
        known = known || record.name() == material;
    if (!known)
        ScenePackWriter::AddMaterial(&pack, material);
    const float corners[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::string vertices(sizeof(corners), '\0');
    std::memcpy(vertices.data(), corners, sizeof(corners));
    const std::string indices("\0\0\1\0\2\0", 6);
    ScenePack::GeomObject* object = ScenePackWriter::AddGeomObject(&pack, name, Identity(), parent);
    ScenePackWriter::AddMesh(object, 0, material, D3DFVF_XYZ, 3, vertices, indices);
    return object;
}

class ViewerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = TestSupport::InstallRecordingDevice();
        ASSERT_NE(device, nullptr);
        EffectManager::ReleaseInstance();
        Storage::CMainStorage::GetInstance()->AddStorage(&storage, true);
        storage.files["PLAIN.XML"] = "<Effect><Name>BasicPlain</Name><Condition/><Technique><Name>Plain</Name>"
                                     "<Pass></Pass></Technique></Effect>";
    }
    void TearDown() override
    {
        scenes.clear();
        TestSupport::UnbindAll(device);
        EffectManager::ReleaseInstance();
        Storage::CMainStorage::GetInstance()->RemoveStorage(&storage);
        ReleaseNormalizationCubeMap();
        TestSupport::DestroyManagers();
        TestSupport::ExpectReleased(device);
    }

    void Store(const std::string& name, const ScenePack::Scene& pack)
    {
        storage.files[name] = ScenePackWriter::Serialize(pack);
    }
    // A new scene on the device, holding the pack stored under `name` when there is one.
    Scene& LoadScene(const std::string& name = "")
    {
        scenes.push_back(std::make_unique<Scene>(device));
        if (!name.empty())
            scenes.back()->LoadSceneFile(name, nullptr);
        return *scenes.back();
    }
    Scene& LoadPack(const ScenePack::Scene& pack)
    {
        const std::string name = "pack" + std::to_string(scenes.size()) + ".sss";
        Store(name, pack);
        return LoadScene(name);
    }

    Platform::CRecordingDevice* device = nullptr;
    TestSupport::EffectStorage storage;
    std::vector<std::unique_ptr<Scene>> scenes;
};

}  // namespace ViewerTest
