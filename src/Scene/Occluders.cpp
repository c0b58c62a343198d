/*
 * A box is hidden only if every corner lies on or behind all five planes.
 */
#include "Scene/Occluders.h"

bool OccluderQuad::HidesBox(const D3DXVECTOR3 boxCorners[8]) const
{
    for (const D3DXPLANE& plane : planes)
        for (int corner = 0; corner < 8; ++corner)
            if (D3DXPlaneDotCoord(&plane, &boxCorners[corner]) > 0)
                return false;
    return true;
}
