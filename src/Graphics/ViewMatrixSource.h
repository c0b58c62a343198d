// Something the scene is seen or projected through, as the texture maps that follow a camera read it: a
// view matrix (world to camera space) that can be brought up to date.
#pragma once

#include "Platform/D3DX/D3DX.h"

class IViewMatrixSource {
public:
    // Brings the view matrix up to date with whatever the source follows.
    virtual void UpdateViewMatrix() = 0;
    // The view matrix as it stands, without updating it.
    virtual const D3DXMATRIX& GetViewMatrix() const = 0;

protected:
    ~IViewMatrixSource() = default;
};
