// Geometry objects over a recording device: the mesh fixture with objects built from pack records, boxes
// and flat squares as mesh records, and a camera at the origin looking down -z.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MeshFixture.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/SceneView.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/ObjectInformation.h"
#include "Scene/PackWriter/ScenePackWriter.h"
#include "Scene/Pack/ScenePackObjects.h"
#include "SceneTestSupport.h"

namespace SceneTest {

// The twelve triangles of the box from `low` to `high`.
inline ScenePack::Mesh BoxRecord(const D3DXVECTOR3& low, const D3DXVECTOR3& high, const std::string& material = "Stone")
{
    std::vector<float> floats;
    for (int corner = 0; corner < 8; ++corner)
        AddVertex212(floats, corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y, corner & 4 ? high.z : low.z);
    const std::vector<uint16_t> indices = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                           2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    return MeshRecord(kFvf212, floats, indices, material);
}

// A square of edge 2 around (0, 0, z), facing +z.
inline ScenePack::Mesh SquareRecord(float z, const std::string& material = "Stone")
{
    std::vector<float> floats;
    AddVertex212(floats, -1, -1, z);
    AddVertex212(floats, 1, -1, z);
    AddVertex212(floats, 1, 1, z);
    AddVertex212(floats, -1, 1, z);
    return MeshRecord(kFvf212, floats, {0, 1, 2, 0, 2, 3}, material);
}

// A pack record of a geometry object at `position` with one mesh frame holding the meshes (none: no frame).
inline ScenePack::GeomObject GeomRecord(const std::string& name, const std::vector<ScenePack::Mesh>& meshes,
                                        const D3DXVECTOR3& position = D3DXVECTOR3(0, 0, 0))
{
    ScenePack::GeomObject record;
    ScenePackWriter::SetObject(record.mutable_object(), name, Translation(position.x, position.y, position.z));
    if (!meshes.empty()) {
        ScenePack::MeshFrame* frame = record.add_meshframe();
        frame->set_time(0);
        for (const ScenePack::Mesh& mesh : meshes)
            *frame->add_mesh() = mesh;
    }
    return record;
}

class GeomFixture : public MeshFixture {
protected:
    void TearDown() override
    {
        m_cameras.clear();
        // Children first is not needed: a node that goes leaves its parent and its children.
        for (auto it = m_objects.rbegin(); it != m_objects.rend(); ++it)
            delete *it;
        m_objects.clear();
        owner.reset();
        CObjectInformationManager::SetInstance(nullptr);
        MeshFixture::TearDown();
    }

    // An object of the record, placed in the world, that the fixture deletes.
    GeomObject* Make(const ScenePack::GeomObject& record)
    {
        auto* object = Keep(CreatePackGeomObject(record, scene.get()).release());
        Place(object);
        return object;
    }
    template <class T>
    T* Keep(T* object)
    {
        m_objects.push_back(object);
        return object;
    }
    // Brings the world matrix of the object (and its subtree) up to date from its local matrix.
    static void Place(Object* object)
    {
        const D3DXMATRIX parentWorld = object->GetParent() ? object->GetParent()->GetWorldMatrix() : Identity();
        object->UpdateWorldTransform(parentWorld);
        object->UpdateTransforms();
    }

    // A camera at the origin looking down -z (near plane 10), applied: its view and projection are in the state
    // cache and it is the camera of the fixture's frame view, which keeps its lights.
    Camera* ApplyCamera(const D3DXVECTOR3& position = D3DXVECTOR3(0, 0, 0))
    {
        m_cameras.push_back(std::make_unique<Camera>("Eye"));
        Camera* camera = m_cameras.back().get();
        camera->SetLocalMatrix(Translation(position.x, position.y, position.z));
        camera->UpdateWorldTransform(Identity());
        camera->UpdateViewMatrix();
        camera->Apply(m_device);
        m_view = SceneView(camera, m_view.lightManager);
        return camera;
    }

    void SetViewport(DWORD x, DWORD y, DWORD width, DWORD height)
    {
        D3DVIEWPORT9 viewport{x, y, width, height, 0, 1};
        m_device->SetViewport(&viewport);
    }

    // The view the fixture's draws are handed.
    SceneView m_view;

private:
    std::vector<Object*> m_objects;
    std::vector<std::unique_ptr<Camera>> m_cameras;
};

}  // namespace SceneTest
