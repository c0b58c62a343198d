// The geometry stage the device puts between the vertex and the pixel stage for what Direct3D's rasteriser
// does per primitive and OpenGL's does not:
//  - D3DRS_WRAP0-7: the wrapped components of texture coordinate set n (vTexCoord[n]) interpolate the short
//    way round, as if 0 and 1 were one place. Each vertex of a primitive after the first has those
//    components moved by whole units to within 0.5 of the first vertex's; the sampler's address mode then
//    reads the moved coordinates, as it reads Direct3D's (WRAP shows the seam crossed, CLAMP clamps).
//  - D3DRS_LASTPIXEL: OpenGL leaves out a line's last pixel (the diamond-exit rule), Direct3D draws it while
//    the state is TRUE. The stage adds a one-pixel line from the end vertex along the line's major axis,
//    with the end vertex's values throughout, so that exactly the end pixel is added: for every line of a
//    list, and for the last line of a strip (uLastLine, the strip's last primitive; -1 for every line).
//
// The stage passes on every varying of the interface in FixedFunction.h, gl_Position and the clip distances
// in use. A vertex stage that feeds it is the variant compiled with GeometryFeedDefines(), which renames its
// varyings, since one stage cannot read and write varyings of the same name. Texture coordinates arrive as
// an array per vertex, which needs arrays of arrays (GL_ARB_arrays_of_arrays); a driver without them
// cannot compile the stage, and the device then draws without it.
#pragma once

#include "Platform/OpenGL/FixedFunction.h"

#include <cstdint>
#include <string>

namespace Platform::GL {

enum class GeometryInput : uint8_t { None = 0, Lines, Triangles };

// Everything the generated geometry stage depends on. Only bytes, so keys compare and hash as memory; a key
// whose input is None needs no stage.
struct GeometryKey {
    GeometryInput input = GeometryInput::None;
    uint8_t lastPixel = 0;           // lines only: the end pixels are added
    uint8_t flat = 0;                // the colours are flat varyings (flat shading with the fixed pipeline's stages)
    uint8_t clipPlanes = 0;          // bit mask of the clip distances written
    uint8_t wrap[kStageCount] = {};  // the D3DWRAPCOORD_0-3 bits of each coordinate set
    bool operator==(const GeometryKey& other) const;
};

// The defines that rename a vertex stage's varyings for a geometry stage to read.
std::string GeometryFeedDefines();

// GLSL of the geometry stage for a key whose input is not None.
std::string GenerateGeometryShader(const GeometryKey& key);

}  // namespace Platform::GL
