// A far object draws one geometry object as distant scenery (a sky box): before every other part of its
// render queue, without depth testing and without far clipping, so that it shows however far away it
// lies. It is its own single part. The states it changes are restored after the draw.
#pragma once

#include <cstdint>

#include "Platform/D3DX/D3DX.h"
#include "Scene/Model/RenderQueue.h"

class Camera;
class GeomObject;

class FarObject : public RenderQueueObject, public RenderQueueObjectPart {
public:
    // The object is not owned. With `disableClipPlanes` user clip planes are off while it draws.
    explicit FarObject(GeomObject* object, bool disableClipPlanes = true);

    int GetPartCount() const override { return 1; }
    // The far object itself, whatever the index.
    RenderQueueObjectPart* GetPart(int index) override;

    void Render(const SceneView& view) override;
    void UpdateSortKey(const SceneView& view) override;

    // Far objects draw in ascending order; 0 after construction.
    void SetOrder(int32_t order) { m_order = order; }
    int32_t GetOrder() const { return m_order; }
    GeomObject* GetObject() const { return m_object; }

private:
    GeomObject* m_object;
    int32_t m_order = 0;
    bool m_disableClipPlanes;
};

// Whether any corner of the cube of that centre and half size lies inside all six frustum planes of the
// camera. A cube that holds the whole frustum, or that the frustum crosses between corners, counts as
// invisible.
bool IsCubeVisible(Camera* camera, const D3DXVECTOR3& centre, float halfSize);
