// A camera of the scene: the node through which the scene is seen. Its view matrix (world to camera
// space) is what the environment and projection texture maps read.
#pragma once

#include "Graphics/ViewMatrixSource.h"
#include "Platform/D3DX/D3DX.h"

class Camera : public IViewMatrixSource {
public:
    Camera() { D3DXMatrixIdentity(&m_view); }
    virtual ~Camera() = default;

    // Brings the view matrix up to date with the camera's target or world matrix.
    void UpdateViewMatrix() override {}
    // The view matrix as it stands, without updating it.
    const D3DXMATRIX& GetViewMatrix() const override { return m_view; }

protected:
    D3DXMATRIX m_view;
};
