// Cameras as the scene packs make them, for the viewer's tests: animated over a span of milliseconds.
#pragma once

#include <memory>
#include <string>

#include "Platform/D3DX/D3DX.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/Scene.h"
#include "Scene/Pack/ScenePackObjects.h"
#include "Scene/PackWriter/ScenePackWriter.h"
#include "Utils/Timer.h"

namespace ViewerTest {

inline D3DXMATRIX Moved(float x)
{
    D3DXMATRIX matrix;
    D3DXMatrixTranslation(&matrix, x, 0, 0);
    return matrix;
}

// A camera record keyed at `firstMs` and `lastMs`.
inline ScenePack::Camera CameraRecord(const std::string& name, int firstMs, int lastMs)
{
    ScenePack::Scene pack;
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 4.0f / 3.0f, 1.0f, 1000.0f);
    ScenePack::Camera* record = ScenePackWriter::AddCamera(&pack, name, Moved(0), projection);
    record->mutable_object()->mutable_matrixframe(0)->set_time(firstMs);
    record->mutable_object()->set_animtimestart(firstMs);
    ScenePackWriter::AddMatrixFrame(record->mutable_object(), lastMs, Moved(10));
    return *record;
}

inline std::unique_ptr<Camera> MakeCamera(const std::string& name, int firstMs, int lastMs)
{
    return CreatePackCamera(CameraRecord(name, firstMs, lastMs));
}

// Gives every camera of the scene a picture shape and planes, as the tuning text would at load.
inline void SetCameraPlanes(const Scene& scene, float nearPlane, float farPlane)
{
    for (const auto& [name, object] : scene.GetObjects()) {
        if (object->GetType() != Object::kCamera)
            continue;
        auto* camera = static_cast<Camera*>(object);
        camera->SetAspect(4.0f / 3.0f);
        camera->SetNearPlane(nearPlane);
        camera->SetFarPlane(farPlane);
    }
}

// A clock that moves only when told.
class ManualClock : public CTimer {
public:
    double GetTime() override { return m_time; }
    void Advance(double seconds) { m_time += seconds; }

private:
    double m_time = 0;
};

}  // namespace ViewerTest
