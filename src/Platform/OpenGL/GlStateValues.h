// Direct3D's state values in OpenGL's terms. A value Direct3D does not define translates as Direct3D's
// documented default for the state would (GL_ONE for a blend factor, GL_FUNC_ADD, GL_ALWAYS, GL_KEEP,
// GL_REPEAT, GL_TRIANGLES).
#pragma once

#include "Platform/D3D9/D3D9Enums.h"
#include "Platform/D3D9/D3D9Types.h"

#include <epoxy/gl.h>

namespace Platform::GL {

// A D3DBLEND factor; forAlpha picks the alpha form of the colour factors, as the alpha channel reads them.
GLenum BlendFactor(DWORD blend, bool forAlpha);
GLenum BlendEquation(DWORD op);  // D3DBLENDOP
GLenum CompareFunc(DWORD func);  // D3DCMPFUNC
GLenum StencilOp(DWORD op);      // D3DSTENCILOP
GLenum AddressMode(DWORD mode);  // D3DTEXTUREADDRESS
GLenum PrimitiveMode(D3DPRIMITIVETYPE type);

// A D3DCOLOR as red, green, blue and alpha from 0 to 1.
void ColorToFloats(D3DCOLOR color, float out[4]);

}  // namespace Platform::GL
