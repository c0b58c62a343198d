// Which texels of the water's reflection image its surface can read. The surface shader (QuillishWater.fx)
// looks the reflection up at its own place on the screen, mapped by the projection scale and shift, and moved
// by the ripples by no more than the steepest ripple normal allows. Texels that no water pixel can reach need
// not be drawn: where the pond covers part of the screen, the reflection and its blur skip most of their
// pixels and the picture stays the same.
#pragma once

#include <limits>

#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DXMath.h"

// A rectangle of image coordinates (0..1 across the image, v downwards); empty when x0 > x1 or y0 > y1, as a
// new one is: widening it to a point makes the box of that point.
struct UvBox {
    float x0 = std::numeric_limits<float>::max(), y0 = std::numeric_limits<float>::max();
    float x1 = -std::numeric_limits<float>::max(), y1 = -std::numeric_limits<float>::max();

    bool IsEmpty() const { return x0 > x1 || y0 > y1; }
    // The box grown by du and dv on each side.
    UvBox Grown(float du, float dv) const { return IsEmpty() ? *this : UvBox{x0 - du, y0 - dv, x1 + du, y1 + dv}; }
};

// The screen rectangle, in normalised device coordinates (-1..1, y up), that the box between the world
// points boxMin and boxMax covers through viewProjection, cut at the near plane and clipped to the screen.
// Empty when none of it lies in front of the camera or on the screen.
UvBox ScreenBoxOfWorldBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, const D3DXMATRIX& viewProjection);

// Where the surface looks up the reflection image for the points of that screen rectangle before the ripples
// move the lookup: the device coordinates shifted and scaled as the projection scale and shift say.
UvBox ReflectionLookupBox(const UvBox& screen, const D3DXVECTOR4& projectionScale, const D3DXVECTOR4& projectionShift);

// How far, in image coordinates along either axis, the ripples can move a reflection lookup from where the
// flat surface would look: the lookup moves with the mirrored ray, which the ripple normal (its slope |xy| / z
// scaled by the reflection intensity) tilts by an angle t, so by at most 2 sin t. 2 when the slope is unbounded.
float RippleReach(float reflectionIntensity, float normalSlope);

// The steepest normal of a normal map: the largest |xy| / z of its decoded texels (x, y, z = 2 c - 1 of the
// red, green and blue channels), over every level. Filtering and adding such normals cannot make them
// steeper. Infinity when a normal lies flat or points down, or when the map's format cannot be read here.
float NormalMapSlope(IDirect3DTexture9* texture);

// The texels of a width x height image that hold the box, with one more texel on each side for bilinear
// filtering, clipped to the image: the surface clamps its lookups to the image. An empty rectangle for an
// empty box.
RECT TexelRect(const UvBox& box, UINT width, UINT height);
