// Invisible occluder quads that hide the geometry behind them. Each frame every occluder the camera sees
// becomes an occlusion volume of five planes (the quad's own plane, turned towards the camera, and one plane
// through the camera and each edge); a mesh whose box lies wholly inside one volume is not drawn.
#pragma once

#include <vector>

#include "Platform/D3DX/D3DX.h"

class GeomObject;

struct OccluderQuad {
    D3DXVECTOR3 corners[4];  // object space in the stored list, world space in the active list
    GeomObject* object = nullptr;
    D3DXPLANE planes[5]{};  // the occlusion volume; zero in the stored list

    // Whether a box, given by its eight world-space corners, lies wholly inside the volume: no corner is
    // on the positive side of any of the five planes.
    bool HidesBox(const D3DXVECTOR3 corners[8]) const;
};

class COccluderManager {
public:
    // The volumes built for the current frame, which meshes test themselves against.
    std::vector<OccluderQuad>& GetActiveOccluders() { return m_activeOccluders; }

private:
    std::vector<OccluderQuad> m_occluders;
    std::vector<OccluderQuad> m_activeOccluders;
};
